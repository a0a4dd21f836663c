/*
 * Turns numbers into the text forms of the research lines and writes them to a stream as UTF-8.
 */
#include "research/ResearchText.h"

#include <QByteArray>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace glowmark::research_text {

QString formatted(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list measuring;
  // Measuring uses up an argument list, so it gets a copy and the original remains for the real
  // formatting.
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  QByteArray text;
  // A negative length, which reports a formatting error, leaves the text empty, as zero does.
  if (length > 0) {
    text.resize(length);
    // The extra byte is for the terminating zero, which QByteArray keeps room for past its size.
    std::vsnprintf(text.data(), std::size_t(length) + 1, format, arguments);
  }
  va_end(arguments);
  return QString::fromUtf8(text);
}

QString decimal(double value) {
  if (std::isnan(value)) return QStringLiteral("nan");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  char buffer[64];
  const double magnitude = std::fabs(value);
  // Plain digits for the magnitudes that durations, clocks and mixer values have; the
  // exponent form only where plain digits would be long runs of zeros.
  const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
  // Without a precision, to_chars writes the shortest digits that read back exactly: 0.0001 stays
  // plain, 0.00001 becomes "1e-05".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    plain ? std::chars_format::fixed : std::chars_format::scientific);
  QString text = QString::fromLatin1(buffer, result.ptr - buffer);
  // A whole number such as 12 comes out as "12" and is completed to "12.0"; the exponent form is
  // left alone.
  if (plain && !text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
  return text;
}

QString optionalDecimal(const std::optional<double>& value) {
  return value ? QStringLiteral("Optional(") + decimal(*value) + QLatin1Char(')') : QStringLiteral("nil");
}

void write(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

void writeLine(std::FILE* stream, const QString& text) {
  write(stream, text + QLatin1Char('\n'));
}

}  // namespace glowmark::research_text
