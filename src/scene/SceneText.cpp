#include "scene/SceneText.h"

#include <QCache>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QMutex>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "scene/CacheBudget.h"
#include "scene/CacheKey.h"
#include "scene/SceneFonts.h"

namespace glowmark::scenetext {
namespace {

constexpr QChar kLineSeparator(QChar::LineSeparator);
constexpr double kShadowSigma = kShadowBlurRadius / 2;

bool wraps(Paragraph p) {
  return p == Paragraph::CentredWrapping || p == Paragraph::NaturalWrapping;
}
bool clips(Paragraph p) {
  return p == Paragraph::LeftClipping || p == Paragraph::NaturalClipping;
}
bool natural(Paragraph p) {
  return p == Paragraph::NaturalWrapping || p == Paragraph::NaturalClipping;
}

// Qt's text layout breaks lines only at U+2028; every other line break becomes
// one (a CR LF pair counts once, as it is one character to the reader).
QString normalisedBreaks(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
      out.append(kLineSeparator);
      ++i;
    } else {
      out.append(isLineBreak(c) ? kLineSeparator : c);
    }
  }
  return out;
}

QFont trackedFont(const TextAttributes& a) {
  QFont font = a.font;
  if (a.tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, a.tracking);
  return font;
}

// A text laid out for one rectangle width: line positions relative to the
// rectangle's top-left corner (y down).
struct Laid {
  std::unique_ptr<QTextLayout> layout;
  int lines = 0;
  double height = 0;
  double width = 0;  // widest line
  double rectHeight = 0;
  bool clip = false;

  bool lineVisible(int i) const {
    if (clip || i == 0) return true;
    const QTextLine line = layout->lineAt(i);
    return line.y() + line.height() <= rectHeight + 0.5;
  }
};

Laid layOut(const QString& text, const TextAttributes& a, double width, double rectHeight) {
  Laid laid;
  laid.rectHeight = rectHeight;
  laid.clip = clips(a.paragraph);
  const QFont font = trackedFont(a);
  QString prepared = normalisedBreaks(text);
  if (a.paragraph == Paragraph::CentredTruncating) {
    const QFontMetricsF metrics(font, &scenefonts::metricsDevice());
    QStringList paragraphs = prepared.split(kLineSeparator);
    for (QString& paragraph : paragraphs)
      if (metrics.horizontalAdvance(paragraph) > width)
        paragraph = metrics.elidedText(paragraph, Qt::ElideRight, width);
    prepared = paragraphs.join(kLineSeparator);
  }
  laid.layout =
      std::make_unique<QTextLayout>(prepared, font, const_cast<QImage*>(&scenefonts::metricsDevice()));
  QTextOption option;
  option.setWrapMode(wraps(a.paragraph) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  if (natural(a.paragraph)) {
    option.setTextDirection(prepared.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeading);
  } else {
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(a.paragraph == Paragraph::LeftClipping ? (Qt::AlignLeft | Qt::AlignAbsolute)
                                                               : Qt::AlignHCenter);
  }
  option.setUseDesignMetrics(true);
  laid.layout->setTextOption(option);
  laid.layout->setCacheEnabled(true);
  const double spacing = wraps(a.paragraph) ? a.lineSpacing : 0;
  laid.layout->beginLayout();
  double y = 0;
  for (;;) {
    QTextLine line = laid.layout->createLine();
    if (!line.isValid()) break;
    line.setLeadingIncluded(true);
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    laid.height = y + line.height();
    laid.width = std::max(laid.width, line.naturalTextWidth());
    y += line.height() + spacing;
    ++laid.lines;
  }
  laid.layout->endLayout();
  // An empty text still gets one (empty) line from the layout; it has none.
  if (prepared.isEmpty()) laid.lines = 0;
  return laid;
}

// Where ink can fall, relative to the rectangle's top-left: the line boxes,
// widened for glyphs that reach past their advance (swashes, accents).
QRectF inkBounds(const Laid& laid, const TextAttributes& a, double rectWidth) {
  QRectF bounds;
  for (int i = 0; i < laid.layout->lineCount(); ++i) {
    if (!laid.lineVisible(i)) continue;
    const QTextLine line = laid.layout->lineAt(i);
    bounds = bounds.united(line.naturalTextRect());
  }
  const double overhang = std::ceil(a.font.pointSizeF() * 0.3) + 2;
  bounds.adjust(-overhang, -overhang, overhang, overhang);
  if (laid.clip) bounds = bounds.intersected(QRectF(0, 0, rectWidth, laid.rectHeight));
  return bounds;
}

// Rasterised text and its blurred shadow. `toSprite` maps canvas coordinates
// (Qt's y-down) to the sprite's pixels.
struct Sprite {
  QImage text;
  QImage shadow;
  // Text over its shadow, for drawing at full opacity in one step (source-over is
  // associative, so the picture is the same); null without a shadow.
  QImage composed;
  QTransform toSprite;
  QPointF anchor;  // the top-left corner of the rectangle it was made for
};

std::shared_ptr<Sprite> makeSprite(const Laid& laid, const TextAttributes& a, const QRectF& rect,
                                   const QTransform& transform) {
  auto sprite = std::make_shared<Sprite>();
  sprite->anchor = rect.topLeft();
  const QRectF ink = inkBounds(laid, a, rect.width()).translated(rect.topLeft());
  if (ink.isEmpty()) return sprite;
  const int margin = a.shadow ? static_cast<int>(std::ceil(3 * kShadowSigma + kShadowDrop)) + 2 : 2;
  const QRectF device = transform.mapRect(ink);
  const QPoint origin(static_cast<int>(std::floor(device.left())) - margin,
                      static_cast<int>(std::floor(device.top())) - margin);
  const int width = static_cast<int>(std::ceil(device.right())) + margin - origin.x();
  const int height = static_cast<int>(std::ceil(device.bottom())) + margin - origin.y();
  sprite->toSprite = transform * QTransform::fromTranslate(-origin.x(), -origin.y());
  sprite->text = scenefonts::newBitmap(width, height);
  if (sprite->text.isNull()) return sprite;
  {
    QPainter p(&sprite->text);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.setTransform(sprite->toSprite);
    if (laid.clip) p.setClipRect(rect);
    p.setPen(a.color);
    for (int i = 0; i < laid.layout->lineCount(); ++i)
      if (laid.lineVisible(i)) laid.layout->lineAt(i).draw(&p, rect.topLeft());
  }
  if (a.shadow) {
    sprite->shadow = sprite->text.convertToFormat(QImage::Format_Alpha8);
    blurAlpha(sprite->shadow, kShadowSigma);
    sprite->composed = scenefonts::newBitmap(sprite->text.width(), sprite->text.height());
    QPainter p(&sprite->composed);
    p.setOpacity(kShadowOpacity);
    p.drawImage(QPointF(0, kShadowDrop), sprite->shadow);
    p.setOpacity(1);
    p.drawImage(QPointF(0, 0), sprite->text);
  }
  return sprite;
}

void drawSprite(QPainter& painter, const Sprite& sprite, double opacity) {
  if (sprite.text.isNull()) return;
  const QTransform current = painter.worldTransform();
  QTransform place = sprite.toSprite.inverted() * current;
  const bool moveOnly = place.type() <= QTransform::TxTranslate;
  if (moveOnly) place = QTransform::fromTranslate(std::round(place.dx()), std::round(place.dy()));
  painter.save();
  // The sprite's border is transparent margin, so its edges need no antialiasing,
  // which would send a scaled sprite down the slow path-filling route.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, !moveOnly);
  const double base = painter.opacity();
  if (opacity >= 1 && !sprite.composed.isNull()) {
    painter.setWorldTransform(place);
    painter.drawImage(QPointF(0, 0), sprite.composed);
    painter.restore();
    return;
  }
  if (!sprite.shadow.isNull()) {
    // A blurred shadow shows no difference between filtered and nearest sampling.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setWorldTransform(place * QTransform::fromTranslate(0, kShadowDrop));
    painter.setOpacity(base * opacity * kShadowOpacity);
    painter.drawImage(QPointF(0, 0), sprite.shadow);
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform, !moveOnly);
  painter.setWorldTransform(place);
  painter.setOpacity(base * opacity);
  painter.drawImage(QPointF(0, 0), sprite.text);
  painter.restore();
}

// Text is drawn as paths above Qt's glyph-cache size, several milliseconds for
// a large name; moving text reuses its picture instead.
struct SpriteCache {
  QMutex mutex;
  QCache<QString, std::shared_ptr<Sprite>> sprites{cache_budget::kTextSprites / 1024};  // cost in KiB
};

SpriteCache& spriteCache() {
  static auto* cache = new SpriteCache;  // never destroyed: drawing may happen during shutdown
  return *cache;
}

QString spriteKey(const QString& text, const TextAttributes& a, const QRectF& rect, const QTransform& basis) {
  return CacheKey()
      .add(a.font.key())
      .add(a.font.pointSizeF())
      .add(static_cast<qint64>(a.color.rgba64()))
      .add(a.tracking)
      .add(static_cast<int>(a.paragraph))
      .add(a.lineSpacing)
      .add(a.shadow)
      .add(rect.width())
      .add(rect.height())
      .add(basis.m11())
      .add(basis.m12())
      .add(basis.m21())
      .add(basis.m22())
      .add(text)
      .text();
}

// Fixed-point reciprocal of a box window, so that averaging is a multiply and a
// shift; sums of at most 255 × 255 samples stay within 32 bits.
constexpr int kAverageShift = 16;
std::uint32_t reciprocal(int window) {
  return static_cast<std::uint32_t>(((1u << kAverageShift) + window / 2) / window);
}
inline uchar average(std::uint32_t sum, std::uint32_t scale) {
  return static_cast<uchar>((sum * scale + (1u << (kAverageShift - 1))) >> kAverageShift);
}

// One pass of a box blur of radius r along a row of n samples (outside the row is clear).
void boxRow(const uchar* in, uchar* out, int n, int r) {
  const std::uint32_t scale = reciprocal(2 * r + 1);
  std::uint32_t sum = 0;
  for (int i = 0; i < std::min(r, n); ++i) sum += in[i];
  int i = 0;
  // Three stretches, so that the inner loop has no tests: entering, full window, leaving.
  const int enterEnd = std::min(n, r + 1);
  for (; i < enterEnd; ++i) {
    if (i + r < n) sum += in[i + r];
    out[i] = average(sum, scale);
  }
  const int fullEnd = std::max(i, n - r);
  for (; i < fullEnd; ++i) {
    sum += in[i + r];
    sum -= in[i - r - 1];
    out[i] = average(sum, scale);
  }
  for (; i < n; ++i) {
    if (i - r - 1 >= 0) sum -= in[i - r - 1];
    out[i] = average(sum, scale);
  }
}

// One pass of a box blur of radius r down the columns of a w × h block, a running sum per column.
void boxColumns(const uchar* in, uchar* out, int w, int h, int r, std::vector<std::uint32_t>& sums) {
  const std::uint32_t scale = reciprocal(2 * r + 1);
  std::fill(sums.begin(), sums.end(), 0u);
  std::uint32_t* sum = sums.data();
  for (int y = 0; y < std::min(r, h); ++y) {
    const uchar* row = in + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) sum[x] += row[x];
  }
  for (int y = 0; y < h; ++y) {
    if (y + r < h) {
      const uchar* add = in + static_cast<size_t>(y + r) * w;
      for (int x = 0; x < w; ++x) sum[x] += add[x];
    }
    if (y - r - 1 >= 0) {
      const uchar* sub = in + static_cast<size_t>(y - r - 1) * w;
      for (int x = 0; x < w; ++x) sum[x] -= sub[x];
    }
    uchar* dst = out + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) dst[x] = average(sum[x], scale);
  }
}

// Radii of three boxes whose repeated blur approximates a Gaussian of `sigma`.
std::vector<int> boxRadii(double sigma) {
  const int passes = 3;
  const double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double mIdeal =
      (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) / (-4.0 * lower - 4);
  const int m = static_cast<int>(std::lround(mIdeal));
  std::vector<int> radii;
  for (int i = 0; i < passes; ++i) radii.push_back(((i < m ? lower : upper) - 1) / 2);
  return radii;
}

}  // namespace

bool isLineBreak(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QString firstCharacters(const QString& text, int limit) {
  if (text.size() <= limit) return text;  // a character is at least one UTF-16 unit
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  qsizetype end = 0;
  while (count < limit) {
    const qsizetype next = finder.toNextBoundary();
    if (next < 0) return text;
    end = next;
    ++count;
  }
  return text.left(end);
}

QSizeF lineSize(const QString& text, const TextAttributes& attributes) {
  TextAttributes oneLine = attributes;
  if (wraps(oneLine.paragraph)) oneLine.paragraph = Paragraph::CentredTruncating;
  // Measuring never truncates: the width is the text's own.
  if (oneLine.paragraph == Paragraph::CentredTruncating) oneLine.paragraph = Paragraph::LeftClipping;
  const Laid laid = layOut(text, oneLine, 1e7, 1e7);
  if (laid.lines == 0) return QSizeF(0, 0);
  return QSizeF(laid.width, laid.height);
}

WrappedSize wrappedSize(const QString& text, const TextAttributes& attributes, double width) {
  TextAttributes wrapping = attributes;
  if (!wraps(wrapping.paragraph)) wrapping.paragraph = Paragraph::CentredWrapping;
  const Laid laid = layOut(text, wrapping, width, 1e7);
  return WrappedSize{.height = std::ceil(laid.height), .lines = laid.lines, .width = std::ceil(laid.width)};
}

std::vector<DrawnLine> drawnLines(const QString& text, const TextAttributes& attributes, const QRectF& rect) {
  std::vector<DrawnLine> lines;
  if (text.isEmpty()) return lines;
  const Laid laid = layOut(text, attributes, rect.width(), rect.height());
  for (int i = 0; i < laid.layout->lineCount(); ++i) {
    if (!laid.lineVisible(i)) continue;
    const QTextLine line = laid.layout->lineAt(i);
    QRectF ink;
    for (const QGlyphRun& run : line.glyphRuns()) {
      const QRawFont font = run.rawFont();
      const QList<quint32> glyphs = run.glyphIndexes();
      const QList<QPointF> positions = run.positions();
      for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g) {
        const QRectF box = font.boundingRect(glyphs[g]);
        if (!box.isEmpty()) ink = ink.united(box.translated(positions[g]));
      }
    }
    if (laid.clip) ink = ink.intersected(QRectF(0, 0, rect.width(), laid.rectHeight));
    const QPointF origin = rect.topLeft();
    lines.push_back(DrawnLine{.ink = ink.isEmpty() ? QRectF() : ink.translated(origin),
                              .baseline = origin.y() + line.y() + line.ascent(),
                              .ascent = line.ascent(),
                              .descent = line.descent()});
  }
  return lines;
}

void draw(QPainter& painter, const QString& text, const TextAttributes& attributes, const QRectF& rect,
          double opacity) {
  if (opacity <= 0 || attributes.color.alpha() == 0 || text.isEmpty()) return;
  const Laid laid = layOut(text, attributes, rect.width(), rect.height());
  const auto sprite = makeSprite(laid, attributes, rect, painter.worldTransform());
  drawSprite(painter, *sprite, opacity);
}

void drawCached(QPainter& painter, const QString& text, const TextAttributes& attributes, const QRectF& rect,
                double opacity, const QTransform& basis) {
  if (opacity <= 0 || attributes.color.alpha() == 0 || text.isEmpty()) return;
  // The key holds the rectangle's size only: a rectangle that moves is a move of the picture.
  const QString key = spriteKey(text, attributes, rect, basis);
  SpriteCache& cache = spriteCache();
  std::shared_ptr<Sprite> sprite;
  {
    QMutexLocker lock(&cache.mutex);
    if (auto* hit = cache.sprites.object(key)) sprite = *hit;
  }
  if (!sprite) {
    const Laid laid = layOut(text, attributes, rect.width(), rect.height());
    sprite = makeSprite(laid, attributes, rect, basis);
    const qsizetype bytes =
        sprite->text.sizeInBytes() + sprite->shadow.sizeInBytes() + sprite->composed.sizeInBytes();
    QMutexLocker lock(&cache.mutex);
    cache.sprites.insert(key, new std::shared_ptr<Sprite>(sprite), std::max<qsizetype>(1, bytes / 1024));
  }
  // The sprite was made for the rectangle where it was first seen; a rectangle
  // elsewhere is the same picture moved by the difference.
  painter.save();
  const QPointF moved = rect.topLeft() - sprite->anchor;
  painter.translate(moved);
  drawSprite(painter, *sprite, opacity);
  painter.restore();
}

namespace {

// Three box passes each way over a w × h block held in `a` (the result ends in `a`).
// Scratch buffers kept per thread: fresh large allocations would be mapped and
// faulted in page by page on every blur.
std::vector<uchar>& scratch(int which, size_t size) {
  thread_local std::vector<uchar> buffers[3];
  std::vector<uchar>& buffer = buffers[which];
  if (buffer.size() < size) buffer.resize(size);
  return buffer;
}

void blurBlock(uchar* a, int w, int h, double sigma) {
  uchar* b = scratch(2, static_cast<size_t>(w) * h).data();
  const std::vector<int> radii = boxRadii(sigma);
  for (int y = 0; y < h; ++y) {
    uchar* rowA = a + static_cast<size_t>(y) * w;
    uchar* rowB = b + static_cast<size_t>(y) * w;
    boxRow(rowA, rowB, w, radii[0]);
    boxRow(rowB, rowA, w, radii[1]);
    boxRow(rowA, rowB, w, radii[2]);
  }
  std::vector<std::uint32_t> sums(static_cast<size_t>(w));
  boxColumns(b, a, w, h, radii[0], sums);
  boxColumns(a, b, w, h, radii[1], sums);
  boxColumns(b, a, w, h, radii[2], sums);
}

}  // namespace

void blurAlpha(QImage& alpha, double sigma) {
  if (alpha.isNull() || alpha.format() != QImage::Format_Alpha8 || sigma <= 0) return;
  const int w = alpha.width();
  const int h = alpha.height();
  if (sigma < 3) {
    uchar* a = scratch(0, static_cast<size_t>(w) * h).data();
    for (int y = 0; y < h; ++y) std::copy_n(alpha.constScanLine(y), w, a + static_cast<size_t>(y) * w);
    blurBlock(a, w, h, sigma);
    for (int y = 0; y < h; ++y) std::copy_n(a + static_cast<size_t>(y) * w, w, alpha.scanLine(y));
    return;
  }
  // A wide blur loses nothing at half resolution: reduce 2 × 2, blur by half the
  // deviation (less what the reduction itself spread), and enlarge bilinearly.
  const int hw = (w + 1) / 2;
  const int hh = (h + 1) / 2;
  uchar* half = scratch(0, static_cast<size_t>(hw) * hh).data();
  for (int y = 0; y < hh; ++y) {
    const uchar* r0 = alpha.constScanLine(2 * y);
    const uchar* r1 = alpha.constScanLine(std::min(2 * y + 1, h - 1));
    uchar* out = half + static_cast<size_t>(y) * hw;
    for (int x = 0; x < hw; ++x) {
      const int x1 = std::min(2 * x + 1, w - 1);
      out[x] = static_cast<uchar>((r0[2 * x] + r0[x1] + r1[2 * x] + r1[x1] + 2) / 4);
    }
  }
  blurBlock(half, hw, hh, std::sqrt(std::max(sigma * sigma / 4 - 0.25, 0.25)));
  // Enlarge bilinearly. Output pixel 2k samples the half image a quarter before
  // pixel k and 2k + 1 a quarter after it, so the weights are always 1/4 and 3/4.
  std::vector<std::uint32_t> mixed(static_cast<size_t>(hw));
  for (int y = 0; y < h; ++y) {
    const int k = y / 2;
    const int near = k;
    const int far = std::clamp(y % 2 == 0 ? k - 1 : k + 1, 0, hh - 1);
    const uchar* nearRow = half + static_cast<size_t>(near) * hw;
    const uchar* farRow = half + static_cast<size_t>(far) * hw;
    for (int i = 0; i < hw; ++i) mixed[i] = 3u * nearRow[i] + farRow[i];  // four times the value
    uchar* out = alpha.scanLine(y);
    for (int x = 0; x < w; ++x) {
      const int i = x / 2;
      const int j = std::clamp(x % 2 == 0 ? i - 1 : i + 1, 0, hw - 1);
      out[x] = static_cast<uchar>((3u * mixed[i] + mixed[j] + 8) >> 4);
    }
  }
}

}  // namespace glowmark::scenetext
