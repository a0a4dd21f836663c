#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <vector>

namespace glowmark::scenetext {

// How the lines of a text are broken and placed in their rectangle.
enum class Paragraph {
  CentredTruncating,  // one line per paragraph, centred, cut with an ellipsis when too wide
  LeftClipping,       // one line per paragraph, from the left edge, cut at the rectangle
  CentredWrapping,    // wrapped at word boundaries (inside a word when it alone is too wide), centred
  NaturalWrapping,    // wrapped, from the leading edge of the writing direction
  NaturalClipping,    // one line per paragraph, from the leading edge, cut at the rectangle
};

// Everything that decides how a text looks: the canvas's counterpart of an
// attributed string's attributes. Plain text only: nothing here interprets markup.
struct TextAttributes {
  QFont font;
  QColor color = Qt::white;
  double tracking = 0;  // extra advance after every character, in canvas pixels
  Paragraph paragraph = Paragraph::CentredTruncating;
  double lineSpacing = 0;  // extra space between wrapped lines
  // The canvas's text shadow: black at 0.7 of the text's opacity, blurred with a
  // radius of 14 and cast 3 pixels downwards, in device pixels whatever the transform.
  bool shadow = false;
};

inline constexpr double kShadowOpacity = 0.7;
inline constexpr double kShadowBlurRadius = 14;
inline constexpr double kShadowDrop = 3;  // device pixels, downwards on screen

struct WrappedSize {
  double height = 0;  // raised to the next whole pixel
  int lines = 0;
  double width = 0;  // raised to the next whole pixel
};

// True for the characters that end a line: U+000A…U+000D, U+0085, U+2028, U+2029.
bool isLineBreak(QChar c);
// The first `limit` user-perceived characters of `text`.
QString firstCharacters(const QString& text, int limit);

// The size of a text laid out with one line per paragraph (no wrapping).
QSizeF lineSize(const QString& text, const TextAttributes& attributes);
// The text wrapped into `width`; a final line break counts one more (empty) line.
WrappedSize wrappedSize(const QString& text, const TextAttributes& attributes, double width);

// One line of a text as draw() places it in its rectangle, in the same (y-down)
// coordinates as the rectangle.
struct DrawnLine {
  QRectF ink;  // the bounding boxes of its glyphs, united: where its pixels can be
  double baseline = 0;
  double ascent = 0;   // of the fonts the line uses, fallback fonts included
  double descent = 0;  // likewise, below the baseline
};

// The lines that draw() would draw of a text in a rectangle: only those it
// draws, with the same breaks, truncation and clipping. The shadow is not ink.
std::vector<DrawnLine> drawnLines(const QString& text, const TextAttributes& attributes, const QRectF& rect);

// Draws a text into a rectangle of the painter's (y-down) coordinates, which
// callers convert from the canvas's y-up ones with canvas::toQt: the first line
// sits at the rectangle's top edge; lines below the rectangle are not drawn.
// `opacity` multiplies the text's and its shadow's alpha.
void draw(QPainter& painter, const QString& text, const TextAttributes& attributes, const QRectF& rect,
          double opacity = 1);

// The same picture as draw(), from a cache of rasterised text and blurred shadow
// keyed by the linear part of `basis` (the painter's transform without the parts
// that change every frame). The painter's actual transform places the cached
// picture: a pure move is exact to the pixel, a small extra scale is resampled.
void drawCached(QPainter& painter, const QString& text, const TextAttributes& attributes, const QRectF& rect,
                double opacity, const QTransform& basis);

// Blurs an 8-bit alpha image in place with three box passes each way, close to a
// Gaussian of standard deviation `sigma`.
void blurAlpha(QImage& alpha, double sigma);

}  // namespace glowmark::scenetext
