// Where the texts of a celebration go at rest: the fitted message with the
// headline above it and the subtitle and flourish below, measured with the
// fonts that are really installed, kept inside the picture's safe area and clear
// of each other whatever the text position and size.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "scene/CacheKey.h"
#include "scene/Canvas.h"
#include "scene/CelebrationTypography.h"
#include "scene/RecentAnswers.h"
#include "scene/SceneColor.h"
#include "scene/SceneFonts.h"

namespace glowmark::CelebrationTypography {
namespace {

constexpr int kCharacterLimit = 180;
constexpr QPointF kCentre(960, 540);
// The title-safe area: 5 % in from each edge.
const QRectF kTitleSafe(96, 54, 1728, 972);
// Inside the inner of the two frame lines of "Neon" (inset 100, 4 wide, corners
// of radius 40), with 4 pixels to spare.
const QRectF kNeonSafe(106, 106, 1708, 868);
constexpr double kNeonCornerRadius = 34;
// Clear space between two blocks, in canvas pixels at text size 1.
constexpr double kGap = 8;
// The marquee strip's half height about its centre line.
constexpr double kStripHalfHeight = 115;

QString cut(const QString& text) {
  return scenetext::firstCharacters(text, kCharacterLimit);
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  return color;
}

// A line (headline or subtitle) whose font is shrunk to 1700 wide when it is wider.
TextBlock lineBlock(const QString& text, const QFont& font, const QColor& color, double tracking,
                    double lowerEdge, double height) {
  TextAttributes a = attributes(font, color, tracking, true);
  const double width = scenetext::lineSize(text, a).width();
  if (width > 1700) {
    const double size = font.pointSizeF() * 1700 / width;
    if (size > 0 && std::isfinite(size)) a.font.setPointSizeF(size);
  }
  return TextBlock{.text = text, .attributes = a, .rect = QRectF(100, lowerEdge, 1720, height)};
}

// Qt's rectangles grow downwards; on the y-up canvas a box's top is its largest y.
double top(const QRectF& box) {
  return box.y() + box.height();
}
double bottom(const QRectF& box) {
  return box.y();
}

// What a block occupies, in canvas coordinates (y up): the ink of each line and
// the lowest descent of its last line.
struct Extent {
  std::vector<QRectF> lines;
  QRectF all;
  double lowest = 0;  // the lower of the ink's bottom and the last line's descent
};

Extent measure(const TextBlock& block) {
  Extent extent;
  const std::vector<scenetext::DrawnLine> drawn =
      scenetext::drawnLines(block.text, block.attributes, canvas::toQt(block.rect));
  for (const scenetext::DrawnLine& line : drawn) {
    if (line.ink.isEmpty()) continue;
    const QRectF ink = canvas::toQt(line.ink);  // the flip is its own inverse
    extent.lines.push_back(ink);
    extent.all = extent.all.united(ink);
  }
  if (!drawn.empty() && !extent.all.isEmpty()) {
    const scenetext::DrawnLine& last = drawn.back();
    extent.lowest = std::min(bottom(extent.all), canvas::kHeight - (last.baseline + last.descent));
  }
  return extent;
}

void raise(std::optional<TextBlock>& block, Extent& extent, double by) {
  if (!block || by == 0) return;
  block->rect.translate(0, by);
  for (QRectF& line : extent.lines) line.translate(0, by);
  extent.all.translate(0, by);
  extent.lowest += by;
}

// A box of the block (y up) where the placement puts it on the picture.
QRectF placed(const QRectF& box, double x, double y, double scale) {
  return QRectF(kCentre.x() + (box.x() - kCentre.x()) * scale + 960 * x,
                kCentre.y() + (box.y() - kCentre.y()) * scale + 540 * y, box.width() * scale,
                box.height() * scale);
}

// The range of moves along one axis that keep [low, high] (scaled about `centre`)
// inside [inner, outer]; `span` is 960 or 540, the geometry's unit.
std::pair<double, double> allowedMoves(double low, double high, double inner, double outer, double centre,
                                       double scale, double span) {
  return {(inner - centre - (low - centre) * scale) / span,
          (outer - centre - (high - centre) * scale) / span};
}

double within(double value, const std::pair<double, double>& range) {
  if (range.first > range.second) return (range.first + range.second) / 2;  // cannot fit: centred
  return std::clamp(value, range.first, range.second);
}

TextPlacement place(const Scene& scene) {
  TextPlacement result;
  const double f = textFactor(scene);
  const CelebrationStyle style = scene.visualStyle();
  const SafeArea safe = safeArea(scene);
  const OverlayGeometry requested = scene.layoutGeometry();
  result.layout = mainMessageLayout(scene, f);
  result.flourishY = result.layout.flourishY;
  result.geometry = OverlayGeometry{.textX = requested.x(),
                                    .textY = requested.y(),
                                    .textBlockScale = requested.scale(),
                                    .imageY = requested.imageY};
  const double scale = requested.scale();

  if (style.motion == QStringLiteral("Marquee")) {
    // The strip runs across the whole picture by design; only its height is kept inside.
    const double c = centerY(scene);
    const auto range = allowedMoves(c - kStripHalfHeight, c + kStripHalfHeight, safe.rect.y(), top(safe.rect),
                                    kCentre.y(), scale, 540);
    result.geometry.textY = within(requested.y(), range);
    return result;
  }

  const QColor textColor = SceneRenderer::color(scene.textColor);
  const QColor accent = SceneRenderer::color(scene.accent);
  const QString headline = cut(scene.headline.toUpper());
  const QString subtitle = cut(scene.subtitle);
  const QString name = cut(scene.name);
  if (!headline.isEmpty())
    result.headline = lineBlock(headline, scenefonts::systemFont(32 * f, QFont::DemiBold), accent, 6,
                                result.layout.headlineY, 80 * f);
  if (!subtitle.isEmpty())
    result.subtitle = lineBlock(subtitle, scenefonts::systemFont(24 * f, QFont::Medium),
                                withAlpha(textColor, 0.9), 4, result.layout.subtitleY, 65 * f);
  if (!name.isEmpty()) {
    const double tracking = style.template_ == QStringLiteral("Neon") ? 3 : 0;
    result.message = TextBlock{.text = name,
                               .attributes = result.layout.wrapped
                                                 ? wrappingAttributes(result.layout.font, textColor, tracking)
                                                 : attributes(result.layout.font, textColor, tracking, true),
                               .rect = result.layout.rect};
  }

  Extent head = result.headline ? measure(*result.headline) : Extent{};
  Extent message = result.message ? measure(*result.message) : Extent{};
  Extent sub = result.subtitle ? measure(*result.subtitle) : Extent{};
  const double gap = kGap * f;

  // The message stays; the headline moves up clear of its ink, the subtitle down
  // clear of its ink and its font's real descent.
  if (!message.all.isEmpty()) {
    if (!head.all.isEmpty())
      raise(result.headline, head, std::max(0.0, top(message.all) + gap - bottom(head.all)));
    if (!sub.all.isEmpty()) {
      const double lowered = std::max(0.0, top(sub.all) - (message.lowest - gap));
      raise(result.subtitle, sub, -lowered);
      result.flourishY -= lowered;
    }
  } else if (!head.all.isEmpty() && !sub.all.isEmpty()) {
    raise(result.headline, head, std::max(0.0, top(sub.all) + gap - bottom(head.all)));
  }
  if (style.flair) {
    double above = std::numeric_limits<double>::infinity();
    if (!sub.all.isEmpty())
      above = bottom(sub.all);
    else if (!message.all.isEmpty())
      above = message.lowest;
    else if (!head.all.isEmpty())
      above = bottom(head.all);
    const double flourishTop = result.flourishY + 13 * f;
    if (std::isfinite(above) && flourishTop > above - gap) result.flourishY -= flourishTop - (above - gap);
    result.flourish = QRectF(840, result.flourishY - 13 * f, 240, 26 * f);
  }

  // Everything that is drawn, as the block stands.
  std::vector<QRectF> boxes;
  for (const Extent* extent : {&head, &message, &sub})
    boxes.insert(boxes.end(), extent->lines.begin(), extent->lines.end());
  if (result.flourish) boxes.push_back(*result.flourish);
  QRectF all;
  for (const QRectF& box : boxes) all = all.united(box);
  if (all.isEmpty()) return result;

  // The scene's own place, as near as the safe area lets the scaled block come:
  // moved in, never scaled further.
  const QRectF& area = safe.rect;
  if (all.width() * scale > area.width() || all.height() * scale > area.height()) result.fits = false;
  const auto across =
      allowedMoves(all.left(), all.right(), area.left(), area.right(), kCentre.x(), scale, 960);
  const auto upDown = allowedMoves(bottom(all), top(all), bottom(area), top(area), kCentre.y(), scale, 540);
  double x = within(requested.x(), across);
  double y = within(requested.y(), upDown);
  const auto fitsAt = [&](double atX, double atY) {
    return std::all_of(boxes.begin(), boxes.end(),
                       [&](const QRectF& box) { return safe.contains(placed(box, atX, atY, scale)); });
  };
  if (result.fits && !fitsAt(x, y)) {
    // Rounded corners: from the middle of the allowed moves towards the scene's
    // place, as far as every box stays inside.
    const double midX = (across.first + across.second) / 2, midY = (upDown.first + upDown.second) / 2;
    if (!fitsAt(midX, midY)) {
      result.fits = false;
    } else {
      double inside = 0, outside = 1;
      for (int i = 0; i < 16; ++i) {
        const double mid = (inside + outside) / 2;
        (fitsAt(midX + (x - midX) * mid, midY + (y - midY) * mid) ? inside : outside) = mid;
      }
      x = midX + (x - midX) * inside;
      y = midY + (y - midY) * inside;
    }
  }
  result.geometry.textX = std::clamp(x, -1.0, 1.0);
  result.geometry.textY = std::clamp(y, -1.0, 1.0);
  return result;
}

RecentAnswers<TextPlacement>& placementCache() {
  // Never destroyed: drawing may happen during shutdown.
  static auto* cache = new RecentAnswers<TextPlacement>(256);
  return *cache;
}

}  // namespace

bool SafeArea::contains(const QRectF& box) const {
  constexpr double kSlack = 1e-6;
  const QRectF area = rect.adjusted(-kSlack, -kSlack, kSlack, kSlack);
  if (!area.contains(box)) return false;
  if (cornerRadius <= 0) return true;
  // Each corner of the box within the rounding of the area's nearest corner.
  const double r = cornerRadius;
  const QRectF core = rect.adjusted(r, r, -r, -r);
  for (const QPointF& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
    const double dx = corner.x() < core.left()    ? core.left() - corner.x()
                      : corner.x() > core.right() ? corner.x() - core.right()
                                                  : 0;
    const double dy = corner.y() < core.top()      ? core.top() - corner.y()
                      : corner.y() > core.bottom() ? corner.y() - core.bottom()
                                                   : 0;
    if (dx * dx + dy * dy > r * r + kSlack) return false;
  }
  return true;
}

SafeArea safeArea(const Scene& scene) {
  if (scene.visualStyle().template_ == QStringLiteral("Neon"))
    return SafeArea{.rect = kNeonSafe, .cornerRadius = kNeonCornerRadius};
  return SafeArea{.rect = kTitleSafe};
}

TextPlacement textPlacement(const Scene& scene) {
  const CelebrationStyle style = scene.visualStyle();
  const OverlayGeometry g = scene.layoutGeometry();
  const QString key = CacheKey()
                          .add(textFactor(scene))
                          .add(font(scene, 10).key())
                          .add(style.template_)
                          .add(style.flair)
                          .add(style.motion == QStringLiteral("Marquee"))
                          .add(scene.placement)
                          .add(scene.accent)
                          .add(scene.textColor)
                          .add(g.x())
                          .add(g.y())
                          .add(g.scale())
                          .add(g.imageY)
                          .add(scene.headline)
                          .add(scene.subtitle)
                          .add(scene.name)
                          .text();
  return placementCache().get(key, [&] { return place(scene); });
}

QTransform placementTransform(const OverlayGeometry& geometry) {
  QTransform t;
  t.translate(960 * geometry.x(), -540 * geometry.y());
  t.translate(kCentre.x(), canvas::kHeight - kCentre.y());
  t.scale(geometry.scale(), geometry.scale());
  t.translate(-kCentre.x(), -(canvas::kHeight - kCentre.y()));
  return t;
}

}  // namespace glowmark::CelebrationTypography
