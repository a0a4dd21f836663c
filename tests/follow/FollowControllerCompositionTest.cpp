// The programme picture: fitting, the mix by crossfader, levels and transitions, renders only
// for a new composition key, the proof of currency of a picture rendered off the main thread,
// and the stills of fallback decks.

#include <gtest/gtest.h>

#include "FollowControllerRig.h"
#include "follow/ProgrammeFitting.h"
#include "follow/SeratoFollowRules.h"
#include "output/OutputView.h"
#include "scene/DeckTransitionRenderer.h"
#include "support/TestSupport.h"

using namespace glowmark;
using glowmark::test::FakeFollowPlayer;
using glowmark::test::FollowControllerRig;
using glowmark::test::nearColor;
using glowmark::test::seratoDeck;
using glowmark::test::seratoSnapshot;
using glowmark::test::spinUntil;
using glowmark::test::SteppedCompositor;

namespace {

QImage solid(QSize size, QColor color) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(color);
  return image;
}

// The colour the fake players give the frame shown at `seconds`.
QColor frameColour(double seconds) {
  return QColor::fromHsv(int(seconds * 100) % 360, 200, 200);
}

// Two paused decks on granted movies, their pictures on screen.
struct TwoDecks : FollowControllerRig {
  explicit TwoDecks(FollowControllerRig::Options options = {.calibration = follow_rules::localTestProfile()})
      : FollowControllerRig(options) {
    left = grantedMovie("left.mp4");
    right = grantedMovie("right.mp4");
  }
  SeratoSnapshot state(SeratoMixState mix, double leftAt = 1, double rightAt = 2) const {
    return seratoSnapshot(seratoDeck(0, left, leftAt, 0), seratoDeck(1, right, rightAt, 0), mix);
  }
  // Accepts, lets the loads and seeks finish and accepts again, so that both pictures are there.
  void start(SeratoMixState mix) {
    accept(state(mix));
    settle();
    next(state(mix));
  }
  QString left, right;
};

TEST(FollowComposition, PicturesAreFittedIntoTheProgrammeOverBlack) {
  const QImage wide = fittedFollowPicture(solid(QSize(1920, 800), Qt::red));
  ASSERT_EQ(wide.size(), QSize(1280, 720));
  EXPECT_EQ(wide.pixelColor(640, 360), QColor(Qt::red));
  EXPECT_EQ(wide.pixelColor(640, 60), QColor(Qt::black)) << "bars above and below 533 rows";
  EXPECT_EQ(wide.pixelColor(640, 660), QColor(Qt::black));
  EXPECT_EQ(wide.pixelColor(640, 100), QColor(Qt::red));
  const QImage still = fittedFollowPicture(solid(QSize(640, 480), Qt::green), kFollowDeckStillSize);
  ASSERT_EQ(still.size(), QSize(480, 270));
  EXPECT_EQ(still.pixelColor(10, 135), QColor(Qt::black)) << "bars at the sides";
  EXPECT_EQ(still.pixelColor(240, 135), QColor(Qt::green));
  const QImage empty = fittedFollowPicture(QImage());
  EXPECT_EQ(empty.size(), QSize(1280, 720));
  EXPECT_EQ(empty.pixelColor(100, 100), QColor(Qt::black));
  const QImage exact = solid(QSize(1280, 720), Qt::blue);
  EXPECT_EQ(fittedFollowPicture(exact).cacheKey(), exact.cacheKey()) << "no copy";
}

// The crossfader moves the programme from deck 1's picture to deck 2's; the same composition
// is rendered once, a change of any part of its key renders it again.
TEST(FollowComposition, TheCrossfaderMixesTheDecksAndOnlyANewKeyRenders) {
  TwoDecks rig;
  SeratoFollowController& c = *rig.controller;
  rig.start({0, 1, 1});
  ASSERT_TRUE(c.frameReady());
  EXPECT_TRUE(nearColor(c.programmeImage().pixelColor(640, 360), frameColour(1)));
  const int published = c.publishedCompositions();
  rig.next(rig.state({0, 1, 1}));
  EXPECT_EQ(c.publishedCompositions(), published) << "same key";

  rig.next(rig.state({1, 1, 1}));
  EXPECT_EQ(c.publishedCompositions(), published + 1);
  EXPECT_TRUE(nearColor(c.programmeImage().pixelColor(640, 360), frameColour(2)));
  rig.next(rig.state({1, 1, 0.5}));
  EXPECT_EQ(c.publishedCompositions(), published + 2) << "a level";
  rig.next(rig.state({1, 1, 0.5}, 1.5));
  rig.settle();
  rig.next(rig.state({1, 1, 0.5}, 1.5));
  EXPECT_GE(c.publishedCompositions(), published + 3) << "a deck's new picture";

  // Halfway the dissolve mixes both decks' current pictures into a new programme picture: deck
  // 0 stays where it is, so that neither deck is seeking and both have their frame.
  const int beforeHalf = c.publishedCompositions();
  rig.next(rig.state({0.5, 1, 1}, 1.5));
  EXPECT_EQ(c.publishedCompositions(), beforeHalf + 1);
  const QImage left = c.deck(0).frame(), right = c.deck(1).frame();
  ASSERT_FALSE(left.isNull() || right.isNull()) << "both decks show a picture";
  const QColor a = left.pixelColor(0, 0), b = right.pixelColor(0, 0);
  // The frames on screen at 1.5 s (on the fake movies' 25 fps grid, the one of 1.48 s) and 2 s.
  ASSERT_TRUE(nearColor(a, frameColour(1.48)) && nearColor(b, frameColour(2)))
      << a.name().toStdString() << " and " << b.name().toStdString();
  const QColor half = c.programmeImage().pixelColor(640, 360);
  EXPECT_TRUE(nearColor(
      half, QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2), 4))
      << half.name().toStdString() << " between " << a.name().toStdString() << " and "
      << b.name().toStdString();
  EXPECT_FALSE(nearColor(half, a, 12) || nearColor(half, b, 12)) << "neither deck alone";
}

// Each favourite takes its turn at the next fade; the effect changes only with the fader at
// an end, and a mix without weight keeps the effect in force.
TEST(FollowComposition, TransitionsChangeOnlyAtTheEndsOfTheFader) {
  TwoDecks rig;
  SeratoFollowController& c = *rig.controller;
  c.configureTransitions(
      DeckTransitionSettings{.effect = DeckTransitionEffect::dissolve,
                             .rotate = true,
                             .favorites = {DeckTransitionEffect::wipeLeft, DeckTransitionEffect::pushUp,
                                           DeckTransitionEffect::dipWhite}});
  rig.start({0, 1, 1});
  std::vector<DeckTransitionEffect> seen;
  for (double cross : {0.0, 0.3, 0.7, 1.0, 0.6, 0.2, 0.0, 0.5, 1.0}) {
    rig.next(rig.state({cross, 1, 1}));
    if (seen.empty() || seen.back() != c.activeTransition()) seen.push_back(c.activeTransition());
    EXPECT_TRUE(c.frameReady());
  }
  EXPECT_GE(seen.size(), 3u) << "every fade gets the next favourite";
  for (DeckTransitionEffect effect : seen)
    EXPECT_TRUE(effect == DeckTransitionEffect::wipeLeft || effect == DeckTransitionEffect::pushUp ||
                effect == DeckTransitionEffect::dipWhite);

  // No weight at all (the left deck alone, at level 0): the mix has no position, the effect stays.
  const DeckTransitionEffect before = c.activeTransition();
  rig.next(rig.state({0, 0, 1}));
  EXPECT_EQ(c.activeTransition(), before);
  EXPECT_EQ(c.programmeImage().pixelColor(640, 360), QColor(Qt::black));

  // Every effect composes a programme picture.
  for (DeckTransitionEffect effect : allDeckTransitionEffects) {
    c.configureTransitions(DeckTransitionSettings{.effect = effect});
    rig.next(rig.state({0, 1, 1}));
    rig.next(rig.state({0.5, 1, 1}));
    EXPECT_EQ(c.activeTransition(), effect) << rawValue(effect).toStdString();
    EXPECT_EQ(c.programmeImage().size(), QSize(1280, 720));
  }
}

// A picture rendered off the main thread is shown only while what it was made from still
// holds: the same key asked for, or taken at most 0.15 s ago.
TEST(FollowComposition, AnAsynchronousPictureIsPublishedOnlyWhileItsProofHolds) {
  SteppedCompositor stepped;
  TwoDecks rig(FollowControllerRig::Options{.asynchronous = true,
                                            .calibration = follow_rules::localTestProfile(),
                                            .compositor = stepped.compositor});
  SeratoFollowController& c = *rig.controller;
  OutputView audience;
  c.registerView(&audience, true, std::nullopt);
  rig.start({0, 1, 1});
  EXPECT_FALSE(c.frameReady()) << "submitted, not yet rendered";
  EXPECT_TRUE(audience.backdropImage().isNull());

  // Rendered 0.2 s later; the same key is still wanted, so it is shown.
  rig.clock.advance(0.2);
  stepped.passes.release();
  ASSERT_TRUE(spinUntil([&] { return c.publishedCompositions() == 1; }));
  EXPECT_TRUE(c.frameReady());
  EXPECT_EQ(audience.backdropImage().cacheKey(), c.programmeImage().cacheKey());
  EXPECT_TRUE(nearColor(audience.backdropImage().pixelColor(640, 360), frameColour(1)));

  // The fader moves on while a picture is on its way: the late one is dropped.
  rig.next(rig.state({1, 1, 1}));
  // The worker has taken it (else the next would replace it while it waits).
  ASSERT_TRUE(spinUntil([&] {
    const auto now = stepped.compositor->statistics();
    return now.running && now.pending == 0;
  }));
  rig.next(rig.state({0.5, 1, 1}));  // waits behind the first
  rig.clock.advance(0.2);
  stepped.passes.release();
  ASSERT_TRUE(spinUntil([&] { return c.rejectedCompositions() == 1; }));
  EXPECT_TRUE(nearColor(audience.backdropImage().pixelColor(640, 360), frameColour(1)))
      << "the old picture stays";
  stepped.passes.release();
  ASSERT_TRUE(spinUntil([&] { return c.publishedCompositions() == 2; }));
  EXPECT_FALSE(nearColor(audience.backdropImage().pixelColor(640, 360), frameColour(1)));

  // A receipt over 0.5 s old: no show, and a view registered now gets no programme picture.
  rig.clock.advance(0.51);
  EXPECT_FALSE(c.canShow());
  OutputView late;
  c.registerView(&late, true, std::nullopt);
  EXPECT_TRUE(late.backdropImage().isNull());
  EXPECT_FALSE(audience.backdropImage().isNull()) << "the audience keeps its last picture";
}

// A paused deck that is moved is composed and handed to the audience as soon as its seek lands,
// not at the next tick; a seek that lands after the deck's state went stale composes nothing.
TEST(FollowComposition, APausedDeckMovedIsComposedWhenItsSeekLands) {
  for (const bool asynchronous : {false, true}) {
    SCOPED_TRACE(asynchronous ? "asynchronous" : "synchronous");
    TwoDecks rig({.asynchronous = asynchronous, .calibration = follow_rules::localTestProfile()});
    SeratoFollowController& c = *rig.controller;
    OutputView audience;
    c.registerView(&audience, true, std::nullopt);
    const auto published = [&] { return c.publishedCompositions(); };
    rig.start({0, 1, 1});
    ASSERT_TRUE(spinUntil([&] { return c.frameReady(); }));
    ASSERT_EQ(rig.loader->players.size(), 2u);
    auto& left = *rig.loader->players[0];
    const int before = published();

    rig.next(rig.state({0, 1, 1}, 3));
    ASSERT_EQ(left.seeks.size(), 1u);
    EXPECT_FALSE(c.frameReady()) << "the deck is on its way";
    rig.clock.advance(0.01);
    left.finishSeek();
    ASSERT_TRUE(spinUntil([&] { return published() == before + 1; })) << "composed on landing, no tick";
    EXPECT_TRUE(c.frameReady());
    EXPECT_TRUE(nearColor(c.programmeImage().pixelColor(640, 360), frameColour(3)));
    EXPECT_EQ(audience.backdropImage().cacheKey(), c.programmeImage().cacheKey());
    rig.next(rig.state({0, 1, 1}, 3));
    QCoreApplication::processEvents();
    EXPECT_EQ(published(), before + 1) << "the next tick has nothing new to compose";

    rig.next(rig.state({0, 1, 1}, 5));
    ASSERT_EQ(left.seeks.size(), 1u);
    rig.clock.advance(0.51);
    left.finishSeek();
    QCoreApplication::processEvents();
    EXPECT_EQ(published(), before + 1);
    EXPECT_EQ(c.deck(0).status(), "Transport stale");
    EXPECT_TRUE(nearColor(audience.backdropImage().pixelColor(640, 360), frameColour(3)))
        << "the audience keeps the last picture";
  }
}

// A deck whose picture changes faster than the ticks come (25 fps at rate 2) is composed again
// halfway to the next tick, from the same snapshot, with the frame for that later moment; when that
// frame is still the tick's, nothing is rendered. A deck at rate 1 or paused asks for no
// composition between ticks, and a snapshot gone stale by then composes nothing.
TEST(FollowComposition, ADeckFasterThanTheTicksIsComposedAgainHalfwayToTheNext) {
  struct Case {
    const char* name;
    double rate;
    double late;  // how much later than asked the composition between ticks comes
    bool asks;
  };
  const Case cases[] = {
      {"rate 2", 2, 0, true},
      {"rate 1", 1, 0, false},
      {"paused", 0, 0, false},
      {"rate 2, stale by then", 2, 0.51, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FollowControllerRig rig({.offlineFixture = false, .withSource = true, .asynchronous = false});
    SeratoFollowController& controller = *rig.controller;
    const QString movie = rig.grantedMovie("deck.mp4");
    OutputView audience;
    controller.registerView(&audience, true, std::nullopt);
    // The deck's positions as the clock runs, so that its player and its position agree.
    const double origin = rig.clock.now();
    const auto at = [&](double t) {
      return seratoSnapshot(seratoDeck(0, movie, 2 + c.rate * (t - origin), c.rate),
                            seratoDeck(1, std::nullopt), {0, 1, 1});
    };
    const double tick = SeratoFollowController::kTickSeconds;
    const auto poll = [&](double step) { rig.poll(at(rig.clock.now() + step), step); };
    rig.source.snapshot = at(origin);
    controller.startAutomaticFollowing(true);
    for (int i = 0; i < 40 && !controller.canShow(); ++i) {
      rig.settle();
      rig.betweenTicks.clear();
      poll(tick);
    }
    ASSERT_TRUE(controller.canShow()) << controller.status().toStdString();
    ASSERT_EQ(rig.loader->players.size(), 1u);
    const FakeFollowPlayer& player = *rig.loader->players[0];

    int composedBetween = 0;
    double sinceLast = tick;
    for (int i = 0; i < 6; ++i) {
      rig.betweenTicks.clear();
      poll(sinceLast);
      if (!c.asks) {
        EXPECT_TRUE(rig.betweenTicks.empty());
        continue;
      }
      ASSERT_EQ(rig.betweenTicks.size(), 1u);
      EXPECT_NEAR(rig.betweenTicks[0].first, tick / 2, 1e-9) << "halfway to the next tick";
      const int published = controller.publishedCompositions();
      const double tickFrame = controller.deck(0).frameItemSeconds();
      const qint64 shown = audience.backdropImage().cacheKey();
      rig.clock.advance(tick / 2 + c.late);
      const double later = std::floor(player.currentTime() * 25 + 1e-9) / 25;
      rig.betweenTicks[0].second();
      if (c.late > 0) {
        EXPECT_EQ(controller.publishedCompositions(), published);
        EXPECT_EQ(audience.backdropImage().cacheKey(), shown) << "the audience keeps its picture";
        break;
      }
      EXPECT_NEAR(controller.deck(0).frameItemSeconds(), later, 1e-9) << "aimed at the later moment";
      if (later != tickFrame) {
        ++composedBetween;
        EXPECT_EQ(controller.publishedCompositions(), published + 1);
        EXPECT_EQ(audience.backdropImage().cacheKey(), controller.programmeImage().cacheKey());
        EXPECT_TRUE(nearColor(controller.programmeImage().pixelColor(640, 360), frameColour(later)));
      } else {
        EXPECT_EQ(controller.publishedCompositions(), published) << "the same composition renders nothing";
      }
      sinceLast = tick / 2;
    }
    if (c.asks && c.late == 0) EXPECT_GE(composedBetween, 3);
  }
}

TEST(FollowComposition, ADeckThatChangesItsFileMeanwhileInvalidatesThePicture) {
  SteppedCompositor stepped;
  TwoDecks rig(FollowControllerRig::Options{.asynchronous = true,
                                            .calibration = follow_rules::localTestProfile(),
                                            .compositor = stepped.compositor});
  SeratoFollowController& c = *rig.controller;
  rig.start({0.5, 1, 1});
  const QString other = rig.grantedMovie("other.mp4");
  rig.next(seratoSnapshot(seratoDeck(0, other, 1, 0), seratoDeck(1, rig.right, 2, 0), {0.5, 1, 1}));
  stepped.passes.release(4);
  ASSERT_TRUE(spinUntil([&] { return c.rejectedCompositions() >= 1; }));
  EXPECT_EQ(c.publishedCompositions(), 0);
  EXPECT_TRUE(c.programmeImage().isNull());
}

// Decks on the fallback loop show one shared 480×270 still on their monitors.
TEST(FollowComposition, FallbackDecksShareOneStill) {
  FollowControllerRig rig(FollowControllerRig::Options{.calibration = follow_rules::localTestProfile()});
  SeratoFollowController& c = *rig.controller;
  c.setFallbackVideo(QUrl::fromLocalFile(rig.file("loop.mov")));
  OutputView deck1, deck2;
  c.registerView(&deck1, false, SeratoPreviewFeed::deck1);
  c.registerView(&deck2, false, SeratoPreviewFeed::deck2);
  const auto state = seratoSnapshot(seratoDeck(0, std::nullopt, 1, 0, "/m/a.mp3"),
                                    seratoDeck(1, std::nullopt, 9, 0, "/m/b.mp3"), {0.5, 1, 1});
  rig.accept(state);
  rig.settle();
  rig.next(state);
  ASSERT_FALSE(c.deckFrames()[0].isNull());
  EXPECT_EQ(c.deckFrames()[0].size(), QSize(480, 270));
  EXPECT_EQ(c.deckFrames()[0].cacheKey(), c.deckFrames()[1].cacheKey());
  EXPECT_EQ(deck1.backdropImage().cacheKey(), deck2.backdropImage().cacheKey());
  EXPECT_EQ(deck1.backdropImage().cacheKey(), c.deckFrames()[0].cacheKey());
  EXPECT_TRUE(deck1.typographyLayer()->contents().isNull() ||
              deck1.typographyLayer()->contents().pixelColor(960, 540).alpha() == 0);
}

}  // namespace
