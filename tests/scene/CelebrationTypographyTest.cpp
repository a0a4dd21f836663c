#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "scene/CelebrationTypography.h"
#include "scene/SceneRenderer.h"
#include "support/TestSupport.h"

using namespace glowmark;
namespace typo = glowmark::CelebrationTypography;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Scene textScene(const QString& name, const QString& placement = QStringLiteral("Centre")) {
  Scene scene;
  scene.name = name;
  scene.placement = placement;
  return scene;
}

// Only the flourish: every text empty, so the accent bar alone shows where the block is.
Scene flourishOnly(const QString& motion, double speed = 1) {
  Scene scene;
  scene.headline.clear();
  scene.name.clear();
  scene.subtitle.clear();
  scene.style = CelebrationStyle{.motion = motion, .speed = speed};
  return scene;
}

QImage textAt(const Scene& scene, double time) {
  return SceneRenderer::render(scene, true, false, true, time);
}

// The vertical middle (y up) of what is drawn in column x, or nothing.
std::optional<double> inkMiddle(const QImage& image, int x) {
  double weight = 0, sum = 0;
  for (int row = 0; row < image.height(); ++row) {
    const double a = qAlpha(image.pixel(x, row));
    weight += a;
    sum += a * (image.height() - 1 - row + 0.5);
  }
  if (weight == 0) return std::nullopt;
  return sum / weight;
}

struct Ink {
  int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;  // y up
};

// Where nearly white pixels are (text, not its black shadow).
Ink whiteInk(const QImage& image) {
  Ink ink;
  for (int row = 0; row < image.height(); ++row) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, row);
      if (qAlpha(p) > 200 && qRed(p) > 200) {
        const int yUp = image.height() - 1 - row;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.bottom = std::min(ink.bottom, yUp);
        ink.top = std::max(ink.top, yUp);
      }
    }
  }
  return ink;
}

}  // namespace

TEST(CelebrationTypography, NamesAnchorsAndFactor) {
  EXPECT_EQ(typo::templates(), (QStringList{"Spotlight", "Editorial", "Neon", "Classic"}));
  struct Case {
    const char* placement;
    double centre;
  };
  for (const Case c :
       {Case{"Top", 790}, Case{"Bottom", 290}, Case{"Centre", 545}, Case{"top", 545}, Case{"", 545}})
    EXPECT_EQ(typo::centerY(textScene("x", QString::fromLatin1(c.placement))), c.centre) << c.placement;
  for (const auto& [scale, factor] :
       {std::pair{1.0, 1.0}, {0.1, 0.45}, {2.0, 1.6}, {kNaN, 0.45}, {1.2, 1.2}}) {
    Scene scene;
    scene.textScale = scale;
    EXPECT_EQ(typo::textFactor(scene), factor) << scale;
  }
}

TEST(CelebrationTypography, FontsFollowTheTypeStyleWithStandIns) {
  struct Case {
    const char* style;
    QStringList families;  // the named face first, then the faces that stand in for it here
    QFont::Weight weight;
  };
  const Case cases[] = {
      {"Elegant", {"Georgia", "Gelasio", "P052"}, QFont::Normal},
      {"Rounded", {"SF Pro Rounded", "Quicksand"}, QFont::ExtraBold},
      {"Condensed", {"Avenir Next Condensed", "Nimbus Sans Narrow"}, QFont::ExtraBold},
      {"Menlo", {"Menlo", "DejaVu Sans Mono"}, QFont::Bold},
      {"Bold", {"Inter"}, QFont::ExtraBold},
      {"elegant", {"Inter"}, QFont::ExtraBold},  // names match exactly: the last rule
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.font = QString::fromLatin1(c.style);
    const QFont font = typo::font(scene, 150);
    EXPECT_TRUE(c.families.contains(font.family())) << c.style << " gave " << font.family().toStdString();
    EXPECT_EQ(font.weight(), c.weight) << c.style;
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 150) << c.style;
  }
}

TEST(CelebrationTypography, SingleLineLayoutNumbers) {
  struct Case {
    const char* placement;
    double scale, centre;
  };
  for (const Case c : {Case{"Top", 1, 790}, Case{"Top", 1.6, 724.8}, Case{"Bottom", 1.6, 412.8},
                       Case{"Bottom", 1, 290}, Case{"Centre", 0.45, 545}}) {
    Scene scene = textScene(QStringLiteral("Ann"), QString::fromLatin1(c.placement));
    scene.textScale = c.scale;
    const auto layout = typo::mainMessageLayout(scene);
    const double v = c.scale;
    EXPECT_FALSE(layout.wrapped);
    EXPECT_FALSE(layout.overflow);
    EXPECT_EQ(layout.lineCount, 1);
    EXPECT_NEAR(layout.rect.y(), c.centre - 110 * v, 1e-9) << c.placement << c.scale;
    EXPECT_EQ(layout.rect.x(), 100);
    EXPECT_EQ(layout.rect.width(), 1720);
    EXPECT_NEAR(layout.rect.height(), 245 * v, 1e-9);
    EXPECT_NEAR(layout.headlineY, c.centre + 92 * v, 1e-9);
    EXPECT_NEAR(layout.subtitleY, c.centre - 148 * v, 1e-9);
    EXPECT_NEAR(layout.flourishY, c.centre - 195 * v, 1e-9);
    // A short name keeps the template's base size.
    EXPECT_DOUBLE_EQ(layout.font.pointSizeF(), 184 * v);
  }
  Scene top = textScene(QStringLiteral("Ann"), QStringLiteral("Top"));
  const auto layout = typo::mainMessageLayout(top, 1.0);
  EXPECT_EQ(layout.rect, QRectF(100, 680, 1720, 245));
  EXPECT_EQ(layout.headlineY, 882);
  EXPECT_EQ(layout.subtitleY, 642);
  EXPECT_EQ(layout.flourishY, 595);

  const auto empty = typo::mainMessageLayout(textScene(QString()));
  EXPECT_FALSE(empty.wrapped);
  EXPECT_EQ(empty.lineCount, 0);
  EXPECT_FALSE(empty.overflow);

  for (const auto& [name, base] : {std::pair{"Editorial", 200.0}, {"Neon", 192.0}, {"Classic", 184.0}}) {
    Scene scene = textScene(QStringLiteral("Ann"));
    scene.style = CelebrationStyle{.template_ = QString::fromLatin1(name)};
    EXPECT_DOUBLE_EQ(typo::mainMessageLayout(scene).font.pointSizeF(), base) << name;
  }
}

TEST(CelebrationTypography, FittingShrinksWrapsAndOverflows) {
  // Too wide for one line at the base size but not at 96: shrinks, stays on one line.
  const auto shrunk = typo::mainMessageLayout(textScene(QStringLiteral("Alexandra Montgomery")));
  EXPECT_FALSE(shrunk.wrapped);
  EXPECT_LT(shrunk.font.pointSizeF(), 184);
  EXPECT_GE(shrunk.font.pointSizeF(), 96);

  // Too wide for one line even at 96: wrapped onto at most three lines.
  const QString long3 = QStringLiteral("Congratulations to the whole graduating class of twenty twenty-five");
  const auto wrapped = typo::mainMessageLayout(textScene(long3));
  EXPECT_TRUE(wrapped.wrapped);
  EXPECT_FALSE(wrapped.overflow);
  EXPECT_GE(wrapped.lineCount, 2);
  EXPECT_LE(wrapped.lineCount, 3);
  EXPECT_GE(wrapped.font.pointSizeF(), 96);
  EXPECT_LE(wrapped.font.pointSizeF(), 184);
  // The block is centred on the anchor, within the room that headline, subtitle and flourish leave.
  const double h = wrapped.rect.height();
  EXPECT_NEAR(wrapped.rect.y() + h / 2,
              std::min(1000 - 80 - 24 - h / 2, std::max(545.0, 50 + 80 + 65 + 24 + h / 2)), 1e-9);
  EXPECT_NEAR(wrapped.headlineY, wrapped.rect.y() + wrapped.rect.height() + 24, 1e-9);
  EXPECT_NEAR(wrapped.subtitleY, wrapped.rect.y() - 24 - 65, 1e-9);
  EXPECT_NEAR(wrapped.flourishY, wrapped.rect.y() - 24 - 65 - 25, 1e-9);

  // A line break always wraps; a final one counts one more line.
  const auto twoLines = typo::mainMessageLayout(textScene(QStringLiteral("Ann\nBob")));
  EXPECT_TRUE(twoLines.wrapped);
  EXPECT_EQ(twoLines.lineCount, 2);
  EXPECT_NEAR(twoLines.font.pointSizeF(), 184, 0.01);  // the bisection ends just below the top
  EXPECT_EQ(typo::mainMessageLayout(textScene(QStringLiteral("Ann\r\nBob\u2029"))).lineCount, 3);

  // Far too long: overflow at the smallest size, no higher than the room.
  QString essay;
  for (int i = 0; i < 30; ++i) essay += QStringLiteral("word ");
  Scene tooLong = textScene(essay.trimmed());
  const auto overflow = typo::mainMessageLayout(tooLong);
  EXPECT_TRUE(overflow.overflow);
  EXPECT_TRUE(overflow.wrapped);
  EXPECT_DOUBLE_EQ(overflow.font.pointSizeF(), 96);
  const double available = 920 - 80 - 65 - 24 - 24 - 50;
  EXPECT_LE(overflow.rect.height(), available);
  EXPECT_EQ(typo::overflowNotice(tooLong),
            QStringLiteral("This message is too long for large text. Shorten it, reduce Type size, or choose "
                           "Marquee to show the full message."));
  tooLong.style = CelebrationStyle{.motion = QStringLiteral("Marquee")};
  EXPECT_FALSE(typo::overflowNotice(tooLong).has_value());
  EXPECT_FALSE(typo::overflowNotice(textScene(long3)).has_value());

  // Only the first 180 characters count.
  const QString base = QString(170, QLatin1Char('a')) + QStringLiteral(" bbbbbbbbb");
  const auto cut = typo::mainMessageLayout(textScene(base + QStringLiteral(" and more that never shows")));
  const auto exact = typo::mainMessageLayout(textScene(base.left(180)));
  EXPECT_EQ(cut.rect, exact.rect);
  EXPECT_EQ(cut.font.pointSizeF(), exact.font.pointSizeF());
  EXPECT_EQ(cut.lineCount, exact.lineCount);
}

TEST(CelebrationTypography, MotionsMoveTheBlock) {
  // Centre placement at f = 1: the flourish bar lies at y 350…352 (y up), x 840…1080.
  struct Case {
    const char* motion;
    double time;
    std::optional<double> middle;  // of the bar at x 900; absent: nothing drawn
  };
  const double quarterFloat = std::numbers::pi / 2 / 1.6;
  const Case cases[] = {
      {"Still", 0, 351},
      {"Still", 100, 351},
      {"Wobble", 3, 351},  // unknown motions draw like Still
      {"float", quarterFloat, 351},
      {"Float", quarterFloat, 363},
      {"Float", -quarterFloat, 339},
      {"Rise", 0, std::nullopt},  // opacity 0
      {"Rise", -1, std::nullopt},
      {"Rise", 0.5, 301},
      {"Rise", 2, 351},
      {"Scroll up", 0, std::nullopt},  // 1080 below its place
      {"Scroll up", -5, std::nullopt},
      {"Scroll up", 6.75, 351},
      {"Scroll up", 7.375, 451},
      {"Scroll down", 7.375, 251},
      {"Scroll up", 6.75 + 13.5, 351},
      {"Flash", 0, 351},
      {"Flash", -0.7, 351},
      {"Flash", 0.5, std::nullopt},
      {"Flash", 0.99, std::nullopt},
      {"Flash", 1.2, 351},
  };
  for (const Case& c : cases) {
    const QImage image = textAt(flourishOnly(QString::fromLatin1(c.motion)), c.time);
    const auto middle = inkMiddle(image, 900);
    if (!c.middle) {
      EXPECT_FALSE(middle.has_value()) << c.motion << " at " << c.time;
    } else {
      ASSERT_TRUE(middle.has_value()) << c.motion << " at " << c.time;
      EXPECT_NEAR(*middle, *c.middle, 0.6) << c.motion << " at " << c.time;
    }
  }
  // Speed scales time: Flash at twice the speed is dark from 0.25 s.
  EXPECT_FALSE(inkMiddle(textAt(flourishOnly(QStringLiteral("Flash"), 2), 0.3), 900).has_value());
  EXPECT_TRUE(inkMiddle(textAt(flourishOnly(QStringLiteral("Flash"), 2), 0.2), 900).has_value());

  // Rise fades in: half opacity half way.
  const QImage rising = textAt(flourishOnly(QStringLiteral("Rise")), 0.5);
  EXPECT_NEAR(qAlpha(rising.pixel(900, 1079 - 300)), 255 * 0.85 * 0.5, 3);
  EXPECT_NEAR(qAlpha(textAt(flourishOnly(QStringLiteral("Still")), 0).pixel(900, 1079 - 350)), 255 * 0.85, 3);

  // Pulse scales about the canvas centre: 1.05 at a quarter period, bar from 834 to 1086.
  const QImage pulsed = textAt(flourishOnly(QStringLiteral("Pulse")), std::numbers::pi / 6);
  EXPECT_NEAR(*inkMiddle(pulsed, 900), 540 + (351 - 540) * 1.05, 0.8);
  EXPECT_GT(qAlpha(pulsed.pixel(836, 1079 - 341)), 150);
  EXPECT_EQ(qAlpha(pulsed.pixel(832, 1079 - 341)), 0);
}

TEST(CelebrationTypography, GeometryMovesAndScalesTheBlock) {
  Scene scene = flourishOnly(QStringLiteral("Still"));
  scene.geometry = OverlayGeometry{.textX = 0.5, .textY = 0.25, .textBlockScale = 0.5};
  const QImage image = textAt(scene, 0);
  // Scaled by 0.5 about the centre (bar 900…1020 at y 445.5), then moved by (480, 135).
  EXPECT_NEAR(*inkMiddle(image, 1400), 445.5 + 135, 0.6);
  EXPECT_FALSE(inkMiddle(image, 1376).has_value());
  EXPECT_FALSE(inkMiddle(image, 900).has_value());
  // Clamped: textX 3 reads as 1, textBlockScale 0 as 0.25; the bar (1890…1950 there)
  // is then kept inside the safe area, ending at its right edge, 1824.
  scene.geometry = OverlayGeometry{.textX = 3, .textY = 0, .textBlockScale = 0};
  const QImage clamped = textAt(scene, 0);
  EXPECT_NEAR(*inkMiddle(clamped, 1800), 540 + (351 - 540) * 0.25, 0.6);  // bar 1764…1824
  EXPECT_FALSE(inkMiddle(clamped, 1826).has_value());
  EXPECT_TRUE(inkMiddle(clamped, 1766).has_value());
}

TEST(CelebrationTypography, TextSitsInItsBoxWithAShadowBelow) {
  Scene scene;
  scene.headline.clear();
  scene.subtitle.clear();
  scene.name = QStringLiteral("HIM");
  scene.font = QStringLiteral("Bold");
  scene.style = CelebrationStyle{.flair = false};
  const QImage image = textAt(scene, 0);
  const auto layout = typo::mainMessageLayout(scene);
  const Ink ink = whiteInk(image);
  ASSERT_GE(ink.right, 0);
  EXPECT_NEAR((ink.left + ink.right + 1) / 2.0, 960, 3);       // centred
  EXPECT_LE(ink.top, layout.rect.y() + layout.rect.height());  // the first line hangs from the top edge
  EXPECT_GE(ink.bottom, layout.rect.y() - 10);
  EXPECT_GT(ink.top - ink.bottom, 100);  // capitals of a 184-pixel font

  // The shadow is black and falls downwards on screen: stronger below the letters than above.
  const int x = (ink.left + ink.right) / 2;
  const QColor below = test::pixelYUp(image, x, ink.bottom - 8);
  const QColor above = test::pixelYUp(image, x, ink.top + 8);
  EXPECT_GT(below.alpha(), 5);
  EXPECT_GT(below.alpha(), above.alpha() + 5);
  EXPECT_LT(below.red(), 10);
}

TEST(CelebrationTypography, MarqueeStripAndItsMotion) {
  Scene empty;
  empty.headline.clear();
  empty.name.clear();
  empty.subtitle.clear();
  const QImage blank = typo::marqueeStrip(empty);
  EXPECT_EQ(blank.size(), QSize(200, 230));

  Scene scene;
  scene.style = CelebrationStyle{.motion = QStringLiteral("Marquee")};
  const QImage strip = typo::marqueeStrip(scene);
  EXPECT_EQ(strip.height(), 230);
  EXPECT_GT(strip.width(), 1000);
  EXPECT_LE(strip.width(), 13000);

  Scene huge = scene;
  huge.name = QString(180, QLatin1Char('W'));
  huge.headline = QString(180, QLatin1Char('W'));
  huge.subtitle = QString(180, QLatin1Char('W'));
  EXPECT_LE(typo::marqueeStrip(huge).width(), 13000);
  EXPECT_GE(typo::marqueeStrip(huge).width(), 11000);

  // The strip moves left at 120 pixels a second and is centred on the anchor.
  const QImage at0 = textAt(scene, 0);
  const QImage at1 = textAt(scene, 1);
  int compared = 0, equal = 0;
  for (int yUp = 440; yUp < 650; yUp += 7) {
    for (int x = 0; x + 120 < 1920; x += 13) {
      ++compared;
      equal += at1.pixel(x, 1079 - yUp) == at0.pixel(x + 120, 1079 - yUp);
    }
  }
  EXPECT_EQ(equal, compared);
  EXPECT_FALSE(inkMiddle(at0, 300) == std::nullopt);
  EXPECT_EQ(qAlpha(at0.pixel(300, 1079 - 700)), 0);  // nothing above the strip
  EXPECT_EQ(qAlpha(at0.pixel(300, 1079 - 420)), 0);  // nor below it
}
