#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "SeekAndWait.h"
#include "platform/files/FileIdentityOpen.h"
#include "platform/layers/MediaClock.h"
#include "platform/video/AudioDecoder.h"
#include "platform/video/MediaThreads.h"
#include "platform/video/MovieError.h"
#include "platform/video/MovieFile.h"
#include "platform/video/MoviePlayer.h"
#include "platform/video/VideoDecoder.h"
#include "support/DisguisedMovies.h"
#include "support/FixtureMedia.h"
#include "support/MainThreadWatch.h"

using glowmark::platform::currentMediaTime;
using glowmark::platform::MovieError;
using glowmark::platform::MoviePlayer;
using glowmark::platform::MoviePlayerOptions;
using glowmark::platform::MovieSource;
namespace movie_text = glowmark::platform::movie_text;
using glowmark::test::seekAndWait;

namespace {

// Thirty frames at 10 fps (3 s); frame n has the grey level 16 + 7n, so every picture names
// the frame it came from.
class MoviePlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    indexed_ = make("indexed.mp4", {"-f", "lavfi", "-i", glowmark::test::kNumberedGreyMovie, "-c:v",
                                    "libx264", "-g", "12", "-pix_fmt", "yuv420p"});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static QString make(const QString& name, const QStringList& arguments) {
    return glowmark::test::makeWithFfmpeg(dir_->filePath(name), arguments);
  }

  static int indexOf(const QImage& frame) { return glowmark::test::numberedGreyFrame(frame); }

  static int shownIndex(MoviePlayer& player) { return indexOf(player.frameForHostTime(currentMediaTime())); }

  static QTemporaryDir* dir_;
  static QString indexed_;
};

QTemporaryDir* MoviePlayerTest::dir_ = nullptr;
QString MoviePlayerTest::indexed_;

TEST_F(MoviePlayerTest, StartsPausedOnTheFirstFrameAsOpaquePictures) {
  MoviePlayer player(indexed_);
  EXPECT_NEAR(player.duration(), 3.0, 0.05);
  EXPECT_DOUBLE_EQ(player.frameRate(), 10.0);
  EXPECT_EQ(player.frameSize(), QSize(64, 48));
  EXPECT_FALSE(player.isPlaying());

  ASSERT_TRUE(QTest::qWaitFor([&] { return !player.frameForHostTime(currentMediaTime()).isNull(); }, 5000));
  const QImage frame = player.frameForHostTime(currentMediaTime());
  EXPECT_EQ(frame.format(), QImage::Format_RGB32);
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

// A transport stream seeks only roughly, often past the keyframe before the target.
TEST_F(MoviePlayerTest, AMovieThatSeeksRoughlyStillShowsTheExactFrame) {
  const QString stream = make("indexed.ts", {"-i", indexed_, "-c", "copy", "-f", "mpegts"});
  MoviePlayer player(stream);
  for (const double seconds : {1.0, 2.45, 0.35, 2.95}) {
    ASSERT_TRUE(seekAndWait(player, seconds)) << seconds;
    EXPECT_EQ(shownIndex(player), int(std::floor(seconds * 10 + 1e-6))) << seconds;
  }
}

// Processor seconds spent so far by the decoding threads of every movie player.
double decodingThreadSeconds() {
  double seconds = 0;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(tasks.filePath(task + "/stat"));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < open || line.mid(open + 1, close - open - 1) != "movie decode") continue;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state is field 3 of the line, utime and stime fields 14 and 15.
    if (fields.size() > 12)
      seconds += double(fields[11].toLongLong() + fields[12].toLongLong()) / ::sysconf(_SC_CLK_TCK);
  }
  return seconds;
}

// A movie whose end was decoded while it was still being copied, then played on once the copy
// went on: its decoder must neither spin at the old end holding the player's lock nor decode
// the grown file as the movie it opened.
TEST_F(MoviePlayerTest, AFileThatGrowsAfterItsEndWasDecodedNeitherSpinsNorHoldsTheLock) {
  const QString stream = make("whole.ts", {"-i", indexed_, "-c", "copy", "-f", "mpegts"});
  QFile whole(stream);
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  const QByteArray half = bytes.left(bytes.size() / 2 / 188 * 188);
  const QString path = glowmark::test::writeFixtureFile(dir_->filePath("copying.ts"), half);

  MoviePlayer player(path);
  QSignalSpy ended(&player, &MoviePlayer::ended);
  ASSERT_TRUE(seekAndWait(player, 0.9));
  player.play();
  ASSERT_TRUE(ended.wait(5000)) << "the end of the copied part";
  const double oldEnd = player.duration();

  QFile growing(path);
  ASSERT_TRUE(growing.open(QIODevice::Append));
  ASSERT_EQ(growing.write(bytes.mid(half.size())), bytes.size() - half.size());
  growing.close();
  // Back to the old end and on: the clock stops there, the decoder finds frames after it.
  player.seek(oldEnd);
  player.play();

  glowmark::test::MainThreadWatch watch(30);
  const double cpuBefore = decodingThreadSeconds();
  const double start = currentMediaTime();
  double longestCall = 0;
  while (currentMediaTime() - start < 1.5) {
    const double t0 = currentMediaTime();
    player.frameForHostTime(t0);
    player.currentTime();
    player.isPlaying();
    longestCall = std::max(longestCall, currentMediaTime() - t0);
    QTest::qWait(5);
  }
  const double cpu = decodingThreadSeconds() - cpuBefore;
  EXPECT_EQ(player.errorMessage().toStdString(), movie_text::changed);
  EXPECT_EQ(player.status(), MoviePlayer::Status::Failed);
  // Freeze and spin bounds, not speed goals: a spinning decoder burns the whole 1.5 s, and
  // a lock held by it would stop these calls for ever.
  EXPECT_LT(cpu, 0.75) << "the decoding thread spins";
  EXPECT_LT(longestCall, 1.0);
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

  // A new largest size holds for the frames decoded from then on.
  const struct {
    QSize maximum;
    QSize frames;
    double seekTo;
  } changes[] = {{QSize(30, 30), QSize(16, 30), 0.5},
                 {QSize(), QSize(90, 160), 0.2},
                 {QSize(60, 60), QSize(33, 60), 0.7}};
  for (const auto& change : changes) {
    player.setMaximumFrameSize(change.maximum);
    EXPECT_EQ(player.frameSize(), change.frames);
    ASSERT_TRUE(glowmark::test::seekAndWait(player, change.seekTo));
    EXPECT_EQ(player.frameForHostTime(currentMediaTime()).size(), change.frames) << change.seekTo;
  }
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

// A painter that finds the player's lock taken (its decoding thread put off the processor in one
// of its short steps) gets the frame just queued for the opening or a move, not an older picture
// or none at all.
TEST_F(MoviePlayerTest, APainterThatFindsThePlayerBusyStillGetsTheFrameJustQueued) {
  // The frame a painter gets while another thread holds the player's lock.
  const auto whileBusy = [](MoviePlayer& player) {
    std::promise<void> locked, release;
    std::thread holder([&] {
      const auto held = glowmark::platform::holdPlayerLockForTesting(player);
      locked.set_value();
      release.get_future().wait();
    });
    locked.get_future().wait();
    const int index = indexOf(player.frameSource()->frameForHostTime(currentMediaTime()));
    release.set_value();
    holder.join();
    return index;
  };
  MoviePlayer player(indexed_);
  const auto busyIndex = [&] { return whileBusy(player); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.status() == MoviePlayer::Status::ReadyToPlay; }, 5000));
  EXPECT_EQ(busyIndex(), 0) << "after opening";
  // Moved away at once: until the move's frame comes, the picture stays (or that frame is there).
  player.seek(2.0);
  const int meanwhile = shownIndex(player);
  EXPECT_TRUE(meanwhile == 0 || meanwhile == 20) << meanwhile;
  // Into another group, back within it, and after the picture was handed out once.
  for (const auto& [seconds, frame] : std::vector<std::pair<double, int>>{{2.0, 20}, {1.45, 14}, {0.3, 3}}) {
    ASSERT_TRUE(seekAndWait(player, seconds));
    EXPECT_EQ(busyIndex(), frame) << seconds;
    EXPECT_EQ(shownIndex(player), frame) << seconds;
  }

  // Opened and set playing at once, before anything was handed out: once a frame is due, the
  // busy painter gets it, and later ones as the clock moves on.
  MoviePlayer playing(indexed_);
  const auto busyPlayingIndex = [&] { return whileBusy(playing); };
  playing.setRate(1, 1.0, currentMediaTime());
  int seen = -1;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (seen = busyPlayingIndex()) >= 0; }, 5000));
  EXPECT_GE(seen, 10);
  EXPECT_TRUE(QTest::qWaitFor([&] { return busyPlayingIndex() >= seen + 3; }, 5000));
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

// The movie at `path` behind a descriptor opened the careful way.
MovieSource descriptorSource(const QString& path) {
  auto verified =
      glowmark::platform::openCanonicalNoFollow(glowmark::platform::canonicalPath(path), std::nullopt);
  EXPECT_TRUE(verified.has_value());
  if (!verified) return MovieSource::open(path);
  return MovieSource::descriptor(std::move(verified->descriptor), path);
}

TEST_F(MoviePlayerTest, TheTimedOutputGivesTheFrameOnScreenAtAnItemTimeWithItsDisplayTime) {
  MoviePlayer player(indexed_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.status() == MoviePlayer::Status::ReadyToPlay; }, 5000));
  ASSERT_TRUE(seekAndWait(player, 1.25));

  const double now = player.currentTime();
  EXPECT_DOUBLE_EQ(now, 1.25);
  EXPECT_DOUBLE_EQ(player.itemTimeForHostTime(currentMediaTime()), 1.25);
  ASSERT_TRUE(player.hasNewFrameForItemTime(now));
  auto frame = player.copyFrameForItemTime(now);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(indexOf(frame->image), 12);
  EXPECT_NEAR(frame->displayTime, 1.2, 1e-6);
  // Nothing new for the same time once it is copied; the next frame is new once decoded.
  EXPECT_FALSE(player.hasNewFrameForItemTime(now));
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.hasNewFrameForItemTime(1.35); }, 5000));
  frame = player.copyFrameForItemTime(1.35);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(indexOf(frame->image), 13);
  EXPECT_NEAR(frame->displayTime, 1.3, 1e-6);

  // No decoded frame starts at or before a time the decoder has not reached.
  ASSERT_TRUE(seekAndWait(player, 2.0));
  EXPECT_FALSE(player.copyFrameForItemTime(0.5).has_value());
  EXPECT_FALSE(player.hasNewFrameForItemTime(0.5));
}

TEST_F(MoviePlayerTest, ReportsWhatItsClockDoesAndCancelsAWaitingSeek) {
  MoviePlayer player(indexed_);
  EXPECT_EQ(player.timeControlStatus(), MoviePlayer::TimeControlStatus::Paused);
  EXPECT_TRUE(player.reasonForWaitingToPlay().isEmpty());
  ASSERT_TRUE(seekAndWait(player, 0.5));
  player.play();
  EXPECT_EQ(player.timeControlStatus(), MoviePlayer::TimeControlStatus::Playing);

  // A seek while playing holds the clock at its target until that frame is decoded.
  std::vector<bool> results;
  player.seek(2.0, [&](bool finished) { results.push_back(finished); });
  EXPECT_EQ(player.timeControlStatus(), MoviePlayer::TimeControlStatus::WaitingToPlayAtSpecifiedRate);
  EXPECT_EQ(player.reasonForWaitingToPlay(), "decodingTargetFrame");
  player.cancelPendingSeeks();
  EXPECT_EQ(results, std::vector<bool>{false});
  player.cancelPendingSeeks();
  EXPECT_EQ(results.size(), 1u);
  // The clock goes on from the target of the cancelled seek once its frame is there.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return player.timeControlStatus() == MoviePlayer::TimeControlStatus::Playing; }, 5000));
  EXPECT_GE(player.currentTime(), 2.0);
  player.pause();
  EXPECT_EQ(player.timeControlStatus(), MoviePlayer::TimeControlStatus::Paused);
  EXPECT_EQ(player.status(), MoviePlayer::Status::ReadyToPlay);
}

TEST_F(MoviePlayerTest, PlaysFromAVerifiedDescriptorEvenWhenThePathIsReplacedMeanwhile) {
  const QString path = dir_->filePath("swapped.mp4");
  ASSERT_TRUE(QFile::copy(indexed_, path));
  const MovieSource source = descriptorSource(path);
  // Another movie under the same name: the player keeps reading the file it was given.
  const QString other = make("grey.mp4", {"-f", "lavfi", "-i", "color=c=0x808080:s=64x48:r=10:d=3", "-c:v",
                                          "libx264", "-pix_fmt", "yuv420p"});
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QFile::copy(other, path));

  MoviePlayer player(source);
  EXPECT_EQ(player.path(), path);
  EXPECT_NEAR(player.duration(), 3.0, 0.05);
  ASSERT_TRUE(seekAndWait(player, 1.25));
  EXPECT_EQ(shownIndex(player), 12);
  ASSERT_TRUE(seekAndWait(player, 2.95));
  EXPECT_EQ(shownIndex(player), 29);
}

// Every way of opening a movie by its path: each refuses, reads no other file and never waits.
TEST_F(MoviePlayerTest, AFileNamedLikeAMovieIsReadOnlyAsALocalMovieContainer) {
  glowmark::test::DisguisedMovies disguised(indexed_);
  using Open = std::function<void(const QString&)>;
  const struct {
    const char* reader;
    Open open;
  } readers[] = {
      {"decoder", [](const QString& path) { glowmark::platform::VideoDecoder decoder(path); }},
      {"movie file", [](const QString& path) { glowmark::platform::MovieFile(path).firstFrame(); }},
      {"player", [](const QString& path) { MoviePlayer player(path); }},
      {"sound decoder", [](const QString& path) { glowmark::platform::AudioDecoder decoder(path); }},
  };
  for (const auto& reader : readers) {
    for (const auto& c : disguised.cases()) {
      SCOPED_TRACE(std::string(reader.reader) + ": " + c.what);
      const auto refused = glowmark::platform::runMediaWorkWithin<bool>(10000, "test open", [&] {
        try {
          reader.open(c.path);
          return false;
        } catch (const MovieError&) {
          return true;
        }
      });
      ASSERT_TRUE(refused.has_value()) << "opening waited";
      EXPECT_TRUE(*refused) << "opened";
      disguised.expectBaitsUntouched(c.what);
    }
  }
  EXPECT_TRUE(glowmark::platform::waitForMediaWork(5000));

  // The movie itself passes, and so do other local movie containers.
  const QString matroska = make("indexed.mkv", {"-i", indexed_, "-c", "copy"});
  for (const QString& movie : {indexed_, matroska}) {
    glowmark::platform::VideoDecoder decoder(descriptorSource(movie));
    EXPECT_NEAR(decoder.duration(), 3.0, 0.05) << movie.toStdString();
    EXPECT_NEAR(glowmark::platform::VideoDecoder(movie).duration(), 3.0, 0.05) << movie.toStdString();
  }
}

}  // namespace
