#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace glowmark {

// Reads an internet date-time as both services send it: full date, "T", full
// time with colons, optional fractional seconds, and "Z" or a "+hh:mm" /
// "-hh:mm" offset; nothing else (no bare date, no missing zone, no blank
// separator). Answers the instant in UTC, to the millisecond.
std::optional<QDateTime> cloudDate(const QString& text);

}  // namespace glowmark
