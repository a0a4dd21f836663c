/*
 * Builds small images with known pixels, passes them through the renderer's compose, composeMix
 * and mixPosition, and compares the answers with hand-worked colours or with a plain
 * double-precision model of the same effect. Solid colours show the weights, seeded noise shows
 * errors at single pixels, and pictures that carry their column or line number in a colour channel
 * show where each pixel came from. Picture generators and pixelAt count scan lines from the top
 * while pixelYUpAt counts from the bottom, so an expected line number depends on which of them
 * reads it. The kernel tests run twice, under a vector-width switch that their fixture sets before
 * each run and turns back on afterwards.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "scene/DeckTransitionEffect.h"
#include "scene/DeckTransitionPixels.h"
#include "scene/DeckTransitionRenderer.h"

using namespace glowmark;
using Effect = DeckTransitionEffect;
namespace renderer = glowmark::DeckTransitionRenderer;

namespace {

using Pixel = quint32;

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so a NaN result has to be checked with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Packs the values as given, without masking or premultiplying: each must lie in 0…255, and no
// colour may exceed the alpha in a premultiplied picture. The cast comes before the shift because
// 255 << 24 does not fit a signed 32-bit int. For example, argb(128, 100, 20, 60) is 0x8064143c.
constexpr Pixel argb(int a, int r, int g, int b) {
  return (static_cast<Pixel>(a) << 24) | (static_cast<Pixel>(r) << 16) | (static_cast<Pixel>(g) << 8) |
         static_cast<Pixel>(b);
}
constexpr Pixel kBlack = argb(255, 0, 0, 0);
constexpr Pixel kWhite = argb(255, 255, 255, 255);
constexpr Pixel kRed = argb(255, 255, 0, 0);
constexpr Pixel kBlue = argb(255, 0, 0, 255);

// The channels come back as int so that near can subtract them and get a negative difference
// instead of an unsigned wraparound.
int alphaOf(Pixel p) {
  return static_cast<int>(p >> 24);
}
int redOf(Pixel p) {
  return static_cast<int>((p >> 16) & 0xff);
}
int greenOf(Pixel p) {
  return static_cast<int>((p >> 8) & 0xff);
}
int blueOf(Pixel p) {
  return static_cast<int>(p & 0xff);
}

// A premultiplied picture whose pixels come from `colour(x, scanLine)`.
QImage picture(int w, int h, const std::function<Pixel(int, int)>& colour) {
  // The constructor leaves the pixels uninitialised, so the loops below have to write every one of
  // them.
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<Pixel*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = colour(x, y);
  }
  return image;
}

// The colour is stored unchanged, so a translucent one must be passed already premultiplied.
QImage solid(int w, int h, Pixel colour) {
  return picture(w, h, [colour](int, int) { return colour; });
}

// Valid premultiplied noise: every colour channel at most alpha.
QImage noise(int w, int h, unsigned seed, bool opaque) {
  // The standard fixes the sequence of mt19937, and the plain modulo below avoids the
  // library-specific distributions, so a seed gives the same picture everywhere.
  std::mt19937 random(seed);
  return picture(w, h, [&](int, int) {
    const int a = opaque ? 255 : static_cast<int>(random() % 256);
    // Adding 1 makes the alpha itself reachable and avoids a modulo by zero: at alpha 0 the only
    // possible value is 0.
    const auto channel = [&] { return static_cast<int>(random() % (a + 1)); };
    // Separate declarators draw red, green and blue in a fixed order. Calls placed directly in the
    // argument list of argb could be evaluated in any order.
    const int r = channel(), g = channel(), b = channel();
    return argb(a, r, g, b);
  });
}

// The stored premultiplied pixel at (x, scan line).
Pixel pixelAt(const QImage& image, int x, int scanLine) {
  // Reads the raw 32-bit word without conversion or bounds check, so the image must have a 32-bit
  // format and contain the position. constScanLine does not detach a shared image, which the tests
  // on shared storage rely on.
  return reinterpret_cast<const Pixel*>(image.constScanLine(scanLine))[x];
}

// The stored pixel at (x, y) in the y-up plane of the output.
Pixel pixelYUpAt(const QImage& image, int x, int yUp) {
  return pixelAt(image, x, image.height() - 1 - yUp);
}

::testing::AssertionResult near(Pixel actual, Pixel expected, int tolerance = 1) {
  // Judges by the largest difference in a single channel: with tolerance 1 all four channels may
  // be off by one, but none by two. The packed words cannot be subtracted instead, since one step
  // of red alone changes them by 65536.
  const int d =
      std::max({std::abs(alphaOf(actual) - alphaOf(expected)), std::abs(redOf(actual) - redOf(expected)),
                std::abs(greenOf(actual) - greenOf(expected)), std::abs(blueOf(actual) - blueOf(expected))});
  if (d <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << QString::number(actual, 16).toStdString() << " is not within "
                                       << tolerance << " of " << QString::number(expected, 16).toStdString();
}

// Every pixel of the image equals `expected`.
::testing::AssertionResult everywhere(const QImage& image, Pixel expected, int tolerance = 0) {
  // Stops at the first differing pixel and reports its position with y counted from the top. An
  // image without pixels passes, so a size that matters needs its own check.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (!near(pixelAt(image, x, y), expected, tolerance))
        return ::testing::AssertionFailure()
               << "at " << x << "," << y << ": " << near(pixelAt(image, x, y), expected, tolerance).message();
    }
  }
  return ::testing::AssertionSuccess();
}

const QRect kSmall(0, 0, 24, 10);

}  // namespace

// The expected values follow from two weights, (1 − cross) · left and cross · right. Their sum is
// the level and the right weight's share of the sum is the position. A sum of zero has no
// position, since the share would be 0 / 0.
TEST(DeckTransitionMix, PositionWeighsTheCrossfaderByTheChannelLevels) {
  struct Case {
    double cross, left, right;
    std::optional<double> progress;
    double level;
  };
  // For cross 0.25 with levels 1 and 0.5 the weights are 0.75 and 0.125, so the level is 0.875 and
  // the position 0.125 / 0.875, about 0.143.
  const Case cases[] = {
      {0.5, 0.0, 0.0, std::nullopt, 0.0},
      {0.5, 1.0, 0.0, 0.0, 0.5},
      {0.3, 1.0, 1.0, 0.3, 1.0},
      {0.8, 1.0, 1.0, 0.8, 1.0},
      {0.25, 1.0, 0.5, 0.125 / 0.875, 0.875},
      {1.0, 1.0, 0.0, std::nullopt, 0.0},
      {0.5, 1e-6, 1e-6, std::nullopt, 1e-6},  // at the floor there is no position
  };
  for (const Case& c : cases) {
    const auto mix = renderer::mixPosition(c.cross, c.left, c.right);
    EXPECT_DOUBLE_EQ(mix.level, c.level) << c.cross << " " << c.left << " " << c.right;
    // This has to be an ASSERT: were only one side empty, the comparison below would dereference
    // an empty optional.
    ASSERT_EQ(mix.progress.has_value(), c.progress.has_value()) << c.cross << " " << c.left << " " << c.right;
    if (c.progress) {
      EXPECT_DOUBLE_EQ(*mix.progress, *c.progress);
    }
  }
  const auto undefined = renderer::mixPosition(kNaN, 1.0, 1.0);
  EXPECT_FALSE(undefined.progress.has_value());
  EXPECT_TRUE(std::isnan(undefined.level));
}

TEST(DeckTransitionRendering, ComposeAnswersOnePictureAtTheEndsAndForNonFiniteCross) {
  // The seeds differ so that answering the wrong picture shows up, and the noise is translucent so
  // that a change to the alpha shows up too.
  const QImage left = noise(kSmall.width(), kSmall.height(), 1, false);
  const QImage right = noise(kSmall.width(), kSmall.height(), 2, false);
  for (Effect effect : allDeckTransitionEffects) {
    // Plus infinity belongs here and not with 1.5: a crossfader value that is not finite counts as
    // the left end, whatever its sign.
    for (double cross : {0.0, -0.0, -0.5, -kInf, kInf, kNaN})
      EXPECT_EQ(renderer::compose(left, right, cross, effect, kSmall), left)
          << rawValue(effect).toStdString() << cross;
    for (double cross : {1.0, 1.5})
      EXPECT_EQ(renderer::compose(left, right, cross, effect, kSmall), right)
          << rawValue(effect).toStdString() << cross;
  }
  // The same holds when the picture has to be copied out into another format.
  const QImage rgb = left.convertToFormat(QImage::Format_RGB888);
  // The infinite cross selects the left picture. The expectation is converted from rgb and not
  // taken from left, because RGB888 has no alpha to give back.
  const QImage answered = renderer::compose(rgb, right, kInf, Effect::zoom, kSmall);
  EXPECT_EQ(answered.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(answered, rgb.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  // An opaque picture that is the whole result comes back as it is too, without a copy.
  const QImage opaque = left.convertToFormat(QImage::Format_RGB32);
  // Equal cache keys mean shared pixel data. Comparing the images with == would also accept a
  // copy.
  EXPECT_EQ(renderer::compose(opaque, right, 0, Effect::zoom, kSmall).cacheKey(), opaque.cacheKey());
  EXPECT_EQ(renderer::composeMix(opaque, right, 0, 1, 1, Effect::dissolve, kSmall).cacheKey(),
            opaque.cacheKey());
  EXPECT_NE(renderer::composeMix(opaque, right, 0, 0.5, 1, Effect::dissolve, kSmall).cacheKey(),
            opaque.cacheKey())
      << "a dimmed picture is drawn";
}

TEST(DeckTransitionRendering, BothChannelsDownGiveBlack) {
  // Translucent pictures tell opaque black apart from dimmed pictures.
  const QImage left = solid(kSmall.width(), kSmall.height(), argb(128, 100, 20, 60));
  const QImage right = solid(kSmall.width(), kSmall.height(), kWhite);
  for (Effect effect : allDeckTransitionEffects) {
    // Dissolve is checked separately below. Its alpha there is 0.5 · 128 + 0.5 · 255 = 191.5,
    // hence 192 with a tolerance of 1.
    if (effect == Effect::dissolve) continue;
    for (double cross : {0.0, 0.5, 1.0})
      EXPECT_TRUE(everywhere(renderer::composeMix(left, right, cross, 0.0, 0.0, effect, kSmall), kBlack))
          << rawValue(effect).toStdString() << cross;
  }
  // Dissolve dims each picture to black but keeps its alpha, then mixes by the crossfader.
  EXPECT_TRUE(everywhere(renderer::composeMix(left, right, 0.5, 0.0, 0.0, Effect::dissolve, kSmall),
                         argb(192, 0, 0, 0), 1));
}

TEST(DeckTransitionRendering, DissolveDimsEachDeckWhileOtherEffectsDimTheMix) {
  // Dissolve gives 127.5 + 63.75 = 191.25. For the dip the weights are 0.5 and 0.25, so the level
  // is 0.75 and the position 1/3. At that position 1 − 2/3 of the left picture remains, 85 of 255,
  // and the level takes it down to 63.75.
  const QImage white = solid(kSmall.width(), kSmall.height(), kWhite);
  // Dissolve: 0.5 · white · 1 + 0.5 · white · 0.5, mixed by the crossfader itself.
  EXPECT_TRUE(everywhere(renderer::composeMix(white, white, 0.5, 1.0, 0.5, Effect::dissolve, kSmall),
                         argb(255, 191, 191, 191), 1));
  // Dip to black runs at the mix position 1/3 and is dimmed by the level 0.75.
  EXPECT_TRUE(everywhere(renderer::composeMix(white, white, 0.5, 1.0, 0.5, Effect::dipBlack, kSmall),
                         argb(255, 64, 64, 64), 1));
  // A wipe at the mix position 0.5, dimmed by the level 0.5.
  const QImage red = solid(kSmall.width(), kSmall.height(), kRed);
  const QImage blue = solid(kSmall.width(), kSmall.height(), kBlue);
  // Both weights are 0.25, so position and level are both 0.5. The first and last columns lie well
  // outside the soft edge at column 12 and hold one picture each, at 127.5 of 255.
  const QImage wiped = renderer::composeMix(red, blue, 0.5, 0.5, 0.5, Effect::wipeLeft, kSmall);
  EXPECT_TRUE(near(pixelYUpAt(wiped, 0, 0), argb(255, 0, 0, 128)));
  EXPECT_TRUE(near(pixelYUpAt(wiped, kSmall.width() - 1, 0), argb(255, 128, 0, 0)));
}

TEST(DeckTransitionRendering, DimmingScalesColourKeepsAlphaAndSaturatesWhenBrightening) {
  const QImage translucent = solid(kSmall.width(), kSmall.height(), argb(200, 100, 50, 200));
  // With the crossfader at 0 only the left level can show; the right level stays at 1 to prove
  // that it has no influence.
  const auto dimmed = [&](double level) {
    return renderer::composeMix(translucent, translucent, 0.0, level, 1.0, Effect::dissolve, kSmall);
  };
  EXPECT_TRUE(everywhere(dimmed(0.5), argb(200, 50, 25, 100), 1));
  // Above 1 the colour brightens until it meets the alpha (an unpremultiplied 1).
  EXPECT_TRUE(everywhere(dimmed(2.0), argb(200, 200, 100, 200), 1));
  // All three colour channels are above zero, so an infinite level takes each of them up to the
  // alpha, 200.
  EXPECT_TRUE(everywhere(dimmed(kInf), argb(200, 200, 200, 200)));
  // A level that is NaN acts like 0: the colour goes to black and the alpha stays.
  EXPECT_TRUE(everywhere(dimmed(kNaN), argb(200, 0, 0, 0)));
  // The mix level of the other effects brightens the same way.
  EXPECT_TRUE(
      everywhere(renderer::composeMix(translucent, translucent, 0.0, 2.0, 2.0, Effect::wipeRight, kSmall),
                 argb(200, 200, 100, 200), 1));
}

// The weights are 1 − cross and cross, so at 0.25 red keeps 191.25 of 255 and blue gets 63.75.
// With both levels at 1, composeMix has to give the same fade as compose.
TEST(DeckTransitionRendering, DissolveIsALinearCrossFadeOfAnyInputFormat) {
  const QImage red = solid(kSmall.width(), kSmall.height(), kRed).convertToFormat(QImage::Format_RGB888);
  const QImage blue = solid(kSmall.width(), kSmall.height(), kBlue).convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(
      everywhere(renderer::compose(red, blue, 0.25, Effect::dissolve, kSmall), argb(255, 191, 0, 64), 1));
  EXPECT_TRUE(everywhere(renderer::composeMix(red, blue, 0.75, 1.0, 1.0, Effect::dissolve, kSmall),
                         argb(255, 64, 0, 191), 1));
}

// The kernels come in a 128-bit and (with AVX2) a 256-bit build; the exact
// checks run against both, whatever the machine picks by itself.
class DeckTransitionKernels : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { deck_pixels::allowWideVectors(GetParam()); }
  // The switch outlives a single test. Without this reset, tests that follow a narrow run would
  // stay on the narrow kernels. GoogleTest also calls TearDown after a failed ASSERT.
  void TearDown() override { deck_pixels::allowWideVectors(true); }
};

// The name generator ends the test names in wide and narrow instead of the indices 0 and 1.
INSTANTIATE_TEST_SUITE_P(Widths, DeckTransitionKernels, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "wide" : "narrow"; });

// A 256-bit register holds 8 of these pixels and a 128-bit one holds 4, so 13 columns leave 5 or 1
// over.
TEST_P(DeckTransitionKernels, DissolveAndDipsMatchTheirFormulasOnEveryPixel) {
  // Odd widths run the vector paths' remainders as well.
  const QRect bounds(0, 0, 13, 3);
  const QImage left = noise(13, 3, 7, false);
  const QImage right = noise(13, 3, 8, false);
  // Colour and alpha have separate weights because channel levels dim the colour but not the
  // alpha. At cross 0.3 with levels 0.6 and 0.9, the colours are weighted 0.42 and 0.27 while the
  // alphas keep 0.7 and 0.3.
  const auto mixed = [](Pixel a, Pixel b, double wa, double wb, double alphaA, double alphaB) {
    const auto channel = [](int x, int y, double fx, double fy) {
      return static_cast<int>(std::lround(std::clamp(x * fx + y * fy, 0.0, 255.0)));
    };
    return argb(channel(alphaOf(a), alphaOf(b), alphaA, alphaB), channel(redOf(a), redOf(b), wa, wb),
                channel(greenOf(a), greenOf(b), wa, wb), channel(blueOf(a), blueOf(b), wa, wb));
  };
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 13; ++x) {
      const Pixel a = pixelAt(left, x, y);
      const Pixel b = pixelAt(right, x, y);
      // Every probe reads one pixel of a complete new render, four renders for each of the 39
      // pixels, which is affordable only because the bounds are tiny.
      const auto probe = [&](const QImage& image) { return pixelAt(image, x, y); };
      EXPECT_TRUE(near(probe(renderer::compose(left, right, 0.3, Effect::dissolve, bounds)),
                       mixed(a, b, 0.7, 0.3, 0.7, 0.3), 2));
      EXPECT_TRUE(near(probe(renderer::composeMix(left, right, 0.3, 0.6, 0.9, Effect::dissolve, bounds)),
                       mixed(a, b, 0.7 * 0.6, 0.3 * 0.9, 0.7, 0.3), 2));
      // At 0.2 the dip keeps 1 − 2 · 0.2 = 0.6 of the left colour. The alpha weight stays 1, since
      // this dip darkens the picture without making it more or less opaque.
      EXPECT_TRUE(near(probe(renderer::compose(left, right, 0.2, Effect::dipBlack, bounds)),
                       mixed(a, b, 0.6, 0.0, 1.0, 0.0), 2));
      const Pixel white = kWhite;
      // In the second half white still weighs 2 · (1 − 0.7) = 0.6 and the right picture 0.4. Here
      // the alpha is mixed as well, because white brings its own full alpha.
      EXPECT_TRUE(near(probe(renderer::compose(left, right, 0.7, Effect::dipWhite, bounds)),
                       mixed(white, b, 0.6, 0.4, 0.6, 0.4), 2));
    }
  }
}

TEST_P(DeckTransitionKernels, AMixOverBlackIsTheMixWithEveryPixelMadeOpaque) {
  // Translucent pictures smaller than the odd-width bounds leave transparent margins to cover too.
  const QRect bounds(0, 0, 13, 5);
  const QImage left = noise(11, 4, 21, false);
  const QImage right = noise(12, 5, 22, false);
  struct Mix {
    double cross, leftLevel, rightLevel;
  };
  // The cases take in a dimmed picture at the left end, a brightened one at the right end, a level
  // above 1 in mid-fade and both channels down.
  const Mix mixes[] = {{0.5, 1, 1}, {0.3, 0.6, 0.9}, {0.0, 0.5, 1}, {1.0, 1, 2}, {0.4, 2, 1}, {0.5, 0, 0}};
  for (Effect effect : allDeckTransitionEffects) {
    for (const Mix& m : mixes) {
      const QImage plain =
          renderer::composeMix(left, right, m.cross, m.leftLevel, m.rightLevel, effect, bounds);
      // The null image offers no frame to recycle and is passed only to reach the last argument,
      // which asks for the mix over black.
      const QImage opaque = renderer::composeMix(left, right, m.cross, m.leftLevel, m.rightLevel, effect,
                                                 bounds, QImage(), true);
      SCOPED_TRACE(rawValue(effect).toStdString() + " at " + std::to_string(m.cross) + ", " +
                   std::to_string(m.leftLevel) + ", " + std::to_string(m.rightLevel));
      // Format and size are asserted first because pixelAt relies on a 32-bit layout and does not
      // check its position.
      ASSERT_EQ(opaque.format(), QImage::Format_RGB32);
      ASSERT_EQ(opaque.size(), bounds.size());
      // Over black a premultiplied colour stays exactly as it is, since black adds nothing to it.
      // Only the alpha byte may differ, so the comparison needs no tolerance, and the stored top
      // byte must really be 0xff.
      for (int y = 0; y < bounds.height(); ++y)
        for (int x = 0; x < bounds.width(); ++x)
          ASSERT_EQ(pixelAt(opaque, x, y), pixelAt(plain, x, y) | 0xff000000u) << x << "," << y;
    }
  }
  // A picture that is the whole mix as it is comes back untouched, without a copy.
  const QImage whole = noise(13, 5, 23, true).convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(renderer::composeMix(whole, right, 0, 1, 1, Effect::dissolve, bounds, QImage(), true).cacheKey(),
            whole.cacheKey());
  EXPECT_EQ(renderer::composeMix(left, whole, 1, 1, 1, Effect::zoom, bounds, QImage(), true).cacheKey(),
            whole.cacheKey());
}

TEST(DeckTransitionRendering, DipsPassThroughBlackOrWhiteHalfway) {
  const QImage red = solid(kSmall.width(), kSmall.height(), kRed);
  const QImage blue = solid(kSmall.width(), kSmall.height(), kBlue);
  const auto dip = [&](Effect effect, double cross, double white = 1.0) {
    return renderer::compose(red, blue, cross, effect, kSmall, white);
  };
  // The left picture's share falls as 1 − 2p up to the middle and the right one's then rises as 2p
  // − 1. At 0.25 and 0.75 half a picture is left, 127.5 of 255, and the white dip fills the other
  // half with white.
  EXPECT_TRUE(everywhere(dip(Effect::dipBlack, 0.5), kBlack));
  EXPECT_TRUE(everywhere(dip(Effect::dipBlack, 0.25), argb(255, 128, 0, 0), 1));
  EXPECT_TRUE(everywhere(dip(Effect::dipBlack, 0.75), argb(255, 0, 0, 128), 1));
  EXPECT_TRUE(everywhere(dip(Effect::dipWhite, 0.5), kWhite));
  EXPECT_TRUE(everywhere(dip(Effect::dipWhite, 0.25), argb(255, 255, 128, 128), 1));
  EXPECT_TRUE(everywhere(dip(Effect::dipWhite, 0.75), argb(255, 128, 128, 255), 1));
  // The white level is clamped to 0…1.
  EXPECT_TRUE(everywhere(dip(Effect::dipWhite, 0.5, 0.5), argb(255, 128, 128, 128), 1));
  EXPECT_TRUE(everywhere(dip(Effect::dipWhite, 0.5, 3.0), kWhite));
  // A white level of −1 becomes 0, which turns the middle of the white dip black.
  EXPECT_TRUE(everywhere(dip(Effect::dipWhite, 0.5, -1.0), kBlack));
}

TEST(DeckTransitionRendering, WipeFeatherIsTwoAndAHalfPercentButAtLeastOnePixel) {
  const auto wipe = [](int width) {
    const QRect bounds(0, 0, width, 2);
    return renderer::compose(solid(width, 2, kBlack), solid(width, 2, kWhite), 0.5, Effect::wipeLeft, bounds);
  };
  // Black and white pictures mix to greys, so one channel is enough to read the share of the right
  // picture.
  const auto grey = [](const QImage& image, int x) { return redOf(pixelYUpAt(image, x, 0)); };
  // 1280 wide: the edge at 640 with a feather of 32 either side.
  const QImage wide = wipe(1280);
  // White falls in a straight line from column position 672 − 64 = 608 down to 672, sampled at
  // pixel centres. Column 608 has 63.5 / 64 of it, about 253, column 640 has 31.5 / 64, about
  // 125.5, and column 671 has 0.5 / 64, about 2.
  EXPECT_EQ(grey(wide, 607), 255);
  EXPECT_GT(grey(wide, 608), 250);
  EXPECT_LT(grey(wide, 608), 255);
  EXPECT_NEAR(grey(wide, 640), 126, 1);
  EXPECT_GT(grey(wide, 671), 0);
  EXPECT_LT(grey(wide, 671), 5);
  EXPECT_EQ(grey(wide, 672), 0);
  // 20 wide: 2.5 % would be half a pixel; the feather stays 1.
  const QImage narrow = wipe(20);
  EXPECT_EQ(grey(narrow, 8), 255);
  // The ramp runs from 9 to 11. The centre of column 9 is at 9.5, giving 1.5 / 2 · 255 = 191.25,
  // and column 10 gives 0.5 / 2 · 255 = 63.75.
  EXPECT_NEAR(grey(narrow, 9), 191, 1);
  EXPECT_NEAR(grey(narrow, 10), 64, 1);
  EXPECT_EQ(grey(narrow, 11), 0);
}

TEST(DeckTransitionRendering, WipesGrowTheRightPictureFromTheirSide) {
  const QRect bounds(0, 0, 100, 4);
  const QImage left = solid(100, 4, kRed);
  const QImage right = solid(100, 4, kBlue);
  for (double p : {0.25, 0.75}) {
    // The feather here is 2.5 pixels. Columns edge − 4 and edge + 3 have their centres 3.5 pixels
    // from the edge, just clear of it on either side, so exact colours can be expected.
    const int edge = static_cast<int>(100 * p);
    const QImage fromLeft = renderer::compose(left, right, p, Effect::wipeLeft, bounds);
    EXPECT_EQ(pixelYUpAt(fromLeft, 0, 0), kBlue);
    EXPECT_EQ(pixelYUpAt(fromLeft, edge - 4, 3), kBlue);
    EXPECT_EQ(pixelYUpAt(fromLeft, edge + 3, 3), kRed);
    EXPECT_EQ(pixelYUpAt(fromLeft, 99, 0), kRed);
    // Growing from the right, the edge lies at 100 − edge and the two colours swap sides.
    const QImage fromRight = renderer::compose(left, right, p, Effect::wipeRight, bounds);
    EXPECT_EQ(pixelYUpAt(fromRight, 99, 0), kBlue);
    EXPECT_EQ(pixelYUpAt(fromRight, 100 - edge + 3, 3), kBlue);
    EXPECT_EQ(pixelYUpAt(fromRight, 100 - edge - 4, 3), kRed);
    EXPECT_EQ(pixelYUpAt(fromRight, 0, 0), kRed);
  }
}

TEST(DeckTransitionRendering, PushLeftSlidesBothPicturesToTheLeft) {
  // Columns are written into the colour: the left picture in red, the right one in green.
  const QRect bounds(0, 0, 100, 4);
  const QImage left = picture(100, 4, [](int x, int) { return argb(255, x, 0, 0); });
  // The constant blue marks the right picture, so its column 0 cannot be mistaken for black or for
  // column 0 of the left picture.
  const QImage right = picture(100, 4, [](int x, int) { return argb(255, 0, x, 255); });
  // A quarter of 100 columns is a shift of 25. Output column x shows left column x + 25 up to x =
  // 74, then right column x − 75. A whole-pixel shift needs no blending, hence the exact
  // comparisons.
  const QImage pushed = renderer::compose(left, right, 0.25, Effect::pushLeft, bounds);
  EXPECT_EQ(pixelAt(pushed, 0, 0), argb(255, 25, 0, 0));
  EXPECT_EQ(pixelAt(pushed, 74, 2), argb(255, 99, 0, 0));
  EXPECT_EQ(pixelAt(pushed, 75, 1), argb(255, 0, 0, 255));
  EXPECT_EQ(pixelAt(pushed, 99, 3), argb(255, 0, 24, 255));
}

TEST(DeckTransitionRendering, PushUpLiftsTheOldPictureAndRaisesTheNewOneFromBelow) {
  // Scan lines (top down) are written into the colour.
  const QRect bounds(0, 0, 4, 60);
  const QImage left = picture(4, 60, [](int, int line) { return argb(255, line, 0, 0); });
  const QImage right = picture(4, 60, [](int, int line) { return argb(255, 0, line, 255); });
  const QImage pushed = renderer::compose(left, right, 0.25, Effect::pushUp, bounds);
  EXPECT_EQ(pixelAt(pushed, 0, 0), argb(255, 15, 0, 0));    // top of the screen: the old picture's line 15
  EXPECT_EQ(pixelAt(pushed, 1, 44), argb(255, 59, 0, 0));   // its bottom line
  EXPECT_EQ(pixelAt(pushed, 2, 45), argb(255, 0, 0, 255));  // the new picture's top line just below
  EXPECT_EQ(pixelAt(pushed, 3, 59), argb(255, 0, 14, 255));
}

TEST(DeckTransitionRendering, PushesGoOverOpaqueBlack) {
  const QRect bounds(0, 0, 40, 20);
  const QImage translucent = solid(40, 20, argb(128, 100, 0, 50));
  const QImage smaller = solid(10, 5, kWhite);
  const QImage pushed = renderer::compose(translucent, smaller, 0.5, Effect::pushLeft, bounds);
  EXPECT_EQ(pixelYUpAt(pushed, 0, 10), argb(255, 100, 0, 50));  // the left picture, made opaque over black
  EXPECT_EQ(pixelYUpAt(pushed, 20, 0), kWhite);                 // the small right picture, moved to x = 20
  EXPECT_EQ(pixelYUpAt(pushed, 30, 0), kBlack);                 // nothing but the black underneath
  // Column 25 is within the small picture's 20 to 29, but that picture is only 5 lines high and
  // sits at the bottom.
  EXPECT_EQ(pixelYUpAt(pushed, 25, 10), kBlack);
  // Where a translucent right picture overlaps the left one, it is composited over it.
  const QImage wideWhite = solid(80, 20, kWhite);
  const QImage wideTranslucent = solid(80, 20, argb(128, 64, 0, 0));
  // The left picture is 80 wide, so after moving by 20 it still covers the whole bounds. At column
  // 30 the translucent red leaves 127/255 of the white beneath: 64 + 127 = 191 in red and 127 in
  // green and blue.
  const QImage overlapping = renderer::compose(wideWhite, wideTranslucent, 0.5, Effect::pushLeft, bounds);
  EXPECT_TRUE(near(pixelYUpAt(overlapping, 30, 0), argb(255, 191, 127, 127)));
  EXPECT_EQ(pixelYUpAt(overlapping, 10, 0), kWhite);
}

TEST(DeckTransitionRendering, ZoomScalesAboutTheCentreAndCrops) {
  // Horizontal: the column (red) seen through a 1.06 magnification on both sides at 0.5.
  const QRect wide(0, 0, 256, 6);
  const QImage columns = picture(256, 6, [](int x, int) { return argb(255, x, 0, 0); });
  // At 0.5 both pictures are magnified by 1.06, so fading a picture with itself shows that single
  // magnification.
  const QImage zoomedX = renderer::compose(columns, columns, 0.5, Effect::zoom, wide);
  for (int x : {0, 60, 128, 200, 255}) {
    // Maps the output pixel's centre back into the source about the middle, 128. Column 0 gives
    // −127.5 / 1.06 + 127.5, about 7.2, so roughly seven columns are cropped on each side.
    const double expected = (x + 0.5 - 128.0) / 1.06 + 128.0 - 0.5;
    EXPECT_NEAR(redOf(pixelAt(zoomedX, x, 3)), expected, 1.0) << x;
    EXPECT_EQ(alphaOf(pixelAt(zoomedX, x, 3)), 255);
  }
  // Vertical, in the y-up plane: symmetric about the centre.
  const QRect tall(0, 0, 6, 256);
  const QImage lines = picture(6, 256, [](int, int line) { return argb(255, 0, line, 0); });
  const QImage zoomedY = renderer::compose(lines, lines, 0.5, Effect::zoom, tall);
  for (int line : {0, 100, 255}) {
    const double expected = (line + 0.5 - 128.0) / 1.06 + 128.0 - 0.5;
    EXPECT_NEAR(greenOf(pixelAt(zoomedY, 2, line)), expected, 1.0) << line;
  }
  // And a dissolve of the two.
  const QImage mixed =
      renderer::compose(solid(30, 20, kRed), solid(30, 20, kBlue), 0.5, Effect::zoom, QRect(0, 0, 30, 20));
  EXPECT_TRUE(everywhere(mixed, argb(255, 128, 0, 128), 1));
}

TEST_P(DeckTransitionKernels, ZoomMatchesABilinearSampler) {
  const int w = 301, h = 37;
  const QRect bounds(0, 0, w, h);
  const QImage left = noise(w, h, 11, false);
  const QImage right = noise(w, h, 12, false);
  const double p = 0.3;
  // Bilinear sampling at the output pixel centres, transparent outside the picture.
  const auto sample = [&](const QImage& image, double scale, int x, int yUp, int channel) {
    // With p = 0.3 the left scale is 1.036, and output column 0 maps to −150 / 1.036 + 150, about
    // 5.21. The sample then takes 79 % of column 5 and 21 % of column 6.
    const double sx = (x + 0.5 - w / 2.0) / scale + w / 2.0 - 0.5;
    const double sy = (yUp + 0.5 - h / 2.0) / scale + h / 2.0 - 0.5;
    const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
    const double fx = sx - x0, fy = sy - y0;
    const auto tap = [&](int tx, int ty) -> double {
      if (tx < 0 || ty < 0 || tx >= w || ty >= h) return 0.0;
      return (pixelYUpAt(image, tx, ty) >> (8 * channel)) & 0xff;
    };
    return (tap(x0, y0) * (1 - fx) + tap(x0 + 1, y0) * fx) * (1 - fy) +
           (tap(x0, y0 + 1) * (1 - fx) + tap(x0 + 1, y0 + 1) * fx) * fy;
  };
  const QImage zoomed = renderer::compose(left, right, p, Effect::zoom, bounds);
  // Collects the largest deviation, so a failure gives one number instead of up to 44548 separate
  // messages.
  int worst = 0;
  for (int yUp = 0; yUp < h; ++yUp) {
    for (int x = 0; x < w; ++x) {
      for (int channel = 0; channel < 4; ++channel) {
        // The left picture grows from 1 to 1.12 while the right one shrinks from 1.12 to 1. At 0.3
        // the scales are 1.036 and 1.084.
        const double expected = sample(left, 1.0 + 0.12 * p, x, yUp, channel) * (1 - p) +
                                sample(right, 1.12 - 0.12 * p, x, yUp, channel) * p;
        const int actual = static_cast<int>((pixelYUpAt(zoomed, x, yUp) >> (8 * channel)) & 0xff);
        // Rounding up keeps the limit strict: a deviation of 2.1 counts as 3 and fails.
        worst = std::max(worst, static_cast<int>(std::ceil(std::abs(actual - expected))));
      }
    }
  }
  EXPECT_LE(worst, 2);
}

TEST(DeckTransitionRendering, PicturesOfOtherSizesSitAtTheBottomLeftAndAreCut) {
  const QRect bounds(0, 0, 100, 60);
  // Smaller: transparent outside it.
  const QImage small = picture(40, 20, [](int x, int line) { return argb(255, x, line, 0); });
  // Although the crossfader is at the left end, the picture cannot be handed back as it is,
  // because the answer must have the size of the bounds.
  const QImage alone = renderer::compose(small, solid(100, 60, kBlue), 0.0, Effect::wipeLeft, bounds);
  EXPECT_EQ(pixelYUpAt(alone, 0, 0), argb(255, 0, 19, 0));
  EXPECT_EQ(pixelYUpAt(alone, 39, 19), argb(255, 39, 0, 0));
  EXPECT_EQ(pixelYUpAt(alone, 40, 0), 0u);
  EXPECT_EQ(pixelYUpAt(alone, 0, 20), 0u);
  const QImage dissolved =
      renderer::compose(solid(40, 20, kRed), solid(100, 60, kBlue), 0.5, Effect::dissolve, bounds);
  EXPECT_TRUE(near(pixelYUpAt(dissolved, 10, 10), argb(255, 128, 0, 128)));
  // Outside the small picture only half of the blue one contributes, so its alpha halves along
  // with its colour.
  EXPECT_TRUE(near(pixelYUpAt(dissolved, 50, 50), argb(128, 0, 0, 128)));
  // Larger: cut to the bounds, which see its bottom-left part.
  const QImage large = picture(200, 120, [](int x, int line) { return argb(255, x, line, 0); });
  const QImage cut = renderer::composeMix(large, large, 0.0, 1.0, 1.0, Effect::pushUp, bounds);
  EXPECT_EQ(cut.size(), bounds.size());
  EXPECT_EQ(pixelYUpAt(cut, 0, 0), argb(255, 0, 119, 0));
  EXPECT_EQ(pixelYUpAt(cut, 99, 59), argb(255, 99, 60, 0));
  // Bounds away from the origin look at their own part of the plane.
  const QImage shifted = renderer::compose(large, large, 0.5, Effect::dissolve, QRect(10, 5, 20, 10));
  EXPECT_EQ(shifted.size(), QSize(20, 10));
  EXPECT_TRUE(near(pixelYUpAt(shifted, 0, 0), argb(255, 10, 119 - 5, 0)));
  // Zoom and push larger than the bounds still fill them; pushed, the right picture lies over the left one.
  EXPECT_EQ(alphaOf(pixelYUpAt(renderer::compose(large, large, 0.5, Effect::zoom, bounds), 99, 59)), 255);
  // The shift is half the width of the bounds, 50, not half of the picture's 200. Column 10 shows
  // left column 60. At column 99 the left picture would still reach with its column 149, but the
  // right one covers it with column 49.
  const QImage pushed = renderer::compose(large, large, 0.5, Effect::pushLeft, bounds);
  EXPECT_EQ(pixelYUpAt(pushed, 10, 0), argb(255, 60, 119, 0));
  EXPECT_EQ(pixelYUpAt(pushed, 99, 0), argb(255, 49, 119, 0));
}

TEST(DeckTransitionRendering, EmptyOrNullInputsNeverFail) {
  const QImage white = solid(10, 10, kWhite);
  // QRect counts as empty when its width or height is zero or negative.
  for (const QRect& empty : {QRect(0, 0, 0, 10), QRect(0, 0, 10, 0), QRect(0, 0, -4, 5)}) {
    EXPECT_TRUE(renderer::compose(white, white, 0.5, Effect::zoom, empty).isNull());
    EXPECT_TRUE(renderer::composeMix(white, white, 0.5, 1, 1, Effect::pushUp, empty).isNull());
  }
  // A missing picture is transparent.
  for (Effect effect : allDeckTransitionEffects) {
    const QImage result = renderer::compose(QImage(), QImage(), 0.5, effect, QRect(0, 0, 10, 10));
    ASSERT_EQ(result.size(), QSize(10, 10));
    // The pushes draw over opaque black, and at 0.5 the white dip is all white. Dip to black keeps
    // the alpha of the missing picture, which is 0, so it stays transparent like the others.
    const bool opaque = effect == Effect::pushLeft || effect == Effect::pushUp || effect == Effect::dipWhite;
    EXPECT_EQ(alphaOf(pixelAt(result, 5, 5)), opaque ? 255 : 0) << rawValue(effect).toStdString();
  }
}

TEST(DeckTransitionRendering, RecyclesOnlyAFrameNobodyElseHolds) {
  const QImage red = solid(kSmall.width(), kSmall.height(), kRed);
  const QImage blue = solid(kSmall.width(), kSmall.height(), kBlue);
  QImage frame(kSmall.size(), QImage::Format_ARGB32_Premultiplied);
  // constBits gives the address without detaching, so the pointer can later show whether the same
  // storage was drawn into.
  const uchar* storage = frame.constBits();
  // The move is what permits recycling: a plain copy would leave this variable as a second holder
  // of the pixels.
  frame = renderer::composeMix(red, blue, 0.5, 1, 1, Effect::dissolve, kSmall, std::move(frame));
  EXPECT_EQ(frame.constBits(), storage);
  EXPECT_TRUE(everywhere(frame, argb(255, 128, 0, 128), 1));

  // A frame still shown elsewhere is left alone.
  const QImage shown = frame;
  // The frame is passed as a copy and shown holds the same pixels, so drawing into them would
  // change a picture that is still in use.
  const QImage next = renderer::composeMix(red, blue, 0.5, 1, 1, Effect::dipBlack, kSmall, frame);
  EXPECT_NE(next.constBits(), shown.constBits());
  EXPECT_TRUE(everywhere(shown, argb(255, 128, 0, 128), 1));
  EXPECT_TRUE(everywhere(next, kBlack));

  // A frame of another size or format is not reused, and an input never is.
  EXPECT_EQ(
      renderer::compose(red, blue, 0.5, Effect::zoom, kSmall, 1.0, QImage(3, 3, QImage::Format_RGB32)).size(),
      kSmall.size());
  QImage input = solid(kSmall.width(), kSmall.height(), kWhite);
  // The same image is both the left picture and the offered frame. Drawing into it would overwrite
  // pixels that are still to be read, so it must stay white while the middle of the dip comes out
  // black.
  const QImage result = renderer::compose(input, blue, 0.5, Effect::dipBlack, kSmall, 1.0, input);
  EXPECT_TRUE(everywhere(input, kWhite));
  EXPECT_TRUE(everywhere(result, kBlack));
}
