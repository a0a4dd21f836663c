// Moving a paused player: every move lands on the exact frame of its target and plays on from
// there, whichever way it is reached (decoding on within the group of pictures, a frame kept from
// before, or decoding from the keyframe), within the cache's bounds, and a move is answered as
// replaced or failed when it is.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>
#include <vector>

#include "SeekAndWait.h"
#include "platform/video/MovieError.h"
#include "platform/video/MoviePlayer.h"
#include "platform/video/MovieSource.h"
#include "platform/video/VideoDecoder.h"
#include "support/FixtureMedia.h"

extern "C" {
#include <libavutil/frame.h>
}

using glowmark::platform::MoviePlayer;
using glowmark::platform::VideoDecoder;
namespace movie_text = glowmark::platform::movie_text;
using glowmark::test::seekAndWait;

namespace {

constexpr int kFps = 10;

class MovieSeekTest : public ::testing::Test {
 protected:
  // Numbered grey movies of 30 frames at 10 fps with a keyframe every 12 frames (at 0, 1.2 and
  // 2.4 s): one with B-frames, some of which nothing refers to, one of reference frames only, one
  // whose B-frames always come three in a row with the middle one referred to by the others, and
  // one whose groups are open (their first B-frames refer to the group before).
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    const QStringList groups{"-g", "12", "-keyint_min", "12", "-sc_threshold", "0", "-pix_fmt", "yuv420p"};
    const auto encoded = [&](const char* name, const QStringList& options) {
      return make(name,
                  QStringList{"-f", "lavfi", "-i", glowmark::test::kNumberedGreyMovie, "-c:v", "libx264"} +
                      options + groups);
    };
    withBFrames_ = encoded("b-frames.mp4", {"-bf", "3"});
    referencesOnly_ = encoded("references.mp4", {"-bf", "0"});
    pyramid_ = encoded("pyramid.mp4", {"-bf", "3", "-x264-params", "b-adapt=0:b-pyramid=normal"});
    openGroups_ = encoded("open-groups.mp4", {"-bf", "3", "-x264-params", "b-adapt=0:open-gop=1"});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static QString make(const QString& name, const QStringList& arguments) {
    return glowmark::test::makeWithFfmpeg(dir_->filePath(name), arguments);
  }

  // The number of the frame handed out for `itemTime`, once it is there; −1 when none comes.
  static int frameFor(MoviePlayer& player, double itemTime, double* displayTime = nullptr) {
    std::optional<MoviePlayer::TimedFrame> frame;
    const bool came = QTest::qWaitFor(
        [&] {
          frame = player.copyFrameForItemTime(itemTime);
          return frame && frame->displayTime >= std::floor(itemTime * kFps + 1e-6) / kFps - 1e-6;
        },
        5000);
    if (!came || !frame) return -1;
    if (displayTime) *displayTime = frame->displayTime;
    return glowmark::test::numberedGreyFrame(frame->image);
  }

  // Moves the player to `seconds`; the completion comes with the target's frame, not with one
  // that a later frame replaces. The target's number, or −1 when the move did not finish.
  static int moveAndCheckCompletion(MoviePlayer& player, double seconds) {
    if (!seekAndWait(player, seconds)) {
      ADD_FAILURE() << "the move to " << seconds << " did not finish";
      return -1;
    }
    const int target = int(std::floor(seconds * kFps + 1e-6));
    const auto atCompletion = player.copyFrameForItemTime(seconds);
    EXPECT_TRUE(atCompletion);
    if (atCompletion) EXPECT_EQ(glowmark::test::numberedGreyFrame(atCompletion->image), target);
    return target;
  }

  // Waits until the frames ahead of the frame at `seconds` are decoded: the player stands.
  static void settle(MoviePlayer& player, double seconds) {
    const int last = int(std::ceil(player.duration() * kFps - 1e-6)) - 1;
    const int frame = int(std::floor(seconds * kFps + 1e-6));
    double shownAt = -1;
    frameFor(player, double(std::min(frame + 3, last)) / kFps + 0.001, &shownAt);
    EXPECT_GT(shownAt, double(frame) / kFps) << "the frames ahead never came";
    QTest::qWait(20);
  }

  static QTemporaryDir* dir_;
  static QString withBFrames_;
  static QString referencesOnly_;
  static QString pyramid_;
  static QString openGroups_;
};

QTemporaryDir* MovieSeekTest::dir_ = nullptr;
QString MovieSeekTest::withBFrames_;
QString MovieSeekTest::referencesOnly_;
QString MovieSeekTest::pyramid_;
QString MovieSeekTest::openGroups_;

TEST_F(MovieSeekTest, DecodingOnReachesTheRestOfTheGroupOfPicturesInEveryContainer) {
  const QString matroska = make("b-frames.mkv", {"-i", withBFrames_, "-c", "copy"});
  const QString stream = make("b-frames.ts", {"-i", withBFrames_, "-c", "copy", "-f", "mpegts"});
  struct Case {
    int frame;
    bool reaches;
  };
  for (const QString& movie : {withBFrames_, matroska, stream}) {
    SCOPED_TRACE(movie.toStdString());
    VideoDecoder decoder(movie);
    const auto tick = [&](int frame) {
      return decoder.start() + qint64(std::llround(frame * decoder.ticksPerSecond() / kFps));
    };
    const auto decodeTo = [&](int frame) {
      while (const AVFrame* decoded = decoder.nextFrame())
        if (decoder.timestampOf(decoded) >= tick(frame)) return true;
      return false;
    };
    EXPECT_FALSE(decoder.reachesByDecoding(tick(5))) << "before the first frame";
    ASSERT_TRUE(decodeTo(2));
    // Ahead in the first group only; not what was decoded, nor the next group.
    for (const Case c : {Case{1, false}, {2, false}, {5, true}, {9, true}, {12, false}, {20, false}})
      EXPECT_EQ(decoder.reachesByDecoding(tick(c.frame)), c.reaches) << "from frame 2 to " << c.frame;
    ASSERT_TRUE(decodeTo(14));
    // Up to the last frame of the second group, whose successor (a keyframe) is decoded before it.
    for (const Case c : {Case{13, false}, {20, true}, {23, true}, {24, false}, {29, false}})
      EXPECT_EQ(decoder.reachesByDecoding(tick(c.frame)), c.reaches) << "from frame 14 to " << c.frame;
    ASSERT_TRUE(decoder.seek(tick(0)));
    EXPECT_FALSE(decoder.reachesByDecoding(tick(5))) << "after a seek, before its first frame";
    ASSERT_FALSE(decodeTo(40));
    EXPECT_FALSE(decoder.reachesByDecoding(tick(40))) << "at the end";
  }
}

TEST_F(MovieSeekTest, ASeekForOneFrameEndsOnThatFrameAndASeekAfterItDecodesOn) {
  const QString matroska = make("pyramid.mkv", {"-i", pyramid_, "-c", "copy"});
  const QString stream = make("pyramid.ts", {"-i", pyramid_, "-c", "copy", "-f", "mpegts"});
  for (const QString& movie : {referencesOnly_, withBFrames_, pyramid_, openGroups_, matroska, stream}) {
    SCOPED_TRACE(movie.toStdString());
    VideoDecoder decoder(movie);
    const auto tick = [&](int frame) {
      return decoder.start() + qint64(std::llround(frame * decoder.ticksPerSecond() / kFps));
    };
    const auto numberOf = [&](const AVFrame* frame) {
      return int(std::lround(double(decoder.timestampOf(frame) - decoder.start()) * kFps /
                             decoder.ticksPerSecond()));
    };
    // What the picture shows, not only its timestamp: a frame decoded without its references
    // would show another grey.
    const auto shownNumber = [](const AVFrame* frame) {
      const int luma = frame->data[0][(frame->height / 2) * frame->linesize[0] + frame->width / 2];
      return int(std::lround((luma - 16) / 7.0));
    };
    // One decoder for every run, so that each starts from what the last one left: the end of a
    // run for one frame, frames decoded on, a run given up at its first frame, or the decoder of
    // single frames closed meanwhile.
    struct Run {
      int target;
      bool giveUp = false;
      bool decodeOn = true;
      bool releaseFirst = false;
    };
    for (const Run run : {Run{13}, Run{5}, Run{29}, Run{23, false, false}, Run{12}, Run{27, true}, Run{0},
                          Run{18, false, true, true}, Run{9}}) {
      const int target = run.target;
      SCOPED_TRACE(target);
      if (run.releaseFirst) decoder.releaseFrameDecoder();
      // From a group earlier, since an open group's keyframe may come after the target; from the
      // start in a transport stream, which seeks only roughly.
      const int from = movie.endsWith(".ts") ? 0 : std::max(0, target - 12);
      ASSERT_TRUE(decoder.seekForFrameAt(tick(from), tick(target) + 1));
      decoder.skipUnreferencedFramesBefore(tick(target) - 1);
      bool came = false;
      int after = 0;
      while (const AVFrame* frame = decoder.nextFrame()) {
        if (run.giveUp) {
          // What is left of the run would end at its frame: nothing may decode on from it.
          EXPECT_FALSE(decoder.reachesByDecoding(tick(numberOf(frame) + 1)));
          break;
        }
        if (numberOf(frame) == target) {
          came = true;
          EXPECT_EQ(shownNumber(frame), target);
        }
        if (numberOf(frame) > target) ++after;
      }
      decoder.decodeEveryFrame();
      if (run.giveUp) continue;
      EXPECT_TRUE(came);
      // Only frames read before the target (B-frames refer to a later one) come after it.
      if (!movie.endsWith(".ts") || decoder.stoppedAtFrame()) {
        EXPECT_TRUE(decoder.stoppedAtFrame());
        EXPECT_LE(after, 3);
      }
      if (!run.decodeOn) continue;
      ASSERT_TRUE(decoder.seek(tick(from)));
      int next = -1;
      while (const AVFrame* frame = decoder.nextFrame()) {
        if (numberOf(frame) > target) {
          next = numberOf(frame);
          EXPECT_EQ(shownNumber(frame), next);
          break;
        }
      }
      EXPECT_EQ(next, target < 29 ? target + 1 : -1) << "decoding on after it";
      EXPECT_FALSE(decoder.stoppedAtFrame());
    }
  }
}

// A keyframe that the frames before it still refer to (an open group) makes the codec hold back
// what is decoded from it until that keyframe is shown; a drain meets the held frames and ends
// there, before the frame it was for. One frame thread makes this happen on every run.
TEST_F(MovieSeekTest, ARunForOneFrameThatEndsShortIsNotTriedAgain) {
  VideoDecoder decoder(openGroups_);
  decoder.setFrameDecoderThreads(1);
  const auto tick = [&](int frame) {
    return decoder.start() + qint64(std::llround(frame * decoder.ticksPerSecond() / kFps));
  };
  const auto numberOf = [&](const AVFrame* frame) {
    return int(std::lround(double(decoder.timestampOf(frame) - decoder.start()) * kFps / decoder.ticksPerSecond()));
  };
  // From the second group's keyframe (frame 12) to a frame after it.
  ASSERT_TRUE(decoder.seekForFrameAt(tick(12), tick(16) + 1));
  bool came = false;
  while (const AVFrame* frame = decoder.nextFrame()) came = came || numberOf(frame) == 16;
  if (came) GTEST_SKIP() << "this codec library ends no drain before the frame asked for";
  EXPECT_TRUE(decoder.stoppedAtFrame());
  EXPECT_TRUE(decoder.drainEndedShort());

  // Every later run decodes on, through its frame and past it.
  for (const int target : {16, 26, 5}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(decoder.seekForFrameAt(tick(target - target % 12), tick(target) + 1));
    int last = -1;
    bool reached = false;
    while (const AVFrame* frame = decoder.nextFrame()) {
      last = numberOf(frame);
      reached = reached || last == target;
      if (last > target + 3) break;
    }
    EXPECT_TRUE(reached);
    EXPECT_GT(last, target);
    EXPECT_FALSE(decoder.stoppedAtFrame());
  }
}

// The same through a paused player: the frame before the target never stands in for it, and once
// a run ended short the player's later moves no longer make one.
TEST_F(MovieSeekTest, AMoveWhoseRunForOneFrameEndsShortStillLandsOnItsFrame) {
  auto decoder = std::make_unique<VideoDecoder>(openGroups_);
  decoder->setFrameDecoderThreads(1);
  MoviePlayer player(std::move(decoder), glowmark::platform::MovieSource::open(openGroups_));
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.status() == MoviePlayer::Status::ReadyToPlay; }, 5000));
  settle(player, 0);
  struct Move {
    double to;
    qint64 seeks;  // the run that ended short and the decoding on, then a plain seek
  };
  for (const Move move : {Move{1.65, 2}, Move{0.75, 1}}) {
    SCOPED_TRACE(move.to);
    const MoviePlayer::Statistics before = player.statistics();
    const int target = moveAndCheckCompletion(player, move.to);
    ASSERT_GE(target, 0);
    for (int next = target + 1; next <= std::min(target + 3, 29); ++next)
      EXPECT_EQ(frameFor(player, double(next) / kFps + 0.001), next);
    EXPECT_EQ(player.statistics().keyframeSeeks - before.keyframeSeeks, move.seeks);
    settle(player, move.to);
  }
}

TEST_F(MovieSeekTest, EveryMoveLandsOnTheExactFrameAndPlaysOnFromThere) {
  // How the target is reached and the three frames after it follow: decoded on; kept (and the
  // frames after it too); kept, but what follows may need decoding from the keyframe (a frame
  // nothing refers to was left out when it was first decoded); decoded from the keyframe;
  // either of the last two.
  enum class Way { decodedOn, kept, keptThenMaybeKeyframe, fromKeyframe, keptOrKeyframe };
  struct Case {
    double from;
    double to;
    Way way;             // with reference frames only
    Way wayWithBFrames;  // where frames nothing refers to were never decoded
  };
  const std::vector<Case> cases{
      {1.42, 1.55, Way::kept, Way::kept},                   // one frame ahead: decoded already
      {1.25, 2.15, Way::decodedOn, Way::decodedOn},         // ahead in the group
      {1.25, 2.35, Way::decodedOn, Way::decodedOn},         // to its last frame
      {2.15, 1.35, Way::kept, Way::keptOrKeyframe},         // behind in the group
      {2.15, 1.45, Way::kept, Way::keptOrKeyframe},         // the same, one frame on
      {2.3, 1.2, Way::kept, Way::keptThenMaybeKeyframe},    // back to its keyframe
      {1.05, 1.2, Way::kept, Way::kept},                    // the next keyframe, decoded already
      {0.85, 1.85, Way::fromKeyframe, Way::fromKeyframe},   // into the next group
      {0.5, 1.65, Way::fromKeyframe, Way::fromKeyframe},    // the same from the first frames
      {2.7, 0.95, Way::fromKeyframe, Way::fromKeyframe},    // into an earlier group
      {0.35, 0.05, Way::kept, Way::keptThenMaybeKeyframe},  // back to the first frame
  };
  struct Movie {
    QString path;
    bool bFrames;
    // Seeking by time can land on the keyframe after a target that an open group's first
    // B-frames show before it: the decoder then goes back once more, for the target and again
    // to decode on.
    bool mayLandLate = false;
  };
  for (const Movie& movie : {Movie{referencesOnly_, false}, Movie{withBFrames_, true}, Movie{pyramid_, true},
                             Movie{openGroups_, true, true}}) {
    const bool bFrames = movie.bFrames;
    for (const Case& c : cases) {
      SCOPED_TRACE(QStringLiteral("%1 from %2 to %3")
                       .arg(QFileInfo(movie.path).fileName())
                       .arg(c.from)
                       .arg(c.to)
                       .toStdString());
      MoviePlayer player(movie.path);
      ASSERT_TRUE(seekAndWait(player, c.from));
      settle(player, c.from);
      const MoviePlayer::Statistics before = player.statistics();
      const int target = moveAndCheckCompletion(player, c.to);
      ASSERT_GE(target, 0);
      double shownAt = -1;
      EXPECT_EQ(frameFor(player, c.to, &shownAt), target);
      EXPECT_NEAR(shownAt, double(target) / kFps, 1e-6);
      EXPECT_DOUBLE_EQ(player.currentTime(), c.to);
      // The frames after it follow without a gap, from wherever they come.
      for (int next = target + 1; next <= std::min(target + 3, 29); ++next)
        EXPECT_EQ(frameFor(player, double(next) / kFps + 0.001), next);
      const MoviePlayer::Statistics after = player.statistics();
      const qint64 seeks = after.keyframeSeeks - before.keyframeSeeks;
      const qint64 reused = after.framesReused - before.framesReused;
      switch (bFrames ? c.wayWithBFrames : c.way) {
        case Way::decodedOn:
          EXPECT_EQ(seeks, 0);
          EXPECT_EQ(reused, 0);
          break;
        case Way::kept:
          EXPECT_EQ(seeks, 0);
          EXPECT_GE(reused, 1);
          break;
        case Way::keptThenMaybeKeyframe:
          EXPECT_LE(seeks, 1);
          EXPECT_GE(reused, 1);
          break;
        // A paused player decodes the target alone, then goes back to its keyframe to decode on.
        case Way::fromKeyframe:
          if (movie.mayLandLate)
            EXPECT_TRUE(seeks == 2 || seeks == 4) << seeks;
          else
            EXPECT_EQ(seeks, 2);
          EXPECT_EQ(reused, 0);
          break;
        case Way::keptOrKeyframe:
          EXPECT_LE(seeks, 2);
          break;
      }
    }
  }
}

TEST_F(MovieSeekTest, TheKeptFramesStayWithinTheCacheBounds) {
  // One group of pictures each, of reference frames only, so that everything decoded could be
  // kept: 100 small frames (numbered modulo 30) against the count bound, 40 full-HD frames of
  // 3.1 MB against the 48 MiB bound.
  const QString small =
      make("long-group.mp4",
           {"-f", "lavfi", "-i", "nullsrc=s=64x48:r=10:d=10,geq=lum='16+mod(N\\,30)*7':cb=128:cr=128", "-c:v",
            "libx264", "-bf", "0", "-g", "100", "-keyint_min", "100", "-sc_threshold", "0", "-pix_fmt",
            "yuv420p"});
  const QString large =
      make("long-group-1080p.mp4",
           {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=10:d=4", "-c:v", "libx264", "-preset", "ultrafast",
            "-bf", "0", "-g", "40", "-keyint_min", "40", "-sc_threshold", "0", "-pix_fmt", "yuv420p"});
  struct Case {
    QString movie;
    double far;      // decoded to from the keyframe
    double near;     // behind it, among the frames kept
    double evicted;  // behind it, no longer kept
    qint64 mostFrames;
    qint64 leastFrames;
    bool numbered;
  };
  for (const Case& c :
       {Case{small, 9.05, 4.55, 0.25, 64, 64, true}, Case{large, 3.45, 2.95, 0.35, 16, 12, false}}) {
    SCOPED_TRACE(c.movie.toStdString());
    MoviePlayer player(c.movie);
    ASSERT_TRUE(seekAndWait(player, c.far));
    settle(player, c.far);
    MoviePlayer::Statistics figures = player.statistics();
    EXPECT_LE(figures.keptBytes, 48 * 1024 * 1024);
    EXPECT_LE(figures.framesKept, c.mostFrames);
    EXPECT_GE(figures.framesKept, c.leastFrames);
    for (const double target : {c.near, c.evicted}) {
      const MoviePlayer::Statistics before = player.statistics();
      ASSERT_TRUE(seekAndWait(player, target));
      double shownAt = -1;
      const int shown = frameFor(player, target, &shownAt);
      EXPECT_NEAR(shownAt, std::floor(target * kFps + 1e-6) / kFps, 1e-6) << target;
      if (c.numbered) {
        EXPECT_EQ(shown, int(std::floor(target * kFps + 1e-6)) % 30) << target;
      }
      figures = player.statistics();
      // Not kept: the target alone, then from its keyframe again to decode on.
      EXPECT_EQ(figures.keyframeSeeks - before.keyframeSeeks, target == c.near ? 0 : 2) << target;
      EXPECT_LE(figures.keptBytes, 48 * 1024 * 1024);
      EXPECT_LE(figures.framesKept, c.mostFrames);
    }
  }
}

TEST_F(MovieSeekTest, AMoveReplacedByAnotherReportsUnfinishedAndTheOtherLands) {
  struct Case {
    double first;
    double second;
  };
  // From 1.25 (frames 12 to 15 decoded): a kept frame, a frame ahead in the group, another group.
  for (const Case c : {Case{1.35, 2.1}, Case{2.1, 1.3}, Case{0.5, 1.45}, Case{2.2, 0.3}}) {
    SCOPED_TRACE(QStringLiteral("%1 then %2").arg(c.first).arg(c.second).toStdString());
    MoviePlayer player(withBFrames_);
    ASSERT_TRUE(seekAndWait(player, 1.25));
    settle(player, 1.25);
    std::vector<bool> results;
    player.seek(c.first, [&](bool ok) { results.push_back(ok); });
    player.seek(c.second, [&](bool ok) { results.push_back(ok); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 2; }, 5000));
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    EXPECT_EQ(frameFor(player, c.second), int(std::floor(c.second * kFps + 1e-6)));
  }
}

// A movie written to while it is open is another movie: a move fails, even onto a frame that
// was kept from before and needs nothing read.
TEST_F(MovieSeekTest, AMoveAfterTheFileChangedFails) {
  for (const double target : {1.3, 2.15, 0.5}) {
    SCOPED_TRACE(target);
    const QString path = dir_->filePath(QStringLiteral("changing-%1.mp4").arg(target));
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(withBFrames_, path));
    MoviePlayer player(path);
    ASSERT_TRUE(seekAndWait(player, 1.25));
    settle(player, 1.25);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(QByteArray(4096, '\0')), 4096);
    file.close();
    EXPECT_FALSE(seekAndWait(player, target));
    EXPECT_EQ(player.errorMessage().toStdString(), movie_text::changed);
    EXPECT_EQ(player.status(), MoviePlayer::Status::Failed);
  }
}

}  // namespace
