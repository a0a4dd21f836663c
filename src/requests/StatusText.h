#pragma once

#include <QString>

namespace glowmark::status_text {

// `text` followed by `sentence`, which begins with its full stop (". Video
// playback continues."): when `text` already ends a sentence, as the
// platform's own texts do ("The request timed out."), one stop remains.
inline QString thenSentence(const QString& text, const QString& sentence) {
  if (sentence.startsWith(QLatin1Char('.')) && text.endsWith(QLatin1Char('.'))) return text + sentence.mid(1);
  return text + sentence;
}

}  // namespace glowmark::status_text
