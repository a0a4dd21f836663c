// The engines with real movies, players and the real loader, on the real clock. Each test
// feeds synthetic deck states as the DJ software would and waits for the engine to get there;
// nothing is asserted about how long that takes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>

#include "FollowFakes.h"
#include "FollowMoviesFixture.h"
#include "follow/FallbackLoopEngine.h"
#include "follow/SeratoDeckEngine.h"
#include "serato/SeratoSourceReader.h"

using namespace glowmark;
using glowmark::test::FollowMovies;

namespace {

constexpr int kWaitMs = 8000;

SeratoFollowCalibration profileWith(SeratoReverseStrategy reverse) {
  return SeratoFollowCalibration{.positionIsSeconds = true,
                                 .positionOriginVerified = true,
                                 .qualifiedRates = {-1, 0, 0.5, 1, 2},
                                 .normalizedMixerControls = true,
                                 .reverseStrategy = reverse};
}

class DeckEngineMovieTest : public ::testing::Test {
 protected:
  // Plays the deck from `position` at `rate` against the movie until `done` holds: a state and
  // a frame copy at every turn of the main loop, as the follow controller's ticks would.
  bool follow(const QString& movie, double position, double rate, const std::function<bool()>& done) {
    const double start = seratoMonotonicSeconds();
    const QUrl media = QUrl::fromLocalFile(movie);
    return QTest::qWaitFor(
        [&] {
          const double now = seratoMonotonicSeconds();
          engine.apply(
              SeratoDeckState{
                  .videoPath = movie, .position = position + (now - start) * rate, .velocity = rate},
              media, now, profile);
          engine.copyFrame();
          return done();
        },
        kWaitMs);
  }
  bool usable() const { return engine.researchFrameUsable(seratoMonotonicSeconds()); }
  // The picture is the frame the engine says it is.
  void expectFrameMatchesItsTime() const {
    ASSERT_FALSE(engine.frame().isNull());
    EXPECT_EQ(FollowMovies::indexOf(engine.frame()), int(std::lround(engine.frameItemSeconds() * 10)))
        << engine.frameItemSeconds();
  }

  const FollowMovies& movies = FollowMovies::shared();
  SeratoFollowCalibration profile = profileWith(SeratoReverseStrategy::native);
  SeratoDeckEngine engine;
};

TEST_F(DeckEngineMovieTest, APausedDeckShowsExactlyTheFrameOfItsPosition) {
  ASSERT_TRUE(follow(movies.indexed, 1.25, 0, [&] { return usable(); })) << engine.status().toStdString();
  EXPECT_EQ(FollowMovies::indexOf(engine.frame()), 12);
  EXPECT_NEAR(engine.frameItemSeconds(), 1.2, 1e-6);
  EXPECT_EQ(engine.status(), "Paused · following Serato");
  EXPECT_NEAR(*engine.durationSeconds(), 3.0, 0.05);
  EXPECT_NEAR(*engine.frameInterval(), 0.1, 1e-9);

  // Moved while paused: ahead and behind within the group of pictures (keyframes every 12
  // frames), into another group and back; each position sought exactly.
  for (const double position : {1.65, 2.25, 1.35, 2.71, 0.45, 1.95}) {
    SCOPED_TRACE(position);
    const int frame = int(std::floor(position * 10 + 1e-6));
    ASSERT_TRUE(follow(movies.indexed, position, 0, [&] {
      return usable() && std::abs(engine.frameItemSeconds() - frame / 10.0) < 1e-6;
    }));
    EXPECT_EQ(FollowMovies::indexOf(engine.frame()), frame);
    ASSERT_TRUE(engine.captureRenderProof(seratoMonotonicSeconds()));
  }
}

TEST_F(DeckEngineMovieTest, MovingDecksAreFollowedAtTheirRateForwardsAndBackwards) {
  struct Case {
    double from, rate;
    const char* status;
  };
  for (const Case c :
       {Case{0.3, 1, "Following Serato"}, Case{0.3, 2, "Following Serato"},
        Case{0.3, 0.5, "Following Serato"}, Case{2.7, -1, "Following qualified reverse transport"}}) {
    engine.clear();
    // A few usable pictures in a row, each the frame it claims and near the deck's position.
    int usableInARow = 0;
    ASSERT_TRUE(follow(movies.indexed, c.from, c.rate,
                       [&] {
                         usableInARow = usable() ? usableInARow + 1 : 0;
                         return usableInARow >= 3;
                       }))
        << c.rate << " " << engine.status().toStdString();
    expectFrameMatchesItsTime();
    EXPECT_EQ(engine.status(), c.status);
    EXPECT_GE(engine.hostAnchorCount(), 1);
    const double now = seratoMonotonicSeconds();
    EXPECT_LE(std::abs(engine.player()->currentTime() - *engine.projectedTarget(now)), 0.150001);
  }
}

TEST_F(DeckEngineMovieTest, SampledReverseFollowsByExactSeeks) {
  profile = profileWith(SeratoReverseStrategy::sampledSeeks);
  int usableSeen = 0;
  ASSERT_TRUE(follow(movies.indexed, 2.8, -1, [&] {
    if (usable()) ++usableSeen;
    return usableSeen >= 3 && engine.seekCount() >= 3;
  })) << engine.status().toStdString();
  EXPECT_EQ(engine.status(), "Experimental sampled reverse frames");
  EXPECT_EQ(engine.hostAnchorCount(), 0);
  EXPECT_EQ(engine.player()->rate(), 0.0f);
  EXPECT_GT(engine.maxSeekSeconds(), 0);
}

TEST_F(DeckEngineMovieTest, TheEndOfTheMovieHoldsAMovingDeckAndClampsAPausedOne) {
  ASSERT_TRUE(follow(movies.indexed, 2.6, 1, [&] {
    return engine.status() == "Moving source outside video bounds · programme held";
  })) << engine.status().toStdString();
  EXPECT_TRUE(engine.frame().isNull());
  EXPECT_FALSE(engine.researchFrameUsable(seratoMonotonicSeconds()));

  ASSERT_TRUE(follow(movies.indexed, 7, 0, [&] { return usable(); })) << engine.status().toStdString();
  EXPECT_EQ(engine.status(), "Paused beyond video end · holding last valid frame");
  EXPECT_EQ(FollowMovies::indexOf(engine.frame()), 29);
  EXPECT_EQ(engine.loadAttempts(), 1);
}

TEST_F(DeckEngineMovieTest, UnplayableMoviesReportTheirErrorAndAreTriedAgain) {
  QTemporaryDir dir;
  const QString root = platform::canonicalPath(dir.path());
  const QString link = root + "/linked.mp4";
  ASSERT_EQ(::symlink(movies.indexed.toUtf8().constData(), link.toUtf8().constData()), 0);
  struct Case {
    QString movie;
    const char* status;
  };
  // The reason in words, as the guest loop gives it; the same movies it refuses.
  for (const Case& c :
       {Case{movies.soundOnly, "Video unavailable (Source file has no video track); retry pending"},
        Case{movies.instant, "Video unavailable (Choose a finite video with a valid duration.); retry pending"},
        Case{link, "Video unavailable (Path holds a symbolic link); retry pending"}}) {
    engine.clear();
    ASSERT_TRUE(follow(c.movie, 0.5, 0, [&] { return engine.status().startsWith("Video unavailable"); }));
    EXPECT_EQ(engine.status(), c.status);
    EXPECT_FALSE(engine.player());
  }
  // Two seconds later the same movie is loaded again, and fails again.
  const int attempts = engine.loadAttempts();
  ASSERT_TRUE(follow(link, 0.5, 0, [&] { return engine.loadAttempts() > attempts; }));
  ASSERT_TRUE(follow(link, 0.5, 0, [&] {
    return engine.status() == "Video unavailable (Path holds a symbolic link); retry pending";
  }));
}

TEST(FallbackLoopMovieTest, LoopsAShortMovieAndKeepsDeliveringPictures) {
  const FollowMovies& movies = FollowMovies::shared();
  FallbackLoopEngine engine;
  engine.configure(QUrl::fromLocalFile(movies.shortLoop));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        engine.copyFrame();
        return engine.loops() >= 1 && engine.usable() && engine.player()->rate() == 1.0f &&
               engine.player()->currentTime() < 0.9;
      },
      kWaitMs))
      << engine.status().toStdString();
  EXPECT_EQ(engine.status(), "Independent fallback loop · muted");
  ASSERT_TRUE(engine.captureRenderProof());

  // A movie without pictures: unavailable, and left alone when configured again.
  engine.configure(QUrl::fromLocalFile(movies.soundOnly));
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.status() == "Fallback video unavailable"; }, kWaitMs));
  EXPECT_FALSE(engine.player());
}

}  // namespace
