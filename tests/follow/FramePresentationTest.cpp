// Pictures shown for the moment they are seen: a moving deck's picture is aimed at where the deck
// will be when the audience sees it, judged on the player's own clock as ever; how long pictures
// take to be seen, averaged and reported; and the audience canvas handed the programme opaque at
// the size it paints it.

#include <gtest/gtest.h>

#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "FollowControllerRig.h"
#include "follow/PresentationLatency.h"
#include "follow/ProgrammeFitting.h"
#include "follow/SeratoDeckEngine.h"
#include "follow/SeratoFollowRules.h"
#include "output/OutputView.h"

using namespace glowmark;
using glowmark::test::FakeClock;
using glowmark::test::FakeMovieLoader;
using glowmark::test::FollowControllerRig;
using glowmark::test::seratoDeck;
using glowmark::test::seratoSnapshot;
using glowmark::test::spinUntil;

namespace {

SeratoFollowCalibration ratesZeroOneTwo() {
  SeratoFollowCalibration profile = follow_rules::localTestProfile();
  profile.qualifiedRates = {0, 1, 2};
  return profile;
}

TEST(FrameAiming, AMovingDecksPictureIsTheOneForWhereTheDeckIsWhenSeen) {
  const struct {
    const char* name;
    double rate;
    double lead;
    double drift;          // the player's time ahead of the deck's
    double displayOffset;  // what the player claims about the frame's time
    double aimAhead;
    bool accepted;
  } cases[] = {
      {"no lead: the player's time", 1, 0, 0, 0, 0, true},
      {"rate 1", 1, 0.06, 0, 0, 0.06, true},
      {"rate 2 aims twice as far", 2, 0.05, 0, 0, 0.10, true},
      {"no further than the limit", 2, 0.1, 0, 0, SeratoDeckEngine::kAimLimit, true},
      {"a player behind its deck catches up", 1, 0.04, -0.05, 0, 0.09, true},
      {"a player ahead of its deck is taken at its time", 1, 0.04, 0.06, 0, 0, true},
      {"a paused deck is not aimed", 0, 0.06, 0, 0, 0, true},
      {"judged on the player's clock", 2, 0.1, 0, 0.06, SeratoDeckEngine::kAimLimit, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    auto loader = std::make_shared<FakeMovieLoader>(clock);
    SeratoDeckEngine engine(loader, clock.function());
    const QUrl movie = QUrl::fromLocalFile(QStringLiteral("/media/deck.mp4"));
    const SeratoDeckState deck{
        .index = 0, .videoPath = movie.toLocalFile(), .position = 2, .velocity = c.rate};
    const double receipt = clock.now();
    engine.apply(deck, movie, receipt, ratesZeroOneTwo());
    auto player = loader->succeed();
    ASSERT_TRUE(player);
    while (!player->seeks.empty()) player->finishSeek();
    player->setTime(player->currentTime() + c.drift);
    player->displayOffset = c.displayOffset;
    engine.setPresentationLead(c.lead);

    clock.advance(0.01);
    const double p = player->currentTime();
    engine.copyFrame();
    EXPECT_NEAR(engine.aimAhead(), c.aimAhead, 1e-9);
    if (c.accepted) {
      // The fake player's frames start every 1/25 s.
      EXPECT_NEAR(engine.frameItemSeconds(), std::floor((p + c.aimAhead) * 25 + 1e-9) / 25 + c.displayOffset,
                  1e-9);
      EXPECT_FALSE(engine.frame().isNull());
    } else {
      EXPECT_TRUE(std::isnan(engine.frameItemSeconds()));
      EXPECT_EQ(engine.status(), "Waiting for correctly timed video frame");
    }
  }
}

TEST(PresentationLatency, AveragesTheLastSecondOfPicturesFromTheirTickToTheirPaint) {
  QObject canvas, other;
  PresentationLatency latency;
  EXPECT_FALSE(latency.pickToPaint());
  latency.painted(&canvas, 10);
  EXPECT_FALSE(latency.pickToPaint()) << "a paint before any picture times nothing";

  latency.handedOver(&canvas, 1, 10.0, 10.01);
  latency.handedOver(&canvas, 1, 10.2, 10.21);  // the same picture again: it keeps its tick
  latency.painted(&canvas, 10.04);
  latency.painted(&canvas, 10.05);  // a second paint of it times nothing more
  ASSERT_TRUE(latency.pickToPaint());
  EXPECT_NEAR(*latency.pickToPaint(), 0.04, 1e-9);
  EXPECT_NEAR(*latency.pickToHandOver(), 0.01, 1e-9);

  latency.handedOver(&canvas, 2, 11.0, 11.0);
  latency.painted(&other, 11.01);  // another canvas's paint does not count for this one
  latency.painted(&canvas, 11.02);
  EXPECT_NEAR(*latency.pickToPaint(), 0.03, 1e-9);

  latency.handedOver(&canvas, 3, 12.0, 12.0);
  latency.painted(&canvas, 12.0 + PresentationLatency::kLongest + 0.01);
  EXPECT_EQ(latency.pictures(), 2u) << "a picture that waited longer is not counted";

  latency.handedOver(&canvas, 4, 13.0, 13.0);
  latency.forget(&canvas);
  latency.painted(&canvas, 13.01);
  EXPECT_EQ(latency.pictures(), 2u) << "a canvas forgotten meanwhile";

  for (int i = 0; i < int(PresentationLatency::kWindow); ++i) {
    latency.handedOver(&canvas, 100 + i, 20.0 + i, 20.0 + i);
    latency.painted(&canvas, 20.0 + i + 0.1);
  }
  EXPECT_EQ(latency.pictures(), PresentationLatency::kWindow);
  EXPECT_NEAR(*latency.pickToPaint(), 0.1, 1e-9) << "older pictures have left the average";
}

// A playing deck on a granted movie, shown on an audience canvas.
struct PlayingDeck : FollowControllerRig {
  explicit PlayingDeck(
      FollowControllerRig::Options options = {.calibration = follow_rules::localTestProfile()})
      : FollowControllerRig(options) {
    movie = grantedMovie("deck.mp4");
  }
  SeratoSnapshot playing(double at, SeratoMixState mix = SeratoMixState{0, 1, 1}) const {
    return seratoSnapshot(seratoDeck(0, movie, at, 1), seratoDeck(1, std::nullopt), mix);
  }
  QString movie;
};

TEST(PresentationLatency, TheAudienceCanvasesPaintsAimTheDecksAndShowInTheReport) {
  PlayingDeck rig;
  OutputView audience, monitor;
  rig.controller->registerView(&audience, true, std::nullopt);
  rig.controller->registerView(&monitor, false, SeratoPreviewFeed::programme);
  // The deck's positions as the clock runs, so that its player and its position agree.
  const double origin = rig.clock.now();
  const auto tick = [&] { rig.next(rig.playing(2 + rig.clock.now() + 1.0 / 30 - origin)); };
  rig.accept(rig.playing(2));
  rig.settle();
  tick();
  ASSERT_FALSE(audience.backdropImage().isNull());
  EXPECT_EQ(rig.controller->presentationLead(), 0) << "nothing seen yet";

  rig.clock.advance(0.02);
  Q_EMIT monitor.painted();  // a monitor is no audience
  EXPECT_FALSE(rig.controller->presentationLatency().pickToPaint());
  Q_EMIT audience.painted();
  ASSERT_TRUE(rig.controller->presentationLatency().pickToPaint());
  EXPECT_NEAR(*rig.controller->presentationLatency().pickToPaint(), 0.02, 1e-9);
  EXPECT_NEAR(*rig.controller->presentationLatency().pickToHandOver(), 0, 1e-9);
  // Until the middle of the tick the picture stays on screen for.
  const double lead = 0.02 + SeratoFollowController::kTickSeconds / 2;
  EXPECT_NEAR(rig.controller->presentationLead(), lead, 1e-9);

  tick();
  EXPECT_NEAR(rig.controller->deck(0).presentationLead(), lead, 1e-9);
  EXPECT_NEAR(rig.controller->deck(0).aimAhead(), lead, 1e-6) << "rate 1: as far in movie time";

  // Among the controller's pairs, before the deck engine's own.
  const QString line = rig.controller->researchDiagnostics(0, rig.clock.now());
  EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral(
      " receipt-gap-max=\\S+ tick-to-composed=0\\.000 tick-to-painted=0\\.020 aim-ahead=0\\.037 "
      "status="))))
      << line.toStdString();
  const QString report = rig.controller->playbackReport();
  EXPECT_TRUE(report.contains(QRegularExpression(
      QStringLiteral("\\nProgramme compositions: [0-9]+; .*; pending: 0; tick-to-composed-seconds: 0\\.0; "
                     "tick-to-painted-seconds: 0\\.0[12][0-9]*\\n"))))
      << report.toStdString();
  EXPECT_TRUE(SeratoPlaybackMeasurement::sample(report, true)) << "the measurement still reads it";

  // Registered again for another purpose, the canvas's paints no longer count.
  rig.controller->registerView(&audience, false, SeratoPreviewFeed::programme);
  tick();
  rig.clock.advance(0.2);
  Q_EMIT audience.painted();
  EXPECT_NEAR(*rig.controller->presentationLatency().pickToPaint(), 0.02, 1e-9);
}

TEST(FramePresentation, AnAudienceCanvasLargerThanTheProgrammeGetsItOpaqueAtItsOwnSize) {
  for (const bool asynchronous : {false, true}) {
    SCOPED_TRACE(asynchronous ? "asynchronous" : "synchronous");
    PlayingDeck rig({.asynchronous = asynchronous, .calibration = follow_rules::localTestProfile()});
    OutputView audience(QRect(0, 0, 1920, 1080)), monitor(QRect(0, 0, 640, 360));
    audience.show();
    ASSERT_EQ(audience.programmePixelSize(), QSize(1920, 1080));
    rig.controller->registerView(&audience, true, std::nullopt);
    rig.controller->registerView(&monitor, false, SeratoPreviewFeed::programme);
    const auto composed = [&] { return rig.controller->publishedCompositions(); };
    // Halfway: a picture that has to be drawn.
    const SeratoMixState half{0.5, 1, 1};
    rig.accept(rig.playing(2, half));
    rig.settle();
    rig.next(rig.playing(2 + 1.0 / 30, half));
    ASSERT_TRUE(spinUntil([&] { return composed() > 0; }));

    const QImage& programme = rig.controller->programmeImage();
    const QImage& presented = rig.controller->presentedImage();
    EXPECT_EQ(programme.size(), QSize(1280, 720));
    EXPECT_EQ(programme.format(), QImage::Format_RGB32) << "opaque: the canvas copies it as it is";
    ASSERT_EQ(presented.size(), QSize(1920, 1080));
    EXPECT_EQ(presented.format(), QImage::Format_RGB32);
    EXPECT_EQ(presented.pixelColor(960, 540), programme.pixelColor(640, 360));
    EXPECT_EQ(audience.backdropImage().cacheKey(), presented.cacheKey());
    EXPECT_EQ(monitor.backdropImage().cacheKey(), programme.cacheKey())
        << "other canvases scale it themselves";
    EXPECT_EQ(rig.controller->recordedPicture(audience.backdropImage()).cacheKey(), programme.cacheKey())
        << "a recording is made from the programme itself";

    // A hidden audience canvas paints nothing: the next picture is the programme's own.
    audience.hide();
    const int before = composed();
    rig.next(rig.playing(2 + 3.0 / 30, half));
    ASSERT_TRUE(spinUntil([&] { return composed() > before; }));
    EXPECT_TRUE(rig.controller->presentedImage().isNull());
    EXPECT_EQ(audience.backdropImage().cacheKey(), rig.controller->programmeImage().cacheKey());
  }
}

// The decks' players decode at the size their pictures are composed at: the audience canvas's
// while it shows the programme larger than the programme picture, the programme's own once it
// is hidden or paints it no larger.
TEST(FramePresentation, TheDecksDecodeAtTheSizeTheProgrammeIsComposedAt) {
  PlayingDeck rig;
  OutputView audience(QRect(0, 0, 1920, 1080));
  audience.show();
  rig.controller->registerView(&audience, true, std::nullopt);
  const double origin = rig.clock.now();
  const auto tick = [&] { rig.next(rig.playing(2 + rig.clock.now() + 1.0 / 30 - origin)); };
  rig.accept(rig.playing(2));
  rig.settle();
  ASSERT_EQ(rig.loader->players.size(), 1u);
  const auto& player = *rig.loader->players[0];
  tick();
  EXPECT_EQ(player.maximumFrameSize, QSize(1920, 1080));
  EXPECT_EQ(rig.controller->deck(0).pictureSize(), QSize(1920, 1080));

  const struct {
    const char* name;
    std::function<void()> change;
    QSize decodedAt;
  } cases[] = {
      {"hidden", [&] { audience.hide(); }, QSize(1280, 720)},
      {"shown again", [&] { audience.show(); }, QSize(1920, 1080)},
      {"painting it smaller", [&] { audience.resize(960, 540); }, QSize(1280, 720)},
      {"larger again", [&] { audience.resize(1600, 900); }, QSize(1600, 900)},
      {"no longer an audience canvas",
       [&] { rig.controller->registerView(&audience, false, SeratoPreviewFeed::programme); },
       QSize(1280, 720)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    tick();
    EXPECT_EQ(player.maximumFrameSize, c.decodedAt);
  }
}

// The audience's picture is what a smooth scale of the programme gives, drawn into memory that
// is used again once nobody holds the last picture.
TEST(FramePresentation, TheProgrammeIsMagnifiedAsASmoothScaleWouldIntoRecycledPictures) {
  QImage programme(64, 36, QImage::Format_RGB32);
  for (int y = 0; y < programme.height(); ++y)
    for (int x = 0; x < programme.width(); ++x)
      programme.setPixel(x, y, qRgb(x * 4, y * 7, (x / 8 + y / 6) % 2 ? 255 : 0));
  PictureRecycler recycler;
  for (const QSize size : {QSize(96, 54), QSize(128, 72), QSize(65, 37), QSize(64, 36)}) {
    SCOPED_TRACE(size.width());
    const QImage mine = presentedProgramme(programme, size, recycler);
    ASSERT_EQ(mine.size(), size);
    EXPECT_EQ(mine.format(), QImage::Format_RGB32);
    QImage smooth(size, QImage::Format_RGB32);
    QPainter painter(&smooth);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), programme);
    painter.end();
    int worst = 0;
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) {
        const QRgb a = mine.pixel(x, y), b = smooth.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b)), 255 - qAlpha(a)});
      }
    EXPECT_LE(worst, 3) << "rounding apart";
  }

  const uchar* first = presentedProgramme(programme, QSize(96, 54), recycler).constBits();
  const QImage held = presentedProgramme(programme, QSize(96, 54), recycler);
  EXPECT_EQ(held.constBits(), first) << "the first picture was let go";
  EXPECT_NE(presentedProgramme(programme, QSize(96, 54), recycler).constBits(), held.constBits())
      << "a picture still held is never drawn into";
}

}  // namespace
