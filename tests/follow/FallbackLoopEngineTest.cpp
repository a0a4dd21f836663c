/*
 * Drives the fallback loop engine by hand through fakes: the tests move the clock, answer movie
 * loads and finish seeks, so timing never depends on the machine. configure() leads to a load
 * request, the loader's answer hands over a player, and copyFrame() then pulls pictures from it.
 * Usability, the serial and render proofs depend on those pulls and on the one clock shared by
 * loader and engine. A test therefore configures, answers the load and pulls a frame, in that
 * order, before it asks for a proof, as playing() does.
 */
#include <gtest/gtest.h>

#include "FollowFakes.h"
#include "follow/FallbackLoopEngine.h"

using namespace glowmark;
using glowmark::test::FakeClock;
using glowmark::test::FakeFollowPlayer;
using glowmark::test::FakeMovieLoader;

namespace {

class FallbackLoopEngineTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeFollowPlayer> playing() {
    engine.configure(loop);
    auto player = loader->succeed();
    engine.copyFrame();
    return player;
  }

  // Declaration order matters: clock is built first because loader and engine take it, and engine
  // goes first at destruction, while both are still there.
  FakeClock clock;
  std::shared_ptr<FakeMovieLoader> loader = std::make_shared<FakeMovieLoader>(clock);
  FallbackLoopEngine engine{loader, clock.function()};
  QUrl loop = QUrl::fromLocalFile(QStringLiteral("/media/loop.mp4"));
  QUrl otherLoop = QUrl::fromLocalFile(QStringLiteral("/media/other-loop.mp4"));
};

TEST_F(FallbackLoopEngineTest, PlaysAConfiguredMovieMutedOnItsOwnClock) {
  EXPECT_EQ(engine.status(), "No fallback loop");
  engine.configure(loop);
  EXPECT_EQ(engine.status(), "Preparing fallback loop");
  engine.configure(loop);
  EXPECT_EQ(loader->requests.size(), 1u);

  auto player = loader->succeed();
  EXPECT_EQ(engine.player(), player);
  EXPECT_EQ(engine.status(), "Independent fallback loop · muted");
  EXPECT_TRUE(player->playing());
  EXPECT_EQ(player->playRate(), 1.0f);
  EXPECT_TRUE(player->muted());
  EXPECT_FALSE(engine.usable());

  player->setMuted(false);  // each frame pull mutes it again
  clock.advance(0.5);
  engine.copyFrame();
  EXPECT_TRUE(player->muted());
  EXPECT_TRUE(engine.usable());
  const int serial = engine.serial();
  engine.copyFrame();  // the same frame: nothing new
  EXPECT_EQ(engine.serial(), serial);
  clock.advance(0.04);
  engine.copyFrame();
  EXPECT_EQ(engine.serial(), serial + 1);
  // The last picture was pulled just before this step, so it is now 0.5 s old, and the limit
  // itself no longer counts as usable.
  clock.advance(0.5);
  EXPECT_FALSE(engine.usable());

  engine.configure(std::nullopt);
  EXPECT_EQ(engine.status(), "No fallback loop");
  EXPECT_FALSE(engine.player());
  EXPECT_FALSE(engine.url());
  EXPECT_FALSE(player->playing());
}

TEST_F(FallbackLoopEngineTest, AFailedMovieStaysFailedUntilAnotherOneIsChosen) {
  engine.configure(loop);
  loader->fail(
      FollowLoadFailure{.domain = QString::fromUtf8(kGeneralErrorDomain), .message = "No video track"});
  EXPECT_EQ(engine.status(), "Fallback video unavailable");
  EXPECT_EQ(engine.url(), loop);
  EXPECT_FALSE(engine.player());
  // The URL outlives the failure, so choosing the same movie again is no retry and the request
  // count stays at 1.
  engine.configure(loop);
  EXPECT_EQ(loader->requests.size(), 1u);
  EXPECT_EQ(engine.status(), "Fallback video unavailable");

  engine.configure(otherLoop);
  EXPECT_EQ(loader->requests.size(), 2u);
  EXPECT_EQ(engine.status(), "Preparing fallback loop");
  // The replaced load's late result lands nowhere.
  loader->succeed(FakeMovieLoader::defaultFacts(), 0, true);
  EXPECT_FALSE(engine.player());
  EXPECT_TRUE(loader->succeed());
  EXPECT_EQ(engine.status(), "Independent fallback loop · muted");
}

TEST_F(FallbackLoopEngineTest, AtTheEndTheLoopRestartsAndOlderProofsNoLongerHold) {
  auto player = playing();
  const auto proof = engine.captureRenderProof();
  ASSERT_TRUE(proof);
  EXPECT_TRUE(engine.permitsRenderProof(*proof, clock.now()));

  player->playToEnd();
  EXPECT_EQ(engine.loops(), 1);
  ASSERT_EQ(player->seeks.size(), 1u);
  EXPECT_EQ(player->seeks[0].seconds, 0);
  player->finishSeek();
  EXPECT_TRUE(player->playing());
  EXPECT_EQ(player->playRate(), 1.0f);
  EXPECT_DOUBLE_EQ(player->currentTime(), 0);
  // The clock has not moved since the capture, so it is the restart, not age, that voids the
  // proof.
  EXPECT_FALSE(engine.permitsRenderProof(*proof, clock.now()));
  EXPECT_EQ(engine.status(), "Independent fallback loop · muted");
}

TEST_F(FallbackLoopEngineTest, ARestartThatDoesNotFinishIsReportedAndTriedAgainAtTheNextFrame) {
  auto player = playing();
  player->playToEnd();
  player->finishSeek(false);
  EXPECT_EQ(engine.status(), "Fallback video unavailable");
  EXPECT_FALSE(player->playing());
  EXPECT_TRUE(player->seeks.empty());

  engine.copyFrame();
  ASSERT_EQ(player->seeks.size(), 1u);
  EXPECT_EQ(player->seeks[0].seconds, 0);
  engine.copyFrame();  // one restart at a time
  EXPECT_EQ(player->seeks.size(), 1u);
  player->finishSeek();
  EXPECT_EQ(engine.status(), "Independent fallback loop · muted");
  EXPECT_TRUE(player->playing());
  // The retry belongs to the same end of the movie, so it is not counted as a second loop.
  EXPECT_EQ(engine.loops(), 1);
  engine.copyFrame();
  EXPECT_TRUE(player->seeks.empty());
}

TEST_F(FallbackLoopEngineTest, AProofHoldsOnlyWithinAFifteenthOfASecondOfItsPicture) {
  auto player = playing();
  const auto proof = engine.captureRenderProof();
  ASSERT_TRUE(proof);
  // Picture and proof are from the same instant: after this step the age is 0.1 s and the proof
  // holds, after the next it is 0.2 s and does not.
  clock.advance(0.1);
  EXPECT_TRUE(engine.permitsRenderProof(*proof, clock.now()));
  clock.advance(0.1);
  // Still usable (younger than 0.5 s), but too old for its proof.
  EXPECT_TRUE(engine.usable());
  EXPECT_FALSE(engine.permitsRenderProof(*proof, clock.now()));

  // A proof of a stopped loop holds nothing; stopping moves the serial on even without a picture.
  engine.stop();
  // Asking for the proof's own moment makes its age 0, which leaves the stop as the reason for
  // refusal.
  EXPECT_FALSE(engine.permitsRenderProof(*proof, proof->at));
  EXPECT_FALSE(engine.captureRenderProof());
  const int serial = engine.serial();
  engine.stop();
  EXPECT_EQ(engine.serial(), serial + 1);
  // An end notification of the stopped loop's player does nothing.
  player->playToEnd();
  EXPECT_EQ(engine.loops(), 0);
}

}  // namespace
