#include "scene/SceneColor.h"

#include <cstdint>
#include <optional>

namespace glowmark::SceneRenderer {
namespace {

// Unsigned 32-bit hexadecimal, hand-written because strtoul accepts blanks and
// "0x" and wraps negative numbers.
std::optional<std::uint32_t> parseHex32(QStringView text) {
  bool negative = false;
  if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
    negative = text.front() == QLatin1Char('-');
    text = text.mid(1);
  }
  if (text.isEmpty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    int digit;
    if (u >= '0' && u <= '9') digit = u - '0';
    else if (u >= 'a' && u <= 'f') digit = u - 'a' + 10;
    else if (u >= 'A' && u <= 'F') digit = u - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  // An unsigned number may carry a minus sign only in front of zero.
  if (negative && value != 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

QColor color(const QString& text) {
  QStringView view(text);
  while (!view.isEmpty() && view.front() == QLatin1Char('#')) view = view.mid(1);
  while (!view.isEmpty() && view.back() == QLatin1Char('#')) view.chop(1);
  const std::uint32_t value = parseHex32(view).value_or(0xFFFFFFu);
  return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

}  // namespace glowmark::SceneRenderer
