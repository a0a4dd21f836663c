/*
 * Cuts a text to a number of visible characters by walking its grapheme boundaries.
 */
#include "workspace/GraphemeText.h"

#include <QTextBoundaryFinder>

namespace glowmark {

QString firstCharacters(const QString& text, int limit) {
  if (limit <= 0) return QString();
  if (text.size() <= limit) return text;  // never more characters than code units
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  // For "e" + combining accent + "xy" and limit 2, the boundaries 2 and 3 keep three code units.
  for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
    if (++count == limit) return text.left(end);
  }
  return text;
}

}  // namespace glowmark
