// The follow controller's connection to the source: automatic following, polling, a stale
// source, a lost one and the attach retries, and stopping.

#include <gtest/gtest.h>

#include "FollowControllerRig.h"
#include "follow/SeratoFollowRules.h"
#include "output/OutputView.h"

using namespace glowmark;
using glowmark::test::FollowControllerRig;
using glowmark::test::seratoDeck;
using glowmark::test::seratoSnapshot;

namespace {

// Drives a controller through a fake source, a clock that moves only when told and ticks fired by
// hand, so no test waits in real time. A poll puts a snapshot into the source, moves the clock and
// fires one tick, and the controller reads within that same call. Composition is synchronous here,
// so status, pictures and counters can be checked on the next line. The source's open and read
// counts show when the controller attached or polled, and its failure switches stay set until a
// test clears them.
FollowControllerRig::Options live() {
  return FollowControllerRig::Options{.offlineFixture = false, .withSource = true, .asynchronous = false};
}

// A rig following automatically with one granted, paused deck whose picture is on screen.
struct FollowingRig : FollowControllerRig {
  FollowingRig() : FollowControllerRig(live()) {
    movie = grantedMovie("deck.mp4");
    // Set before following starts, because attaching reads the source at once; otherwise the first
    // sample would have no movie on the deck.
    source.snapshot = state();
    controller->registerView(&audience, true, std::nullopt);
    controller->registerView(&monitor, false, SeratoPreviewFeed::deck1);
    controller->startAutomaticFollowing(true);
    // The attach has already read once. settle() answers the load and seeks that followed from it,
    // and the second read then finds a picture to compose.
    settle();
    poll(state());
  }
  // The crossfader stands fully on deck 0's side and deck 1 has no video, so the programme is deck
  // 0's picture alone.
  SeratoSnapshot state(double position = 4) const {
    return seratoSnapshot(seratoDeck(0, movie, position, 0), seratoDeck(1, std::nullopt), {0, 1, 1});
  }

  QString movie;
  OutputView audience;
  OutputView monitor;
};

TEST(FollowConnection, AutomaticFollowingStartsOnceAndRetriesAnAbsentSourceEveryTwoSeconds) {
  FollowControllerRig rig(live());
  SeratoFollowController& c = *rig.controller;
  rig.source.openFailure = "Serato is not running";
  c.startAutomaticFollowing(true);
  c.startAutomaticFollowing(true);
  EXPECT_TRUE(c.automaticFollowing());
  EXPECT_EQ(rig.ticks.starts, 1) << "no second ticker";
  // The fake counts an attempt before it throws, so failed attaches are included in this number.
  EXPECT_EQ(rig.source.opens, 1) << "no extra attach";
  EXPECT_EQ(c.status(), "Waiting for Serato · automatic retry · Serato is not running");
  EXPECT_EQ(c.calibration(), follow_rules::localTestProfile());

  // 59 steps of 1/30 s make about 1.967 s, one step short of the retry.
  for (int i = 0; i < 59; ++i) {
    rig.clock.advance(1.0 / 30);
    rig.ticks.tick();
  }
  EXPECT_EQ(rig.source.opens, 1) << "not before 2 s";
  // The 60th step completes 2 s. The extra nanosecond keeps the rounding of the summed steps from
  // leaving the clock just below it.
  rig.clock.advance(1.0 / 30 + 1e-9);
  rig.ticks.tick();
  EXPECT_EQ(rig.source.opens, 2);

  rig.source.openFailure.reset();
  // The second attempt failed as well, so the third comes a further 2 s after it.
  rig.clock.advance(2);
  rig.source.snapshot = seratoSnapshot(seratoDeck(0, std::nullopt), seratoDeck(1, std::nullopt));
  rig.ticks.tick();
  EXPECT_TRUE(c.connected());
  EXPECT_EQ(c.status(), "EXPERIMENTAL · Serato connected · load a video onto a deck")
      << "attaching polls at once";
  EXPECT_EQ(rig.source.reads, 1);
  rig.ticks.tick();
  EXPECT_EQ(rig.source.reads, 2) << "connected: every tick polls";
}

TEST(FollowConnection, ALostSourceHoldsTheLastFrameAndIsAttachedAgainTwoSecondsLater) {
  FollowingRig rig;
  SeratoFollowController& c = *rig.controller;
  ASSERT_TRUE(c.frameReady());
  ASSERT_FALSE(c.programmeImage().isNull());
  // Keeps the picture's cache key for comparison: an equal key later means the view still holds
  // this very image, not a new one that looks the same.
  const QImage shown = rig.audience.backdropImage();
  ASSERT_FALSE(shown.isNull());
  const int starts = rig.ticks.starts;

  rig.source.readFailure = "Serato source identity changed; disconnect required";
  rig.poll(rig.state());
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(c.status(),
            "Source lost · retrying automatically · Serato source identity changed; disconnect required");
  EXPECT_EQ(rig.audience.backdropImage().cacheKey(), shown.cacheKey()) << "the audience keeps its picture";
  EXPECT_FALSE(rig.monitor.deckPreviewLayer()) << "deck monitors lose theirs";
  EXPECT_TRUE(rig.controller->views().isSuspended(&rig.audience));
  EXPECT_EQ(rig.ticks.starts, starts + 1) << "a new ticker runs";
  // The board clears its handler only for the ticker started last, so the old ticker's stop cannot
  // silence the new one, in whichever order the two happen.
  EXPECT_TRUE(rig.ticks.running());
  EXPECT_TRUE(c.deck(0).player()) << "frozen, not cleared";

  // Cleared before the retry, as the newly opened reader would otherwise fail on its first read
  // too.
  rig.source.readFailure.reset();
  const int opens = rig.source.opens;
  rig.poll(rig.state(), 1.9);
  EXPECT_EQ(rig.source.opens, opens);
  // 1.9 s and 0.1 s together reach the 2 s wait, counted from the poll that failed.
  rig.poll(rig.state(), 0.1);
  EXPECT_EQ(rig.source.opens, opens + 1);
  EXPECT_TRUE(c.connected());
  EXPECT_TRUE(rig.controller->views().isSuspended(&rig.audience)) << "until the output registers it again";
}

TEST(FollowConnection, AFailedReadAfterAManualConnectEndsWithTheMessageAlone) {
  FollowControllerRig rig(live());
  rig.controller->connect();
  ASSERT_TRUE(rig.controller->connected());
  EXPECT_TRUE(rig.ticks.running()) << "the manual connection polls on its own ticker";
  rig.source.readFailure = "Source closed";
  // The snapshot is unchanged; only the failing read matters. Unlike automatic following, a manual
  // connection stops its ticker, so no retry can come.
  rig.poll(rig.source.snapshot);
  EXPECT_EQ(rig.controller->status(), "Source closed");
  EXPECT_FALSE(rig.ticks.running());
  EXPECT_FALSE(rig.controller->connected());
}

TEST(FollowConnection, ASourceThatKeepsChangingGoesStaleAfterHalfASecond) {
  FollowingRig rig;
  SeratoFollowController& c = *rig.controller;
  const int retries = c.researchTimings().retries;
  // A changing source yields no sample but does not throw, so each poll counts as a retry and the
  // connection stays open.
  rig.source.changing = true;
  for (int i = 0; i < 15; ++i) rig.poll(rig.state());  // exactly 0.5 s
  EXPECT_EQ(c.researchTimings().retries, retries + 15);
  EXPECT_TRUE(c.frameReady());
  EXPECT_NE(c.status(), "Source changing/stale · holding last programme frame");
  // The sixteenth poll brings the last good sample's age to about 0.533 s. At 0.5 s the frame was
  // still ready, so only an age beyond that is stale.
  rig.poll(rig.state());
  EXPECT_EQ(c.status(), "Source changing/stale · holding last programme frame");
  EXPECT_FALSE(c.frameReady());
  EXPECT_FALSE(c.canShow());
  EXPECT_TRUE(c.connected());
  EXPECT_FALSE(rig.audience.backdropImage().isNull()) << "views keep what they show";

  rig.source.changing = false;
  rig.poll(rig.state());
  EXPECT_TRUE(c.frameReady()) << "the next good sample resumes";
}

TEST(FollowConnection, DisconnectingDropsThePicturesUnlessTheyAreKept) {
  FollowingRig rig;
  SeratoFollowController& c = *rig.controller;
  Scene taken;
  taken.headline = "ON AIR";
  c.takeOverlay(taken);
  // Keeping the pictures does not keep the source's state: the snapshot, receipt and deck readouts
  // are gone, so nothing can be taken for current.
  c.disconnect(true);
  EXPECT_FALSE(c.automaticFollowing());
  EXPECT_FALSE(rig.ticks.running());
  EXPECT_FALSE(rig.audience.backdropImage().isNull()) << "kept";
  EXPECT_FALSE(c.programmeImage().isNull());
  EXPECT_EQ(c.status(), "Experimental Serato 4.0.9 · disconnected");
  EXPECT_EQ(c.sourcePermissions(), "0600") << "the last source's bits stay";
  EXPECT_FALSE(c.lastSnapshot());
  EXPECT_EQ(c.receipt(), 0);
  EXPECT_FALSE(c.researchObservation(0, c.now()));
  EXPECT_EQ(c.deckReadouts(), (QStringList{"No deck state", "No deck state"}));

  // The controller is already disconnected, yet this second call still drops the pictures the
  // first one kept.
  c.disconnect(false);
  EXPECT_TRUE(c.programmeImage().isNull());
  EXPECT_TRUE(rig.audience.backdropImage().isNull());
  EXPECT_FALSE(c.deck(0).player());
  EXPECT_FALSE(c.deck(0).path());
  // One read came from the attach and one from the rig's own poll.
  EXPECT_EQ(c.researchTimings().acceptedReads, 2) << "disconnecting leaves the counters";

  // connect() begins the counters afresh.
  c.connect();
  // No tick has fired since, so the single read is the one that connecting makes itself.
  EXPECT_EQ(c.researchTimings().acceptedReads, 1);
}

TEST(FollowConnection, TheActivityIsHeldOnlyWhileVideoMovesOnALiveSource) {
  FollowControllerRig rig(live());
  const QString movie = rig.grantedMovie("deck.mp4");
  rig.source.snapshot = seratoSnapshot(seratoDeck(0, movie, 2, 1), seratoDeck(1, std::nullopt), {0, 1, 1});
  rig.controller->startAutomaticFollowing(true);
  // settle() has not been called, so the movie's load is unanswered: the deck's reported rate of 1
  // is enough to begin the activity.
  EXPECT_TRUE(rig.controller->realtimeActivityActive());
  rig.poll(seratoSnapshot(seratoDeck(0, movie, 2, 0), seratoDeck(1, std::nullopt), {0, 1, 1}));
  EXPECT_FALSE(rig.controller->realtimeActivityActive()) << "paused";
  // One begin matched by one end: the pause releases what the moving deck took, and the second
  // poll begins nothing new.
  EXPECT_EQ(rig.activityBegins, 1);
  EXPECT_EQ(rig.activityEnds, 1);

  // The default rig is an offline fixture without a source, so its snapshot is handed over by
  // accept() instead of being polled. The deck moves at rate 1 as above, which leaves the fixture
  // mode as the reason for no activity.
  FollowControllerRig fixture;
  const QString other = fixture.grantedMovie("deck.mp4");
  fixture.controller->startAutomaticFollowing(false);
  EXPECT_EQ(fixture.controller->status(), "OFFLINE FIXTURE · automatic attachment simulated only");
  fixture.accept(seratoSnapshot(seratoDeck(0, other, 2, 1), seratoDeck(1, std::nullopt), {0, 1, 1}));
  EXPECT_FALSE(fixture.controller->realtimeActivityActive()) << "never in a fixture";
}

}  // namespace
