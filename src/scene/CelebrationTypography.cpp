#include "scene/CelebrationTypography.h"

#include <QCache>
#include <QMutex>
#include <algorithm>
#include <cmath>

#include "scene/CacheKey.h"
#include "scene/SceneFonts.h"

namespace glowmark::CelebrationTypography {
namespace {

constexpr int kCharacterLimit = 180;
constexpr double kSingleLineWidth = 1700;
constexpr double kWrapWidth = 1720;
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

scenetext::WrappedSize wrappedMeasure(const QString& text, const QFont& font, double tracking) {
  return scenetext::wrappedSize(text, wrappingAttributes(font, Qt::white, tracking), kWrapWidth);
}

double singleLineWidth(const QString& text, const QFont& font, double tracking) {
  return scenetext::lineSize(text, attributes(font, Qt::white, tracking, true)).width();
}

MainMessageLayout fit(const Scene& scene, double v, const FontChoice& choice) {
  const CelebrationStyle style = scene.visualStyle();
  const double anchor = centerY(scene);
  const QString message = cut(scene.name);
  const double base = style.template_ == QStringLiteral("Editorial") ? 200
                      : style.template_ == QStringLiteral("Neon")    ? 192
                                                                     : 184;
  const double largest = choice.at(base * v).pointSizeF();
  const double tracking = style.template_ == QStringLiteral("Neon") ? 3 : 0;
  const double smallest = std::min(96 * v, largest);

  std::optional<double> singleSize;
  if (singleLineWidth(message, choice.at(largest), tracking) <= kSingleLineWidth) {
    singleSize = largest;
  } else if (singleLineWidth(message, choice.at(smallest), tracking) <= kSingleLineWidth) {
    double low = smallest, high = largest;
    for (int i = 0; i < kBisectionSteps; ++i) {
      const double mid = (low + high) / 2;
      (singleLineWidth(message, choice.at(mid), tracking) <= kSingleLineWidth ? low : high) = mid;
    }
    singleSize = low;
  }

  if (!containsLineBreak(message) && singleSize) {
    const double c = std::min(1000 - 172 * v, std::max(anchor, 80 + 208 * v));
    return MainMessageLayout{.font = choice.at(*singleSize),
                             .rect = QRectF(100, c - 110 * v, 1720, 245 * v),
                             .lineCount = message.isEmpty() ? 0 : 1,
                             .wrapped = false,
                             .overflow = false,
                             .headlineY = c + 92 * v,
                             .subtitleY = c - 148 * v,
                             .flourishY = c - 195 * v};
  }

  const bool hasHeadline = !scene.headline.isEmpty();
  const bool hasSubtitle = !scene.subtitle.isEmpty();
  const double H = hasHeadline ? 80 * v : 0;
  const double S = hasSubtitle ? 65 * v : 0;
  const double gapAbove = hasHeadline ? 24 * v : 0;
  const double gapBelow = hasSubtitle ? 24 * v : 0;
  const double F = style.flair ? 50 * v : 0;
  const double available = std::max(920 - H - S - gapAbove - gapBelow - F, 1.0);
  auto fits = [&](const scenetext::WrappedSize& m) {
    return m.lines <= 3 && m.width <= kWrapWidth && m.height <= available;
  };

  bool overflow = false;
  double size = smallest;
  if (!fits(wrappedMeasure(message, choice.at(smallest), tracking))) {
    overflow = true;
  } else {
    double low = smallest, high = largest;
    for (int i = 0; i < kBisectionSteps; ++i) {
      const double mid = (low + high) / 2;
      (fits(wrappedMeasure(message, choice.at(mid), tracking)) ? low : high) = mid;
    }
    size = low;
  }
  const QFont font = choice.at(size);
  const scenetext::WrappedSize measured = wrappedMeasure(message, font, tracking);
  const double h = std::min(measured.height, available);
  const double lower = F + 80 + S + gapBelow + h / 2;
  const double upper = 1000 - H - gapAbove - h / 2;
  const double y = std::min(upper, std::max(anchor, lower)) - h / 2;
  return MainMessageLayout{.font = font,
                           .rect = QRectF(100, y, 1720, h),
                           .lineCount = measured.lines,
                           .wrapped = true,
                           .overflow = overflow,
                           .headlineY = y + h + gapAbove,
                           .subtitleY = y - gapBelow - S,
                           .flourishY = y - gapBelow - S - 25 * v};
}

// Drawing fits the message on every frame; the answer depends only on these
// inputs (and the installed fonts), so recent answers are kept.
struct LayoutCache {
  QMutex mutex;
  QCache<QString, MainMessageLayout> layouts{256};
};

LayoutCache& layoutCache() {
  static auto* cache = new LayoutCache;  // never destroyed: drawing may happen during shutdown
  return *cache;
}

}  // namespace

const QStringList& templates() {
  static const QStringList names{QStringLiteral("Spotlight"), QStringLiteral("Editorial"),
                                 QStringLiteral("Neon"), QStringLiteral("Classic")};
  return names;
}

double textFactor(const Scene& scene) {
  if (std::isnan(scene.textScale)) return 0.45;
  return std::min(std::max(scene.textScale, 0.45), 1.6);
}

QFont font(const Scene& scene, double size) {
  return fontChoice(scene).at(size);
}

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
  a.lineSpacing = std::max(0.025 * font.pointSizeF(), 2.0);
  return a;
}

MainMessageLayout mainMessageLayout(const Scene& scene, std::optional<double> factor) {
  const double v = factor.value_or(textFactor(scene));
  const FontChoice choice = fontChoice(scene);
  const CelebrationStyle style = scene.visualStyle();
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
  LayoutCache& cache = layoutCache();
  {
    QMutexLocker lock(&cache.mutex);
    if (const MainMessageLayout* hit = cache.layouts.object(key)) return *hit;
  }
  const MainMessageLayout layout = fit(scene, v, choice);
  QMutexLocker lock(&cache.mutex);
  cache.layouts.insert(key, new MainMessageLayout(layout));
  return layout;
}

std::optional<QString> overflowNotice(const Scene& scene) {
  if (scene.visualStyle().motion == QStringLiteral("Marquee")) return std::nullopt;
  if (!mainMessageLayout(scene, textFactor(scene)).overflow) return std::nullopt;
  return QStringLiteral(
      "This message is too long for large text. Shorten it, reduce Type size, or choose Marquee to show the "
      "full "
      "message.");
}

}  // namespace glowmark::CelebrationTypography
