#pragma once

#include <QString>

namespace glowmark::platform {

// The automatic-check switch in its small private JSON file
// ({"automaticallyChecks": true}). A missing file means off. Reading throws
// UpdateError for a file that is there but cannot be read or understood;
// writing throws FileError.
bool readAutomaticChecks(const QString& file);
void writeAutomaticChecks(const QString& file, bool on);

}  // namespace glowmark::platform
