/*
 * Drives a SeratoDeckEngine by hand, with a fake clock, a fake loader and fake players in place of
 * real time and real movies. A test applies a deck state, which may make the engine ask the loader
 * for a movie, then answers that request and the seeks the player collects, and reads the status,
 * counters and picture. Time passes only where a test advances the clock, so limits such as the
 * two-second retry can be tried just before and exactly on their edge. The order matters: a load
 * must be answered before there is a player, and a seek finished before its picture is copied.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <limits>
#include <vector>

#include "FollowFakes.h"
#include "follow/SeratoDeckEngine.h"

using namespace glowmark;
using glowmark::test::FakeClock;
using glowmark::test::FakeFollowPlayer;
using glowmark::test::FakeMovieLoader;

namespace {

// The rates listed are the ones the engine may follow; the tests use 1.3 as one that is missing.
// The default reverse strategy plays backwards in the player, and the sampled one replaces that
// with a series of seeks.
SeratoFollowCalibration followingProfile(SeratoReverseStrategy reverse = SeratoReverseStrategy::native) {
  return SeratoFollowCalibration{.positionIsSeconds = true,
                                 .positionOriginVerified = true,
                                 .qualifiedRates = {-2, -1, -0.5, 0, 0.5, 1, 2},
                                 .normalizedMixerControls = true,
                                 .reverseStrategy = reverse};
}

// The helpers share one engine, clock and profile, so a test changes the rules in mid-course by
// assigning to `profile` before the next apply.
class DeckEngineTest : public ::testing::Test {
 protected:
  SeratoDeckState deck(double position, double rate) const {
    return SeratoDeckState{
        .index = 0, .videoPath = movie.toLocalFile(), .position = position, .velocity = rate};
  }
  // Applies a state received `age` seconds ago.
  void apply(double position, double rate, double age = 0, std::optional<QUrl> media = std::nullopt) {
    // A missing `media` falls back to `movie`, so this helper cannot express a deck without an
    // authorized file. The state's own path is that of `movie` even when `otherMovie` is passed;
    // it is the media URL that decides what gets loaded. The age is taken off the receive time, so
    // a negative age gives a state from the future.
    engine.apply(deck(position, rate), media ? media : movie, clock.now() - age, profile);
  }
  // A loaded movie whose player stands where the engine put it; a paused deck's priming seek
  // is answered and its picture taken.
  std::shared_ptr<FakeFollowPlayer> loaded(double position, double rate,
                                           FollowMovieFacts facts = FakeMovieLoader::defaultFacts()) {
    // The first apply only requests the load. The player appears when the loader succeeds, and the
    // engine then places it without a further state.
    apply(position, rate);
    auto player = loader->succeed(facts);
    // Only a paused deck is primed with a seek. A moving one is anchored instead and gets no
    // picture here, so tests with a moving deck call copyFrame themselves.
    if (rate == 0 && player && !player->seeks.empty()) {
      player->finishSeek();
      engine.copyFrame();
    }
    return player;
  }
  // Takes the one waiting seek's completion from the player, then clears or freezes the engine,
  // so that the completion can arrive afterwards.
  std::function<void(bool)> strandSeek(FakeFollowPlayer& player, bool clearInstead) {
    // A plain expectation does not stop a helper that returns a value, hence the check for an
    // empty list on the next line. Callers assert that the returned function is not empty before
    // they call it.
    EXPECT_EQ(player.seeks.size(), 1u);
    std::function<void(bool)> completion = player.seeks.empty() ? nullptr : player.seeks[0].completion;
    // Emptying the player's list leaves the test as the only one to deliver this completion, after
    // the engine has moved on.
    player.seeks.clear();
    if (clearInstead)
      engine.clear();
    else
      engine.freeze();
    return completion;
  }

  // Members are built in the order of declaration: the loader and the engine both take the clock,
  // and the engine takes the loader, so the clock must stay first and the engine after both.
  FakeClock clock;
  std::shared_ptr<FakeMovieLoader> loader = std::make_shared<FakeMovieLoader>(clock);
  SeratoDeckEngine engine{loader, clock.function()};
  SeratoFollowCalibration profile = followingProfile();
  QUrl movie = QUrl::fromLocalFile(QStringLiteral("/media/deck-a.mp4"));
  QUrl otherMovie = QUrl::fromLocalFile(QStringLiteral("/media/deck-b.mp4"));
};

TEST_F(DeckEngineTest, StartsEmpty) {
  EXPECT_EQ(engine.status(), "No media");
  EXPECT_FALSE(engine.player());
  EXPECT_FALSE(engine.path());
  EXPECT_EQ(engine.loadAttempts(), 0);
  EXPECT_TRUE(std::isnan(engine.frameItemSeconds()));
  EXPECT_FALSE(engine.researchFrameUsable(clock.now()));
}

TEST_F(DeckEngineTest, AProfileWithoutAVerifiedOriginClearsEvenAPlayingMovie) {
  ASSERT_TRUE(loaded(3, 1));
  // The profile is looked at with each state, not just at loading. Losing the verified origin
  // drops player and path alike, where an unqualified rate would keep the player.
  profile.positionOriginVerified = false;
  apply(3.1, 1);
  EXPECT_EQ(engine.status(), "File-position origin unverified");
  EXPECT_FALSE(engine.player());
  EXPECT_FALSE(engine.path());
}

// Players start unmuted: the engine mutes each one as it is loaded and at every synchronisation.
TEST_F(DeckEngineTest, ThePlayerIsMutedOnLoadAndAgainAtEverySynchronisation) {
  apply(1, 1);
  auto player = loader->succeed();
  ASSERT_TRUE(player);
  EXPECT_TRUE(player->muted());
  // The three rates take the three ways of synchronising: forward play, a paused deck and native
  // reverse. The test unmutes the player before each, so a mute left over from loading cannot pass
  // for a new one.
  for (const double rate : {1.0, 0.0, -1.0}) {
    player->setMuted(false);
    apply(1.2, rate);
    EXPECT_TRUE(player->muted()) << rate;
  }
}

TEST_F(DeckEngineTest, AnUnqualifiedRateFreezesAndAQualifiedOneResumesWithoutReloading) {
  auto player = loaded(3, 0);
  ASSERT_FALSE(engine.frame().isNull());
  // 1.3 is not among the profile's rates. The engine freezes: it pauses and drops the picture but
  // keeps the player, which is why the later return to rate 1 needs no second load.
  apply(3, 1.3);
  EXPECT_EQ(engine.status(), "This playback rate is not qualified");
  EXPECT_TRUE(engine.frame().isNull());
  EXPECT_EQ(engine.player(), player);
  EXPECT_FALSE(engine.transportUsable());
  EXPECT_FALSE(player->playing());

  apply(3, 1);
  EXPECT_EQ(engine.player(), player);
  EXPECT_EQ(engine.loadAttempts(), 1);
  EXPECT_TRUE(engine.transportUsable());
  EXPECT_EQ(engine.status(), "Following Serato");
}

TEST_F(DeckEngineTest, WithoutAnAuthorizedMovieTheStatusSaysWhatIsMissing) {
  struct Case {
    std::optional<QString> video, audio;
    const char* status;
  };
  for (const Case& c : std::vector<Case>{
           {QStringLiteral("/m/a.mp4"), std::nullopt, "Choose this exact local file or its video folder"},
           {std::nullopt, QStringLiteral("/m/a.mp3"), "Choose this exact local file or its video folder"},
           {std::nullopt, std::nullopt, "No video loaded"}}) {
    // Each round starts with a loaded movie, so that the missing authorization has a player to
    // take away.
    ASSERT_TRUE(loaded(1, 0));
    // Calls the engine directly, because the fixture's apply would put `movie` in place of the
    // empty media.
    engine.apply(SeratoDeckState{.audioPath = c.audio, .videoPath = c.video, .position = 1, .velocity = 0},
                 std::nullopt, clock.now(), profile);
    EXPECT_EQ(engine.status(), c.status);
    EXPECT_FALSE(engine.player());
  }
}

TEST_F(DeckEngineTest, LoadsOnceAndRetriesAFailedLoadTwoSecondsLater) {
  apply(1, 0);
  EXPECT_EQ(engine.status(), "Preparing authorized video");
  EXPECT_TRUE(engine.loading());
  EXPECT_EQ(engine.loadAttempts(), 1);
  // The same movie is already being loaded, so a repeated state must not start a second request.
  apply(1, 0);
  EXPECT_EQ(loader->requests.size(), 1u);

  loader->fail(FollowLoadFailure{
      .domain = QString::fromUtf8(kGeneralErrorDomain), .code = 0, .message = "Video cannot be decoded"});
  EXPECT_EQ(engine.status(), "Video unavailable (Video cannot be decoded); retry pending");
  EXPECT_FALSE(engine.loading());
  // The path outlives the failed load. It marks which movie the pending retry belongs to, while
  // there is no player yet.
  EXPECT_TRUE(engine.path());
  EXPECT_FALSE(engine.player());
  // The clock has not moved since the failure, so the whole two seconds remain.
  EXPECT_NE(engine.researchDiagnostics(clock.now()).indexOf("retry-in=2.000"), -1);

  clock.advance(1.99);
  apply(1, 0);
  // At 1.99 s the state is still turned away; the next 0.01 s reaches 2.00 s exactly, and the
  // limit itself counts as due.
  EXPECT_EQ(loader->requests.size(), 1u);
  clock.advance(0.01);
  apply(1, 0);
  ASSERT_EQ(loader->requests.size(), 2u);
  EXPECT_EQ(engine.loadAttempts(), 2);
  EXPECT_EQ(engine.status(), "Preparing authorized video");

  loader->fail(FollowLoadFailure{
      .domain = QString::fromUtf8(kPosixErrorDomain), .code = 40, .message = "Path holds a symbolic link"});
  EXPECT_EQ(engine.status(), "Video unavailable (Path holds a symbolic link); retry pending");
  // A second failure waits the same two seconds as the first; the delay has not grown.
  clock.advance(2);
  apply(1, 0);
  auto player = loader->succeed();
  ASSERT_TRUE(player);
  EXPECT_EQ(engine.player(), player);
  EXPECT_EQ(engine.loadAttempts(), 3);
  // The paused deck's priming seek is on its way; the status is the load's own.
  EXPECT_EQ(engine.status(), "Following observed transport");
  EXPECT_EQ(player->seeks.size(), 1u);
}

TEST_F(DeckEngineTest, AnotherMovieWhileLoadingReplacesTheLoadAndAnOldResultChangesNothing) {
  apply(1, 0);
  apply(1, 0, 0, otherMovie);
  ASSERT_EQ(loader->requests.size(), 2u);
  // The new request takes over and the old one is cancelled, but cancelling alone is not relied
  // upon: the lines below deliver the old result anyway.
  EXPECT_TRUE(loader->cancelled(0));
  EXPECT_EQ(engine.loadAttempts(), 2);
  EXPECT_EQ(engine.path(), otherMovie);

  // The first load's result arrives after all: neither success nor failure lands.
  loader->succeed(FakeMovieLoader::defaultFacts(), 0, true);
  EXPECT_FALSE(engine.player());
  EXPECT_EQ(engine.status(), "Preparing authorized video");
  // Calls the first request's callback directly, so that a late failure reaches the engine as well
  // as a late success. Neither may disturb the status of the load now under way.
  loader->requests[0].done(FollowLoadFailure{.domain = "x", .code = 1});
  EXPECT_EQ(engine.status(), "Preparing authorized video");

  // A load that finishes after a freeze builds no player either.
  engine.freeze();
  EXPECT_TRUE(loader->cancelled(1));
  loader->succeed(FakeMovieLoader::defaultFacts(), 1, true);
  EXPECT_FALSE(engine.player());
  // With no player built yet, a freeze abandons the load and forgets the path. With a loaded
  // movie, by contrast, a freeze keeps the player.
  EXPECT_FALSE(engine.path());
}

TEST_F(DeckEngineTest, ThePlayableEndIsTheEarlierOfTrackAndMovieAndTheFrameIntervalFollowsTheRate) {
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    FollowMovieFacts facts;
    std::optional<double> end;
    std::optional<double> interval;
  };
  // The end is the smaller of the two times: 10 and 12 give 10, 10 and 8 give 8. An infinite track
  // end leaves the duration of 6 to decide, and a duration of 0 beside it leaves no end at all.
  // The interval is one over the rate, so 25 gives 0.04 s, and a rate of zero or infinity gives
  // none.
  for (const Case& c :
       std::vector<Case>{{{.trackEnd = 10, .duration = 12, .nominalFrameRate = 24}, 10.0, 1.0 / 24},
                         {{.trackEnd = 10, .duration = 8, .nominalFrameRate = 25}, 8.0, 0.04},
                         {{.trackEnd = infinity, .duration = 6, .nominalFrameRate = 0}, 6.0, std::nullopt},
                         {{.trackEnd = infinity, .duration = 0, .nominalFrameRate = infinity},
                          std::nullopt,
                          std::nullopt}}) {
    // Without the clear, the next state would name the movie already loaded and no new request
    // would be made for the next facts.
    engine.clear();
    apply(1, 0);
    ASSERT_TRUE(loader->succeed(c.facts));
    EXPECT_EQ(engine.durationSeconds(), c.end);
    EXPECT_EQ(engine.frameInterval(), c.interval);
  }
}

TEST_F(DeckEngineTest, AFailedPlayerIsPausedAtOnceAndReloadedTwoSecondsLater) {
  auto player = loaded(2, 1);
  ASSERT_TRUE(player->playing());
  // The failure is noticed when the next state is applied; that state pauses the player and starts
  // the two-second wait.
  player->hasFailed = true;
  apply(2.1, 1);
  EXPECT_EQ(engine.status(), "Video decoder failed; bounded retry pending");
  EXPECT_FALSE(player->playing());
  EXPECT_FALSE(engine.transportUsable());
  EXPECT_TRUE(engine.frame().isNull());

  clock.advance(1.5);
  apply(3.6, 1);
  // States keep arriving during the wait, with positions that move on as the deck would. They
  // neither reload early nor push the retry back: 1.5 s and then 0.5 s make up the two seconds.
  EXPECT_EQ(loader->requests.size(), 1u);
  EXPECT_EQ(engine.status(), "Video decoder failed; bounded retry pending");
  clock.advance(0.5);
  apply(4.1, 1);
  EXPECT_EQ(loader->requests.size(), 2u);
  EXPECT_EQ(engine.loadAttempts(), 2);
  // The failed player is let go as soon as the retry begins, before the new load has an answer.
  EXPECT_FALSE(engine.player());
  EXPECT_EQ(engine.status(), "Preparing authorized video");
}

TEST_F(DeckEngineTest, AStateHalfASecondOldStillLeadsAndAnOlderOneIsStale) {
  auto player = loaded(2, 1);
  apply(2, 1, 0.5);
  EXPECT_EQ(engine.status(), "Following Serato");
  // The target is carried forward by the state's age: position 2 at rate 1, received 0.5 s ago,
  // gives 2.5. Exactly half a second is still fresh.
  EXPECT_EQ(engine.projectedTarget(clock.now()), 2.5);
  apply(2, 1, 0.5001);
  EXPECT_EQ(engine.status(), "Transport stale");
  EXPECT_FALSE(player->playing());
  EXPECT_FALSE(engine.transportUsable());
  // A state from the future is no better.
  apply(2, 1, -0.01);
  EXPECT_EQ(engine.status(), "Transport stale");
  // The next fresh state follows again.
  apply(2, 1);
  EXPECT_EQ(engine.status(), "Following Serato");
}

TEST_F(DeckEngineTest, AMovingDeckOutsideTheMovieIsHeldAndAPausedOneIsClampedToItsEnd) {
  struct Case {
    double position, rate;
  };
  // Both ends are shut to a moving deck: 0 and 10 themselves are held, not just positions beyond
  // them. At 0 this is so whether the deck runs forwards or backwards.
  for (const Case c : std::vector<Case>{{0, 1}, {10, 1}, {10.5, 0.5}, {0, -0.5}}) {
    engine.clear();
    auto player = loaded(5, 1);
    apply(c.position, c.rate);
    EXPECT_EQ(engine.status(), "Moving source outside video bounds · programme held")
        << c.position << " " << c.rate;
    // Being held is no reason to unload; the player stays for the moment the deck comes back
    // inside the movie.
    EXPECT_EQ(engine.player(), player);
    EXPECT_FALSE(engine.transportUsable());
    EXPECT_TRUE(engine.frame().isNull());
  }

  engine.clear();
  auto player = loaded(12, 0);
  ASSERT_TRUE(player);
  // A paused deck at 12 s is brought back to one 1/600 s step before the end at 10 s, about 9.9983
  // s, where there is still a picture to show.
  EXPECT_NEAR(*engine.projectedTarget(clock.now()), 10 - 1.0 / 600, 1e-12);
  EXPECT_EQ(engine.status(), "Paused beyond video end · holding last valid frame");
  EXPECT_FALSE(engine.frame().isNull());
}

TEST_F(DeckEngineTest, AMovingDeckIsReAnchoredOnTheHostClockOnlyWhenItDriftsOrItsRateDiffers) {
  auto player = loaded(4, 1);
  ASSERT_EQ(player->anchors.size(), 1u);
  EXPECT_EQ(player->anchors[0].rate, 1.0f);
  // An anchor ties an item time to a host time at a rate. Here it says that the movie stands at 4
  // s now and runs at speed 1.
  EXPECT_DOUBLE_EQ(player->anchors[0].itemTime, 4.0);
  EXPECT_DOUBLE_EQ(player->anchors[0].hostTime, clock.now());
  EXPECT_EQ(engine.hostAnchorCount(), 1);
  EXPECT_EQ(engine.status(), "Following Serato");

  clock.advance(1);
  player->setTime(5.1);  // 0.1 s ahead of the deck
  // The player runs at the deck's own rate, so drift alone decides the next two calls: 0.1 s is
  // tolerated, 0.2 s brings a new anchor.
  player->play(1);
  apply(5, 1);
  EXPECT_EQ(engine.hostAnchorCount(), 1);
  player->setTime(5.2);
  apply(5, 1);
  EXPECT_EQ(engine.hostAnchorCount(), 2);
  EXPECT_DOUBLE_EQ(player->anchors.back().itemTime, 5.0);
  EXPECT_TRUE(std::isnan(engine.frameItemSeconds()));

  // Another rate re-anchors at once, with the target on the 1/600 s grid.
  apply(5.0004, 2);
  EXPECT_EQ(engine.hostAnchorCount(), 3);
  EXPECT_EQ(player->anchors.back().rate, 2.0f);
  // 5.0004 s is 3000.24 steps of 1/600 s, which rounds to 3000 and so to 5.0 s.
  EXPECT_DOUBLE_EQ(player->anchors.back().itemTime, 3000.0 / 600);
}

TEST_F(DeckEngineTest, ReverseRatesAskForTheMatchingReverseCapability) {
  struct Case {
    double rate;
    bool FakeFollowPlayer::*capability;
  };
  // A pointer to the member lets one loop switch the capability under test. Half speed needs slow
  // reverse, single speed plain reverse and double speed fast reverse.
  for (const Case c : std::vector<Case>{{-0.5, &FakeFollowPlayer::slowReverse},
                                        {-1, &FakeFollowPlayer::reverse},
                                        {-2, &FakeFollowPlayer::fastReverse}}) {
    // Only the capability asked for matters.
    engine.clear();
    // The loader runs this on the player it makes, so the capabilities are in place before the
    // engine decides how to start it.
    loader->setUp = [&](FakeFollowPlayer& player) {
      player.reverse = player.slowReverse = player.fastReverse = false;
      player.*c.capability = true;
    };
    loaded(5, c.rate);
    EXPECT_EQ(engine.status(), "Following qualified reverse transport") << c.rate;

    engine.clear();
    // The opposite case: just the needed capability is taken away, and the engine must refuse
    // instead of making do with another.
    loader->setUp = [&](FakeFollowPlayer& player) { player.*c.capability = false; };
    auto player = loaded(5, c.rate);
    EXPECT_EQ(engine.status(), "Authorized video decoder cannot play this qualified reverse rate") << c.rate;
    EXPECT_FALSE(engine.transportUsable());
    EXPECT_EQ(engine.player(), player);
  }
}

TEST_F(DeckEngineTest, SampledReverseSeeksAheadByTheLastSeekTimeAtMostATenth) {
  profile = followingProfile(SeratoReverseStrategy::sampledSeeks);
  const double start = clock.now();
  // The deck plays backwards from 5 s; a state arrives with every call.
  const auto follow = [&] { apply(5 - (clock.now() - start), -1); };
  follow();
  auto player = loader->succeed();
  // The state above only asked for the load; the first sampling seek goes out once the load
  // succeeds.
  ASSERT_EQ(player->seeks.size(), 1u);
  EXPECT_DOUBLE_EQ(player->seeks[0].seconds, 5.0);  // no seek measured yet: no lead
  EXPECT_EQ(engine.status(), "Experimental sampled reverse frames");
  EXPECT_FALSE(player->playing());

  struct Case {
    double seekTook;
    double lead;
  };
  // A seek aims ahead of the deck by the time the last one took, up to 0.1 s. In the first round
  // the clock stands 0.4 s after the start, so the target is 4.6 and the seek goes to 4.5. In the
  // second it stands at 0.55 s, so 4.45 less 0.05 gives 4.4.
  for (const Case c : std::vector<Case>{{0.3, 0.1}, {0.05, 0.05}}) {
    clock.advance(c.seekTook);
    player->finishSeek();
    EXPECT_NEAR(engine.lastSeekSeconds(), c.seekTook, 1e-9);
    // The sampled picture gets 0.1 s to be taken before the next seek.
    follow();
    clock.advance(0.09);
    follow();
    EXPECT_TRUE(player->seeks.empty()) << c.seekTook;
    clock.advance(0.01);
    follow();
    ASSERT_EQ(player->seeks.size(), 1u) << c.seekTook;
    const double target = 5 - (clock.now() - start);
    // The tolerance is half a step of the 1/600 s grid, the most that rounding the seek time can
    // add.
    EXPECT_NEAR(player->seeks[0].seconds, target - c.lead, 1.0 / 1200) << c.seekTook;
  }

  // A picture taken ends the wait at once: 0.09 s after the completion the next seek starts.
  clock.advance(0.01);
  player->finishSeek();
  engine.copyFrame();
  EXPECT_FALSE(engine.frame().isNull());
  EXPECT_TRUE(engine.researchFrameUsable(clock.now()));
  // The same 0.09 s was too short in the loop above, where no picture had been copied.
  clock.advance(0.09);
  follow();
  EXPECT_EQ(player->seeks.size(), 1u);
}

TEST_F(DeckEngineTest, APausedDeckIsSoughtOnlyWhenItDriftsMoreThan25Milliseconds) {
  auto player = loaded(3, 0);
  ASSERT_TRUE(player->seeks.empty());
  EXPECT_EQ(engine.status(), "Paused · following Serato");
  // The one seek counted is the priming seek that `loaded` has already answered.
  EXPECT_EQ(engine.seekCount(), 1);

  player->setTime(3.02);
  // 3.02 against 3 is 20 ms off and left alone; 3.03 is 30 ms off and sought. The seek aims at the
  // deck's position, not at a point corrected by the drift.
  apply(3, 0);
  EXPECT_TRUE(player->seeks.empty());
  EXPECT_FALSE(player->playing());
  player->setTime(3.03);
  apply(3, 0);
  ASSERT_EQ(player->seeks.size(), 1u);
  EXPECT_DOUBLE_EQ(player->seeks[0].seconds, 3.0);
  EXPECT_TRUE(engine.seeking());
  // While a seek is in flight nothing else is started.
  apply(3.5, 0);
  // The newer position is not queued as a second seek. When the one in flight completes, the
  // engine sends it on to wherever the deck is by then.
  EXPECT_EQ(player->seeks.size(), 1u);
}

TEST_F(DeckEngineTest, SeekOutcomesAndCompletionsAfterAFreezeOrClear) {
  apply(3, 0);
  auto player = loader->succeed();
  ASSERT_EQ(player->seeks.size(), 1u);
  clock.advance(0.2);
  player->finishSeek(false);
  EXPECT_EQ(engine.status(), "Video seek canceled");
  EXPECT_FALSE(engine.seeking());
  EXPECT_TRUE(engine.frame().isNull());
  // A cancelled seek is still timed. This value is the mark that the stranded completions below
  // must leave untouched, and it survives a clear.
  const double lastSeek = engine.lastSeekSeconds();
  EXPECT_NEAR(lastSeek, 0.2, 1e-9);

  // A completion that arrives after a freeze or a clear changes nothing, not even the timings.
  for (const bool clearInstead : {false, true}) {
    engine.clear();
    apply(3, 0);
    player = loader->succeed();
    auto completion = strandSeek(*player, clearInstead);
    ASSERT_TRUE(completion);
    const QString status = engine.status();
    // Long enough to replace both the last and the longest seek time, 0.2 s, if the late
    // completion were counted.
    clock.advance(0.7);
    completion(true);
    EXPECT_EQ(engine.status(), status);
    EXPECT_FALSE(engine.seeking());
    EXPECT_EQ(engine.lastSeekSeconds(), lastSeek);
    EXPECT_EQ(engine.maxSeekSeconds(), lastSeek);
  }
}

// A paused deck's landed seek is announced once, so that its frame is composed without waiting
// for the next tick; a movie's first seek, a seek that was cancelled, sent on again, sampled while
// scrubbing backwards, or that lands after a freeze or a clear is not.
TEST_F(DeckEngineTest, OnlyAPausedDeckLandingOnItsFrameIsAnnounced) {
  int landed = 0;
  // The handler calls back into the engine, so the engine must have finished its own bookkeeping
  // for the seek before it announces it.
  engine.setPausedSeekLandedHandler([&] {
    ++landed;
    // The engine is done with the seek: the picture can be taken at once.
    engine.copyFrame();
    EXPECT_TRUE(engine.researchFrameUsable(clock.now()));
  });
  auto player = loaded(3, 0);
  EXPECT_EQ(landed, 0) << "the movie's first seek";

  apply(4, 0);
  ASSERT_EQ(player->seeks.size(), 1u);
  player->finishSeek(false);
  EXPECT_EQ(landed, 0) << "cancelled";

  apply(5, 0);
  apply(6, 0);  // moved again while the seek to 5 s is in flight
  player->finishSeek();
  // The first completion lands on 5 s, which the deck has left, so it leads to another seek and no
  // announcement. Only the arrival at 6 s counts.
  ASSERT_EQ(player->seeks.size(), 1u) << "sent on to 6 s";
  EXPECT_EQ(landed, 0);
  player->finishSeek();
  EXPECT_EQ(landed, 1);

  for (const bool clearInstead : {false, true}) {
    apply(7, 0);
    auto completion = strandSeek(*player, clearInstead);
    ASSERT_TRUE(completion);
    completion(true);
    EXPECT_EQ(landed, 1) << clearInstead;
    // A clear took the player away, so a new movie must be loaded to go on. A freeze leaves the
    // old player usable for the next round.
    if (clearInstead) player = loaded(7, 0);
  }
  EXPECT_EQ(landed, 1) << "a new movie's first seek";
  apply(8, 0);
  player->finishSeek();
  EXPECT_EQ(landed, 2) << "its next one";

  profile = followingProfile(SeratoReverseStrategy::sampledSeeks);
  apply(6, -1);
  ASSERT_EQ(player->seeks.size(), 1u);
  player->finishSeek();
  EXPECT_EQ(landed, 2) << "a sampled reverse seek";
}

// The size pictures are composed at reaches the player, and every player loaded later; an
// unchanged size is not sent again.
TEST_F(DeckEngineTest, ThePictureSizeReachesThePlayerAndEveryLaterOne) {
  auto player = loaded(3, 0);
  EXPECT_TRUE(player->maximumFrameSize.isEmpty()) << "the loader's choice until one is set";
  engine.setPictureSize(QSize(1920, 1080));
  EXPECT_EQ(player->maximumFrameSize, QSize(1920, 1080));
  engine.setPictureSize(QSize(1920, 1080));
  // Counts changes passed to the player: two calls with the same size make one.
  EXPECT_EQ(player->frameSizeChanges, 1);
  engine.setPictureSize(QSize(1280, 720));
  EXPECT_EQ(player->maximumFrameSize, QSize(1280, 720));

  apply(3, 0, 0, otherMovie);
  auto next = loader->succeed();
  // The test still holds the old player, so the new one cannot share its address and the
  // comparison is sound.
  ASSERT_NE(next, player);
  EXPECT_EQ(next->maximumFrameSize, QSize(1280, 720));
  EXPECT_EQ(engine.pictureSize(), QSize(1280, 720));
}

TEST_F(DeckEngineTest, CopiedPicturesMustBeTimedWithinTheDecksTolerance) {
  struct Case {
    double rate;
    double fps;
    double offset;  // how far the picture's display time lies from the player's time
    bool accepted;
  };
  const double frame24 = 1.0 / 24;
  // A paused deck accepts a picture up to one frame interval away, but at least 25 ms, with about
  // a microsecond of slack. At 24 fps the interval of 41.7 ms rules; at 50 fps it would be 20 ms,
  // so 25 ms applies. A moving deck takes 0.15 s and refuses 0.16 s, on whichever side the picture
  // lies.
  for (const Case c : std::vector<Case>{{0, 24, -(frame24 + 0.0000005), true},
                                        {0, 24, -(frame24 + 0.000002), false},
                                        {0, 50, -0.025, true},
                                        {0, 50, -0.0251, false},
                                        {1, 25, -0.15, true},
                                        {1, 25, 0.16, false}}) {
    engine.clear();
    loader->setUp = [&](FakeFollowPlayer& player) {
      player.fps = c.fps;
      player.displayOffset = c.offset;
    };
    FollowMovieFacts facts = FakeMovieLoader::defaultFacts();
    // The engine derives its tolerance from the movie's facts, so they must state the same rate as
    // the fake player delivers.
    facts.nominalFrameRate = c.fps;
    // Positions on the frame grid, so that the offset is all the difference.
    const int decoded = engine.decodedFrames();
    auto player = loaded(3, c.rate, facts);
    // `loaded` has already copied a paused deck's picture; a moving deck needs its first copy
    // here.
    if (c.rate != 0) engine.copyFrame();
    EXPECT_EQ(!engine.frame().isNull(), c.accepted) << c.fps << " " << c.offset;
    if (c.accepted) {
      EXPECT_EQ(engine.decodedFrames(), decoded + 1);
      EXPECT_TRUE(engine.researchFrameUsable(clock.now())) << c.fps << " " << c.offset;
    } else {
      EXPECT_EQ(engine.status(), "Waiting for correctly timed video frame");
      EXPECT_TRUE(std::isnan(engine.frameItemSeconds()));
    }
    engine.copyFrame();
  }
  EXPECT_GE(engine.maxCopySeconds(), engine.lastCopySeconds());
}

TEST_F(DeckEngineTest, AMovingPictureOlderThanHalfASecondIsNotShown) {
  auto player = loaded(3, 1);
  engine.copyFrame();
  ASSERT_TRUE(engine.researchFrameUsable(clock.now()));
  // The player runs on; the same frame is all there is (the decoder stalls).
  player->decoding = false;
  clock.advance(0.6);
  apply(3.6, 1);
  engine.copyFrame();
  // The old picture is kept although it is 0.6 s old. Holding a frame and being allowed to show it
  // are separate questions, so callers must ask the second one too.
  EXPECT_FALSE(engine.frame().isNull());
  EXPECT_FALSE(engine.researchFrameUsable(clock.now()));
  // A new picture is usable again.
  player->decoding = true;
  engine.copyFrame();
  EXPECT_TRUE(engine.researchFrameUsable(clock.now()));
}

TEST_F(DeckEngineTest, ARenderProofHoldsUntilASeekARateChangeOrAReload) {
  // Paused: the proof fails after any later seek.
  auto player = loaded(3, 0);
  auto proof = engine.captureRenderProof(clock.now());
  ASSERT_TRUE(proof);
  EXPECT_TRUE(engine.permitsRenderProof(*proof, clock.now()));
  apply(3.2, 0);
  ASSERT_EQ(player->seeks.size(), 1u);
  // The proof lapses as soon as the seek starts, before the picture has changed.
  EXPECT_FALSE(engine.permitsRenderProof(*proof, clock.now()));
  player->finishSeek();
  engine.copyFrame();
  // Landing and copying a new picture do not revive the old proof; a fresh one has to be captured.
  EXPECT_FALSE(engine.permitsRenderProof(*proof, clock.now()));
  proof = engine.captureRenderProof(clock.now());
  ASSERT_TRUE(proof);

  // A rate change: the proof's rate no longer matches.
  apply(3.2, 1);
  EXPECT_FALSE(engine.permitsRenderProof(*proof, clock.now()));
  engine.copyFrame();
  proof = engine.captureRenderProof(clock.now());
  ASSERT_TRUE(proof);
  EXPECT_TRUE(engine.permitsRenderProof(*proof, clock.now()));
  // Asks about a later moment without moving the clock: the seek, rate and player still match, but
  // the moving picture would be more than half a second old.
  EXPECT_FALSE(engine.permitsRenderProof(*proof, clock.now() + 0.6));

  // A reload: new generation and player.
  engine.clear();
  loaded(3.2, 1);
  engine.copyFrame();
  // Position and rate are the same as before, yet a proof does not carry over to another load of
  // the movie.
  EXPECT_FALSE(engine.permitsRenderProof(*proof, clock.now()));
  EXPECT_TRUE(engine.captureRenderProof(clock.now()));
}

TEST_F(DeckEngineTest, DiagnosticsNameEveryKeyInOrder) {
  const QString empty = engine.researchDiagnostics(clock.now());
  // An engine without a movie still writes its fields, with nan, -1 or none for what it does not
  // have, so that readers of the line find the same keys.
  EXPECT_TRUE(empty.startsWith("status=No media clock=nan "));
  for (const char* part : {" time-control=-1 ", " waiting=none ", " frame-age=-1.000 ", " video-end=nan ",
                           " nominal-frame-interval=-1.000000 ", " frame-item=nan ", " load-attempts=0 "})
    EXPECT_NE(empty.indexOf(QLatin1String(part)), -1) << part;

  loaded(3, 1);
  engine.copyFrame();
  // The status is cut off by splitting at " clock=", and "clock=" is put back in front. What is
  // left splits cleanly at blanks, and each key is the part before '='.
  const QString line = engine.researchDiagnostics(clock.now());
  QStringList keys;
  // The status holds blanks; every key after it is one word followed by '='.
  for (const QString& pair : line.section(QStringLiteral(" clock="), 1).prepend("clock=").split(' '))
    keys.append(pair.section('=', 0, 0));
  EXPECT_EQ(keys, QStringList({"clock",
                               "target",
                               "seeking",
                               "seek-age",
                               "last-seek",
                               "frame-age",
                               "decoded",
                               "copy-last",
                               "copy-max",
                               "player-setup",
                               "seeks",
                               "seek-max",
                               "time-control",
                               "waiting",
                               "anchors",
                               "frame-item",
                               "nominal-frame-interval",
                               "video-end",
                               "load-attempts",
                               "retry-in"}));
  // No time has passed since the state was applied, so the player's clock and the deck's target
  // are both exactly 3.
  EXPECT_TRUE(line.startsWith("status=Following Serato clock=3.000000 target=3.000000 "));
  EXPECT_NE(line.indexOf(" time-control=2 "), -1);
  EXPECT_NE(line.indexOf(" video-end=10.000000 "), -1);
}

}  // namespace
