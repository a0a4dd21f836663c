#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <set>
#include <vector>

#include "platform/layers/MediaClock.h"
#include "platform/video/MovieError.h"
#include "platform/video/MoviePlayer.h"
#include "support/FixtureMedia.h"

using glowmark::platform::currentMediaTime;
using glowmark::platform::MovieError;
using glowmark::platform::MoviePlayer;
using glowmark::platform::MoviePlayerOptions;
namespace movie_text = glowmark::platform::movie_text;

namespace {

// Thirty frames at 10 fps (3 s); frame n has the grey level 16 + 7n, so every picture names
// the frame it came from.
class MoviePlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    indexed_ =
        make("indexed.mp4", {"-f", "lavfi", "-i", "nullsrc=s=64x48:r=10:d=3,geq=lum='16+N*7':cb=128:cr=128",
                             "-c:v", "libx264", "-g", "12", "-pix_fmt", "yuv420p"});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static QString make(const QString& name, const QStringList& arguments) {
    return glowmark::test::makeWithFfmpeg(dir_->filePath(name), arguments);
  }

  static int indexOf(const QImage& frame) {
    if (frame.isNull()) return -1;
    const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    return int(std::lround(centre.green() * 219.0 / 255.0 / 7.0));
  }

  static int shownIndex(MoviePlayer& player) { return indexOf(player.frameForHostTime(currentMediaTime())); }

  // Seeks and waits for the completion; returns what it reported.
  static bool seekAndWait(MoviePlayer& player, double seconds) {
    bool done = false, finished = false;
    player.seek(seconds, [&](bool ok) {
      done = true;
      finished = ok;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    return finished;
  }

  static QTemporaryDir* dir_;
  static QString indexed_;
};

QTemporaryDir* MoviePlayerTest::dir_ = nullptr;
QString MoviePlayerTest::indexed_;

TEST_F(MoviePlayerTest, StartsPausedOnTheFirstFrameAsOpaquePremultipliedPictures) {
  MoviePlayer player(indexed_);
  EXPECT_NEAR(player.duration(), 3.0, 0.05);
  EXPECT_DOUBLE_EQ(player.frameRate(), 10.0);
  EXPECT_EQ(player.frameSize(), QSize(64, 48));
  EXPECT_FALSE(player.isPlaying());

  ASSERT_TRUE(QTest::qWaitFor([&] { return !player.frameForHostTime(currentMediaTime()).isNull(); }, 5000));
  const QImage frame = player.frameForHostTime(currentMediaTime());
  EXPECT_EQ(frame.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(frame.size(), QSize(64, 48));
  EXPECT_EQ(qAlpha(frame.pixel(10, 10)), 255);
  EXPECT_EQ(indexOf(frame), 0);

  QTest::qWait(200);
  EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);
  EXPECT_EQ(shownIndex(player), 0);
}

TEST_F(MoviePlayerTest, SeeksExactlyToTheFrameOnScreenAtATime) {
  MoviePlayer player(indexed_);
  struct Case {
    double seconds;
    int frame;
  };
  // Keyframes every 12 frames: most targets need decoding forward from an earlier keyframe,
  // and going back needs a seek backwards.
  for (const Case c :
       std::vector<Case>{{1.0, 10}, {1.25, 12}, {0.05, 0}, {2.95, 29}, {1.99, 19}, {0.7, 7}, {9.0, 29}}) {
    ASSERT_TRUE(seekAndWait(player, c.seconds)) << c.seconds;
    EXPECT_EQ(shownIndex(player), c.frame) << c.seconds;
    EXPECT_NEAR(player.currentTime(), std::min(c.seconds, player.duration()), 1e-9) << c.seconds;
  }
}

TEST_F(MoviePlayerTest, ASeekReplacedByAnotherReportsUnfinished) {
  MoviePlayer player(indexed_);
  std::vector<bool> results;
  player.seek(2.0, [&](bool ok) { results.push_back(ok); });
  player.seek(0.5, [&](bool ok) { results.push_back(ok); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 2; }, 5000));
  EXPECT_EQ(results, (std::vector<bool>{false, true}));
  EXPECT_EQ(shownIndex(player), 5);
}

TEST_F(MoviePlayerTest, PlaysOnTheHostClockAndPausesWhereItIs) {
  MoviePlayer player(indexed_);
  ASSERT_TRUE(seekAndWait(player, 0.5));
  const double start = currentMediaTime();
  player.play();
  QTest::qWait(600);
  const double elapsed = currentMediaTime() - start;
  const double now = player.currentTime();
  EXPECT_NEAR(now, 0.5 + elapsed, 0.08);
  EXPECT_NEAR(shownIndex(player), int(std::floor(player.currentTime() * 10)), 1);

  player.pause();
  const double paused = player.currentTime();
  QTest::qWait(200);
  EXPECT_DOUBLE_EQ(player.currentTime(), paused);
  EXPECT_EQ(shownIndex(player), int(std::floor(paused * 10 + 1e-6)));
}

TEST_F(MoviePlayerTest, AOneShotMovieEndsOnItsLastFrameAndPauses) {
  MoviePlayer player(indexed_);
  QSignalSpy ended(&player, &MoviePlayer::ended);
  ASSERT_TRUE(seekAndWait(player, 2.6));
  player.play();
  ASSERT_TRUE(ended.wait(3000));
  EXPECT_EQ(ended.count(), 1);
  EXPECT_FALSE(player.isPlaying());
  EXPECT_NEAR(player.currentTime(), 3.0, 0.01);
  EXPECT_EQ(shownIndex(player), 29);
  // Play at the end has nothing to play.
  player.play();
  EXPECT_FALSE(player.isPlaying());
  // The loop of the audience output: back to the start and on.
  ASSERT_TRUE(seekAndWait(player, 0));
  player.play();
  QTest::qWait(300);
  EXPECT_TRUE(player.isPlaying());
  EXPECT_GT(player.currentTime(), 0.1);
  EXPECT_LT(player.currentTime(), 1.0);
}

TEST_F(MoviePlayerTest, ALoopingMovieWrapsToItsFirstFrameWithoutAGap) {
  MoviePlayer player(indexed_);
  player.setLooping(true);
  QSignalSpy ended(&player, &MoviePlayer::ended);
  ASSERT_TRUE(seekAndWait(player, 2.5));
  player.play();
  std::vector<int> seen;
  const double until = currentMediaTime() + 1.0;
  while (currentMediaTime() < until) {
    const int index = shownIndex(player);
    if (seen.empty() || seen.back() != index) seen.push_back(index);
    QTest::qWait(15);
  }
  EXPECT_EQ(ended.count(), 0);
  EXPECT_TRUE(player.isPlaying());
  EXPECT_NEAR(player.currentTime(), 0.5, 0.12);
  // 25 … 29 then 0 … 4 or so, in order and without a missing frame.
  const auto wrap = std::find(seen.begin(), seen.end(), 0);
  ASSERT_NE(wrap, seen.end());
  ASSERT_NE(wrap, seen.begin());
  EXPECT_EQ(*(wrap - 1), 29);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], (seen[i - 1] + 1) % 30) << i;
}

TEST_F(MoviePlayerTest, PlaysBackwardsAndEndsAtTheStart) {
  MoviePlayer player(indexed_);
  QSignalSpy ended(&player, &MoviePlayer::ended);
  ASSERT_TRUE(seekAndWait(player, 1.55));
  EXPECT_EQ(shownIndex(player), 15);
  player.setRate(-1);
  player.play();
  std::vector<int> seen;
  const double deadline = currentMediaTime() + 4;
  while (ended.count() == 0 && currentMediaTime() < deadline) {
    const int index = shownIndex(player);
    if (seen.empty() || seen.back() != index) seen.push_back(index);
    QTest::qWait(15);
  }
  ASSERT_EQ(ended.count(), 1);
  EXPECT_FALSE(player.isPlaying());
  EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);
  EXPECT_EQ(shownIndex(player), 0);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 15);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i], seen[i - 1]) << i;
  // Most frames of the way back were shown (groups of 12 frames are decoded backwards).
  EXPECT_GE(seen.size(), 12u);
}

TEST_F(MoviePlayerTest, ARateAnchoredOnTheHostClockSetsTimeAndSpeed) {
  MoviePlayer player(indexed_);
  const double host = currentMediaTime();
  player.setRate(2, 1.0, host);
  EXPECT_TRUE(player.isPlaying());
  EXPECT_DOUBLE_EQ(player.rate(), 2);
  EXPECT_NEAR(player.currentTimeAt(host + 0.25), 1.5, 1e-9);
  QTest::qWait(400);
  const double now = currentMediaTime();
  EXPECT_NEAR(player.currentTimeAt(now), 1.0 + 2 * (now - host), 1e-9);
  EXPECT_NEAR(shownIndex(player), int(std::floor(player.currentTimeAt(now) * 10)), 2);

  // Rate 0 pauses at the time given.
  player.setRate(0, 0.42, currentMediaTime());
  EXPECT_FALSE(player.isPlaying());
  EXPECT_DOUBLE_EQ(player.currentTime(), 0.42);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownIndex(player) == 4; }, 3000));
}

TEST_F(MoviePlayerTest, PeriodicObserversFollowPlayAndStopWithPause) {
  MoviePlayer player(indexed_);
  std::vector<double> times;
  const int token = player.addPeriodicTimeObserver(0.1, [&](double t) { times.push_back(t); });
  ASSERT_TRUE(seekAndWait(player, 0));
  player.play();
  QTest::qWait(650);
  player.pause();
  const size_t atPause = times.size();
  EXPECT_GE(atPause, 5u);
  EXPECT_LE(atPause, 12u);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i], times[i - 1]);
  QTest::qWait(300);
  EXPECT_EQ(times.size(), atPause);

  player.removeTimeObserver(token);
  player.play();
  QTest::qWait(300);
  EXPECT_EQ(times.size(), atPause);
}

TEST_F(MoviePlayerTest, FramesAreScaledToFitAndTurnedUpright) {
  const QString plain = make("plain.mp4", {"-f", "lavfi", "-i", "color=c=0x808080:s=160x90:r=10:d=1", "-c:v",
                                           "libx264", "-pix_fmt", "yuv420p"});
  const QString turned = make("turned.mp4", {"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
  MoviePlayerOptions options;
  options.maximumFrameSize = QSize(60, 60);
  MoviePlayer player(turned, options);
  EXPECT_EQ(player.frameSize(), QSize(33, 60));  // 90×160 upright, fitted into 60×60 (33.75 wide)
  ASSERT_TRUE(QTest::qWaitFor([&] { return !player.frameForHostTime(currentMediaTime()).isNull(); }, 5000));
  EXPECT_EQ(player.frameForHostTime(currentMediaTime()).size(), QSize(33, 60));
}

TEST_F(MoviePlayerTest, TheFrameSourceKeepsItsLastFrameAfterThePlayerIsGone) {
  std::shared_ptr<glowmark::platform::VideoFrameSource> source;
  {
    MoviePlayer player(indexed_);
    ASSERT_TRUE(seekAndWait(player, 2.0));
    source = player.frameSource();
    EXPECT_EQ(indexOf(source->frameForHostTime(currentMediaTime())), 20);
  }
  EXPECT_EQ(indexOf(source->frameForHostTime(currentMediaTime())), 20);
}

TEST_F(MoviePlayerTest, RefusesWhatItCannotPlay) {
  const QString sound = make("tone.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"});
  struct Case {
    QString path;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{dir_->filePath("missing.mp4"), movie_text::notFound},
                                         {sound, movie_text::noVideo}}) {
    try {
      MoviePlayer player(c.path);
      ADD_FAILURE() << "opened " << c.path.toStdString();
    } catch (const MovieError& error) {
      EXPECT_EQ(error.message().toStdString(), c.text);
    }
  }
}

}  // namespace
