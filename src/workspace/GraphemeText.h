#pragma once

#include <QString>

namespace glowmark {

// The first `limit` characters of a text, counted as the operator sees them
// (grapheme clusters, so an accented letter or an emoji is never split).
QString firstCharacters(const QString& text, int limit);

}  // namespace glowmark
