#pragma once

// The number forms of the research lines, and their writing.

#include <QString>
#include <cstdio>
#include <optional>

namespace glowmark::research_text {

// printf-style formatting with the C library's own conversions ("nan", "inf"); "%s" takes
// UTF-8.
QString formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The shortest decimal text that reads back to the same value, with at least one digit after
// the point ("0.0", "0.0123", "12.5"), in exponent form for very small and very large
// magnitudes ("1e-05", "1e+16"), and "inf", "-inf", "nan".
QString decimal(double value);

// An optional number as "Optional(0.5)", or "nil" when absent.
QString optionalDecimal(const std::optional<double>& value);

// Writes `text` and nothing else.
void write(std::FILE* stream, const QString& text);
// Writes `text` and a line feed.
void writeLine(std::FILE* stream, const QString& text);

}  // namespace glowmark::research_text
