/*
 * Finds the largest type size at which the main message fits its room, and the positions of the
 * other texts around it. A single line is tried first; a message with line breaks, or one too wide
 * even at the smallest size, is wrapped onto at most three lines. Both ways bisect the size by
 * measuring real fonts, then shift the block from its preferred centre only as far as the room
 * demands. Results are cached under a key of the inputs, and the overflow notice combines this fit
 * with the later placement of the whole block.
 */
#include "scene/CelebrationTypography.h"

#include <algorithm>
#include <cmath>

#include "scene/CacheKey.h"
#include "scene/RecentAnswers.h"
#include "scene/SceneFonts.h"

namespace glowmark::CelebrationTypography {
namespace {

// The placement code cuts the name with the same limit; the two must agree, or the text drawn
// would not be the text fitted here.
constexpr int kCharacterLimit = 180;
// Each step halves the interval, so between 96 and 184 points the answer is within 88 / 16384,
// about 0.005 points.
constexpr int kBisectionSteps = 14;

// The font of a type style, resolved once and then made at any size. The named
// macOS faces come first (used whenever a font of that family is installed),
// then faces of the same character that Debian ships, then the style's own rule.
struct FontChoice {
  std::optional<QString> family;  // absent: the fall-back below
  QFont::Weight weight = QFont::Normal;
  enum class Fallback {
    SystemMedium,
    SystemBold,
    MonospacedBold,
    SystemHeavy
  } fallback = Fallback::SystemHeavy;

  // The weight applies only to a named family; each fall-back brings its own.
  QFont at(double size) const {
    if (family) return scenefonts::canvasFont(*family, size, weight);
    switch (fallback) {
      case Fallback::SystemMedium:
        return scenefonts::systemFont(size, QFont::Medium);
      case Fallback::SystemBold:
        return scenefonts::systemFont(size, QFont::Bold);
      case Fallback::MonospacedBold:
        return scenefonts::monospacedSystemFont(size, QFont::Bold);
      case Fallback::SystemHeavy:
        break;
    }
    return scenefonts::systemFont(size, QFont::ExtraBold);
  }
};

// An unknown type style gets the extra bold system font, as it has no family to look for.
FontChoice fontChoice(const Scene& scene) {
  using F = FontChoice::Fallback;
  const QString& name = scene.font;
  if (name == QStringLiteral("Elegant"))
    return {scenefonts::installedFamily(
                {QStringLiteral("Georgia"), QStringLiteral("Gelasio"), QStringLiteral("P052")}),
            QFont::Normal, F::SystemMedium};
  if (name == QStringLiteral("Rounded"))
    return {scenefonts::installedFamily({QStringLiteral("SF Pro Rounded"), QStringLiteral("Quicksand")}),
            QFont::ExtraBold, F::SystemBold};
  if (name == QStringLiteral("Condensed"))
    return {scenefonts::installedFamily(
                {QStringLiteral("Avenir Next Condensed"), QStringLiteral("Nimbus Sans Narrow")}),
            QFont::ExtraBold, F::SystemBold};
  if (name == QStringLiteral("Menlo"))
    return {scenefonts::installedFamily({QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono")}),
            QFont::Bold, F::MonospacedBold};
  return {std::nullopt, QFont::ExtraBold, F::SystemHeavy};
}

QString cut(const QString& text) {
  return scenetext::firstCharacters(text, kCharacterLimit);
}

bool containsLineBreak(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return scenetext::isLineBreak(c); });
}

// The colour does not affect the size. The attributes are rebuilt for each font because the line
// spacing grows with it.
scenetext::WrappedSize wrappedMeasure(const QString& text, const QFont& font, double tracking, double width) {
  return scenetext::wrappedSize(text, wrappingAttributes(font, Qt::white, tracking), width);
}

// The room the message is fitted into: the safe area with the margins that give,
// for the title-safe area, the fitting's own numbers (line boxes from 80 to 1000
// high, one line up to 1700 wide, wrapping at 1720 from x = 100). Inside the frame
// of "Neon" the same margins give less room, so a large message is made smaller
// instead of crossing the frame's inner line.
struct Room {
  double bottom;
  double top;
  double left;
  double singleLineWidth;
  double wrapWidth;
};

// For "Neon" this gives 132 to 948 high, x from 110, one line up to 1680 wide and wrapping at
// 1700.
Room roomFor(const Scene& scene) {
  const QRectF safe = safeArea(scene).rect;  // y up: y is the lower edge
  return Room{.bottom = safe.y() + 26,
              .top = safe.y() + safe.height() - 26,
              .left = safe.x() + 4,
              .singleLineWidth = safe.width() - 28,
              .wrapWidth = safe.width() - 8};
}

double singleLineWidth(const QString& text, const QFont& font, double tracking) {
  return scenetext::lineSize(text, attributes(font, Qt::white, tracking, true)).width();
}

MainMessageLayout fit(const Scene& scene, double v, const FontChoice& choice) {
  const CelebrationStyle style = scene.visualStyle();
  const Room room = roomFor(scene);
  const double anchor = centerY(scene);
  const QString message = cut(scene.name);
  const double base = style.template_ == QStringLiteral("Editorial") ? 200
                      : style.template_ == QStringLiteral("Neon")    ? 192
                                                                     : 184;
  const double largest = choice.at(base * v).pointSizeF();
  const double tracking = style.template_ == QStringLiteral("Neon") ? 3 : 0;
  // Never above the largest size, so the bisections below start with low no greater than high.
  const double smallest = std::min(96 * v, largest);

  // Stays empty when the message is too wide even at the smallest size.
  std::optional<double> singleSize;
  if (singleLineWidth(message, choice.at(largest), tracking) <= room.singleLineWidth) {
    singleSize = largest;
  } else if (singleLineWidth(message, choice.at(smallest), tracking) <= room.singleLineWidth) {
    // Low is a size that fits and high one that does not; taking low at the end means the chosen
    // size has itself been measured to fit.
    double low = smallest, high = largest;
    for (int i = 0; i < kBisectionSteps; ++i) {
      const double mid = (low + high) / 2;
      (singleLineWidth(message, choice.at(mid), tracking) <= room.singleLineWidth ? low : high) = mid;
    }
    singleSize = low;
  }

  // A message with a line break is wrapped even if it would fit on one line.
  if (!containsLineBreak(message) && singleSize) {
    // The headline's box ends 92 + 80 = 172 above the centre and the flourish 195 + 13 = 208 below
    // it, so these bounds keep both in the room. At factor 1.6 in the title-safe area, "Top" moves
    // from 790 to 724.8 and "Bottom" from 290 to 412.8.
    const double c = std::min(room.top - 172 * v, std::max(anchor, room.bottom + 208 * v));
    return MainMessageLayout{.font = choice.at(*singleSize),
                             .rect = QRectF(room.left, c - 110 * v, room.wrapWidth, 245 * v),
                             .lineCount = message.isEmpty() ? 0 : 1,
                             .wrapped = false,
                             .overflow = false,
                             .headlineY = c + 92 * v,
                             .subtitleY = c - 148 * v,
                             .flourishY = c - 195 * v};
  }

  // Absent texts leave their space to the message. At factor 1 in the title-safe area, with
  // headline, subtitle and flair, 920 - 80 - 65 - 24 - 24 - 50 leaves 677 for it.
  const bool hasHeadline = !scene.headline.isEmpty();
  const bool hasSubtitle = !scene.subtitle.isEmpty();
  const double H = hasHeadline ? 80 * v : 0;
  const double S = hasSubtitle ? 65 * v : 0;
  const double gapAbove = hasHeadline ? 24 * v : 0;
  const double gapBelow = hasSubtitle ? 24 * v : 0;
  const double F = style.flair ? 50 * v : 0;
  const double available = std::max(room.top - room.bottom - H - S - gapAbove - gapBelow - F, 1.0);
  auto fits = [&](const scenetext::WrappedSize& m) {
    return m.lines <= 3 && m.width <= room.wrapWidth && m.height <= available;
  };

  bool overflow = false;
  double size = smallest;
  // If even the smallest size fails, it is used anyway and the layout is marked as overflowing.
  if (!fits(wrappedMeasure(message, choice.at(smallest), tracking, room.wrapWidth))) {
    overflow = true;
  } else {
    double low = smallest, high = largest;
    for (int i = 0; i < kBisectionSteps; ++i) {
      const double mid = (low + high) / 2;
      (fits(wrappedMeasure(message, choice.at(mid), tracking, room.wrapWidth)) ? low : high) = mid;
    }
    size = low;
  }
  const QFont font = choice.at(size);
  const scenetext::WrappedSize measured = wrappedMeasure(message, font, tracking, room.wrapWidth);
  // An overflowing message may measure taller than its space; its box is still held to that space
  // so the positions around it stay in order.
  const double h = std::min(measured.height, available);
  // The lowest and highest centres that leave space for the other texts. With all present, factor
  // 1, a height of 300 and "Top" in the title-safe area, the centre 790 is held to 746: the
  // message starts at 596, and the headline at 920 ends exactly at 1000.
  const double lower = F + room.bottom + S + gapBelow + h / 2;
  const double upper = room.top - H - gapAbove - h / 2;
  const double y = std::min(upper, std::max(anchor, lower)) - h / 2;
  return MainMessageLayout{.font = font,
                           .rect = QRectF(room.left, y, room.wrapWidth, h),
                           .lineCount = measured.lines,
                           .wrapped = true,
                           .overflow = overflow,
                           .headlineY = y + h + gapAbove,
                           .subtitleY = y - gapBelow - S,
                           .flourishY = y - gapBelow - S - 25 * v};
}

// Drawing fits the message on every frame; the answer depends only on these
// inputs (and the installed fonts), so recent answers are kept.
RecentAnswers<MainMessageLayout>& layoutCache() {
  // Never destroyed: drawing may happen during shutdown.
  static auto* cache = new RecentAnswers<MainMessageLayout>(256);
  return *cache;
}

}  // namespace

// The fitting compares template names with these exact spellings; a name it does not single out
// gets the base size 184 and no tracking.
const QStringList& templates() {
  static const QStringList names{QStringLiteral("Spotlight"), QStringLiteral("Editorial"),
                                 QStringLiteral("Neon"), QStringLiteral("Classic")};
  return names;
}

double textFactor(const Scene& scene) {
  // Tested first, because NaN would pass through the min and max below unchanged.
  if (std::isnan(scene.textScale)) return 0.45;
  return std::min(std::max(scene.textScale, 0.45), 1.6);
}

// The size is used as given; callers multiply by the text factor themselves.
QFont font(const Scene& scene, double size) {
  return fontChoice(scene).at(size);
}

// This is a preferred centre, which the fitting may shift to keep the block in its room.
double centerY(const Scene& scene) {
  if (scene.placement == QStringLiteral("Top")) return 790;
  if (scene.placement == QStringLiteral("Bottom")) return 290;
  return 545;
}

TextAttributes attributes(const QFont& font, const QColor& color, double tracking, bool centered) {
  return TextAttributes{
      .font = font,
      .color = color,
      .tracking = tracking,
      .paragraph = centered ? scenetext::Paragraph::CentredTruncating : scenetext::Paragraph::LeftClipping,
      .lineSpacing = 0,
      .shadow = true};
}

TextAttributes wrappingAttributes(const QFont& font, const QColor& color, double tracking) {
  TextAttributes a = attributes(font, color, tracking, true);
  a.paragraph = scenetext::Paragraph::CentredWrapping;
  // The minimum of 2 holds up to 80 points; at 184 points the spacing is 4.6.
  a.lineSpacing = std::max(0.025 * font.pointSizeF(), 2.0);
  return a;
}

MainMessageLayout mainMessageLayout(const Scene& scene, std::optional<double> factor) {
  const double v = factor.value_or(textFactor(scene));
  const FontChoice choice = fontChoice(scene);
  const CelebrationStyle style = scene.visualStyle();
  // The key must hold everything the fit reads, or a stale layout would be returned. Headline and
  // subtitle count only as empty or not, since just their reserved space matters here. The font
  // made at size 10 stands for the resolved family and weight.
  const QString key = CacheKey()
                          .add(v)
                          .add(choice.at(10).key())
                          .add(style.template_)
                          .add(style.flair)
                          .add(scene.headline.isEmpty())
                          .add(scene.subtitle.isEmpty())
                          .add(scene.placement)
                          .add(scene.name)
                          .text();
  return layoutCache().get(key, [&] { return fit(scene, v, choice); });
}

std::optional<QString> overflowNotice(const Scene& scene) {
  // The marquee runs across the picture, so a long message is no obstacle and the placement need
  // not be computed.
  if (scene.visualStyle().motion == QStringLiteral("Marquee")) return std::nullopt;
  const TextPlacement placement = textPlacement(scene);
  // Either failure is enough: the message alone may not fit, or the whole block may not fit the
  // safe area once scaled.
  if (!placement.layout.overflow && placement.fits) return std::nullopt;
  return QStringLiteral(
      "This message is too long for large text. Shorten it, reduce Type size, or choose Marquee to show the "
      "full "
      "message.");
}

}  // namespace glowmark::CelebrationTypography
