#pragma once

#include <QString>

namespace glowmark {

// The computer's user-visible name: the pretty host name the desktop shows
// (/etc/machine-info), else the host name; empty when it has neither.
QString computerName();

}  // namespace glowmark
