#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "platform/layers/MediaClock.h"
#include "scene/RequestVisual.h"
#include "support/TestSupport.h"

using namespace glowmark;
using test::pixelYUp;

namespace {

RequestDisplaySettings withPosition(const char* position) {
  RequestDisplaySettings settings;
  settings.position = QString::fromLatin1(position);
  return settings;
}

QString words(int count) {
  QStringList list;
  for (int i = 0; i < count; ++i) list << QStringLiteral("request");
  return list.join(QLatin1Char(' '));
}

// Is the pixel close to the accent colour #42E8D0 at full opacity?
bool isAccent(const QColor& c) {
  return test::nearColor(c, QColor(0x42, 0xE8, 0xD0), 3);
}

}  // namespace

TEST(RequestVisual, PlatePositionAccentBarAndLabels) {
  struct Case {
    const char* position;
    double y;
  };
  for (const Case c :
       {Case{"Top", 770}, Case{"Centre", 400}, Case{"Lower third", 55}, Case{"", 55}, Case{"top", 55}}) {
    const RequestVisual visual(QStringLiteral("SONG REQUEST"), QStringLiteral("Play it again"),
                               QStringLiteral("Jamie"), withPosition(c.position));
    EXPECT_EQ(visual.rect(), QRectF(70, c.y, 1780, 265)) << c.position;
    EXPECT_EQ(visual.textRect(), QRectF(102, c.y + 65, 1680, 145)) << c.position;
    const QImage& plate = visual.plate();
    ASSERT_EQ(plate.size(), QSize(1920, 1080));
    const int y = static_cast<int>(c.y);
    const QColor inside = pixelYUp(plate, 1500, y + 130);
    EXPECT_NEAR(inside.alpha(), 0.93 * 255, 1.5) << c.position;
    EXPECT_LT(inside.red(), 10);
    EXPECT_EQ(pixelYUp(plate, 1500, y + 268).alpha(), 0) << c.position;  // above the plate
    EXPECT_EQ(pixelYUp(plate, 1500, y - 3).alpha(), 0) << c.position;    // below it
    EXPECT_EQ(pixelYUp(plate, 60, y + 130).alpha(), 0) << c.position;
    // The accent bar runs the plate's full height at its left edge, square corners included.
    EXPECT_TRUE(isAccent(pixelYUp(plate, 74, y + 130))) << c.position;
    EXPECT_TRUE(isAccent(pixelYUp(plate, 71, y + 1))) << c.position;
    EXPECT_TRUE(isAccent(pixelYUp(plate, 71, y + 263))) << c.position;
    EXPECT_FALSE(isAccent(pixelYUp(plate, 80, y + 130))) << c.position;

    // The heading is in the accent colour near the plate's top; the byline is white near its bottom.
    int accentInHeading = 0, whiteInByline = 0, accentInByline = 0;
    for (int yy = y + 218; yy < y + 253; ++yy) {
      for (int x = 102; x < 400; ++x) {
        accentInHeading += isAccent(pixelYUp(plate, x, yy));
      }
    }
    for (int yy = y + 18; yy < y + 56; ++yy) {
      for (int x = 102; x < 400; ++x) {
        const QColor p = pixelYUp(plate, x, yy);
        whiteInByline += p.red() > 180 && p.green() > 180 && p.blue() > 180;
        accentInByline += isAccent(p);
      }
    }
    EXPECT_GT(accentInHeading, 30) << c.position;
    EXPECT_GT(whiteInByline, 30) << c.position;
    EXPECT_EQ(accentInByline, 0) << c.position;
  }
}

TEST(RequestVisual, FittedMessageShrinksInTwoPixelSteps) {
  RequestDisplaySettings settings;
  const QString longMessage = words(60);
  struct Case {
    double size;
    const QString message;
    double expected;
  };
  for (const Case& c :
       {Case{64, longMessage, 28}, Case{63, longMessage, 27}, Case{64, QStringLiteral("Hi"), 64},
        Case{10, QStringLiteral("Hi"), 28}, Case{400, QStringLiteral("Hi"), 100}}) {
    settings.size = c.size;
    EXPECT_DOUBLE_EQ(RequestVisual::messageFont(c.message, settings).pointSizeF(), c.expected) << c.size;
  }
  // A message that fits at a middle size stops there: two lines of 64 are too high, so it shrinks a little.
  settings.size = 64;
  const double middle = RequestVisual::messageFont(words(25), settings).pointSizeF();
  EXPECT_LT(middle, 64);
  EXPECT_GT(middle, 28);
  EXPECT_EQ(std::fmod(64 - middle, 2), 0);

  // A marquee never shrinks.
  settings.motion = QStringLiteral("Marquee");
  EXPECT_DOUBLE_EQ(RequestVisual::messageFont(longMessage, settings).pointSizeF(), 64);

  // A font that is not installed gives the semibold interface face at the same size.
  settings = RequestDisplaySettings{.font = QStringLiteral("No Such Font 123"), .size = 50};
  const QFont fallback = RequestVisual::messageFont(QStringLiteral("Hi"), settings);
  EXPECT_EQ(fallback.weight(), QFont::DemiBold);
  EXPECT_DOUBLE_EQ(fallback.pointSizeF(), 50);
  settings.font = QStringLiteral("Inter");
  EXPECT_EQ(RequestVisual::messageFont(QStringLiteral("Hi"), settings).family(), QStringLiteral("Inter"));
  EXPECT_EQ(RequestVisual::messageFont(QStringLiteral("Hi"), settings).weight(), QFont::Normal);
}

TEST(RequestVisual, TextImageWidths) {
  RequestDisplaySettings fitted;
  RequestDisplaySettings marquee{.motion = QStringLiteral("Marquee")};
  RequestDisplaySettings lowercase{.motion = QStringLiteral("marquee")};
  const RequestVisual a(QStringLiteral("H"), words(40), QStringLiteral("B"), fitted);
  EXPECT_FALSE(a.marquee());
  EXPECT_EQ(a.text().size(), QSize(1680, 145));
  EXPECT_FALSE(RequestVisual(QStringLiteral("H"), words(40), QStringLiteral("B"), lowercase).marquee());
  const RequestVisual shortMarquee(QStringLiteral("H"), QStringLiteral("Hi"), QStringLiteral("B"), marquee);
  EXPECT_TRUE(shortMarquee.marquee());
  EXPECT_EQ(shortMarquee.text().width(), 1680);
  const RequestVisual medium(QStringLiteral("H"), words(40), QStringLiteral("B"), marquee);
  EXPECT_GT(medium.text().width(), 3000);
  EXPECT_LT(medium.text().width(), 30000);
  const RequestVisual huge(QStringLiteral("H"), words(2000), QStringLiteral("B"), marquee);
  EXPECT_EQ(huge.text().width(), 30000);
  EXPECT_EQ(huge.text().height(), 145);
  EXPECT_EQ(huge.speed(), 130);
  EXPECT_DOUBLE_EQ(huge.period(), 30150);
  EXPECT_NE(a.id(), huge.id());
  const double now = platform::currentMediaTime();
  EXPECT_LE(huge.started(), now);
  EXPECT_GT(huge.started(), now - 60);
}

TEST(RequestVisual, PictureAtATime) {
  RequestDisplaySettings settings{.motion = QStringLiteral("Marquee")};
  const RequestVisual visual(QStringLiteral("SHOUT-OUT"), QStringLiteral("IIII"), QStringLiteral("Lena"),
                             settings);
  const double t0 = visual.started();
  const QImage start = visual.image(t0);
  ASSERT_EQ(start.size(), QSize(1920, 1080));
  EXPECT_EQ(visual.image(t0 - 10), start);  // before the start: offset 0

  // One second later the message has moved 130 pixels left inside its window.
  const QImage later = visual.image(t0 + 1);
  const QRectF window = visual.textRect();
  int compared = 0, equal = 0;
  for (int yUp = static_cast<int>(window.y()); yUp < window.y() + window.height(); yUp += 3) {
    for (int x = static_cast<int>(window.x()); x + 130 < window.x() + window.width(); x += 5) {
      ++compared;
      equal += later.pixel(x, 1079 - yUp) == start.pixel(x + 130, 1079 - yUp);
    }
  }
  EXPECT_EQ(equal, compared);
  // Outside the window the picture is the plate.
  EXPECT_EQ(later.pixel(90, 1079 - 150), visual.plate().pixel(90, 1079 - 150));
  EXPECT_EQ(later.pixel(1820, 1079 - 150), visual.plate().pixel(1820, 1079 - 150));

  // The message starts at the window's left edge, and the second copy follows one period on.
  auto whiteIn = [&](const QImage& image, int from, int to) {
    int count = 0;
    for (int x = from; x < to; ++x)
      for (int yUp = static_cast<int>(window.y()); yUp < window.y() + window.height(); ++yUp)
        count += qRed(image.pixel(x, 1079 - yUp)) > 200;
    return count;
  };
  const int left = static_cast<int>(window.x());
  EXPECT_GT(whiteIn(start, left, left + 60), 50);
  EXPECT_EQ(whiteIn(start, left + 300, left + 1680), 0);
  // At an offset of 1000 the second copy starts 830 pixels into the window (1830 − 1000).
  const QImage wrapped = visual.image(t0 + 1000.0 / 130);
  EXPECT_GT(whiteIn(wrapped, left + 830, left + 890), 50);
  EXPECT_EQ(whiteIn(wrapped, left, left + 820), 0);

  // A fitted message does not move.
  const RequestVisual still(QStringLiteral("H"), QStringLiteral("IIII"), QStringLiteral("B"),
                            RequestDisplaySettings{});
  EXPECT_EQ(still.image(still.started() + 7.3), still.image(still.started()));
  EXPECT_GT(whiteIn(still.image(0), left, left + 60), 50);
}

// The live layer tree shows what the recorded picture shows at the same instant.
TEST(RequestVisual, LayerTreeMatchesThePictureAtATime) {
  for (const char* motion : {"Marquee", "Still"}) {
    const RequestVisual visual(QStringLiteral("SONG REQUEST"), QStringLiteral("Play something loud"),
                               QStringLiteral("from Lena"),
                               RequestDisplaySettings{.motion = QString::fromLatin1(motion)});
    const auto tree = visual.layer();
    ASSERT_TRUE(tree);
    for (const double after : {0.0, 0.5, 3.25, 40.0}) {
      const double t = visual.started() + after;
      QImage drawn(1920, 1080, QImage::Format_ARGB32_Premultiplied);
      drawn.fill(Qt::transparent);
      {
        QPainter painter(&drawn);
        platform::renderLayerTree(*tree, painter, t);
      }
      const QImage expected = visual.image(t).convertToFormat(QImage::Format_ARGB32_Premultiplied);
      int differing = 0;
      for (int y = 0; y < 1080; y += 2)
        for (int x = 0; x < 1920; x += 2)
          differing += !test::nearColor(drawn.pixelColor(x, y), expected.pixelColor(x, y), 3);
      // The marquee may land a sub-pixel apart; allow a thin seam of glyph edges, nothing more.
      EXPECT_LT(differing, 1500) << motion << " at +" << after;
    }
  }
}
