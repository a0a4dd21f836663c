// A decoder that changes its number of frame threads while decoding on, or at a seek, hands out
// exactly the frames, pictures and times of one that never changes; a player asked to save
// threads decodes on one only while it plays steadily at about the movie's speed.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>
#include <ostream>
#include <set>
#include <vector>

#include "SeekAndWait.h"
#include "platform/video/MoviePlayer.h"
#include "platform/video/VideoDecoder.h"
#include "support/FixtureMedia.h"

extern "C" {
#include <libavutil/frame.h>
}

using glowmark::platform::MoviePlayer;
using glowmark::platform::MoviePlayerOptions;
using glowmark::platform::VideoDecoder;

namespace {

struct Decoded {
  qint64 timestamp = 0;
  QByteArray picture;  // a hash of the planes' visible bytes
  bool operator==(const Decoded&) const = default;
};

void PrintTo(const Decoded& frame, std::ostream* out) {
  *out << "frame at " << frame.timestamp << " (" << frame.picture.toHex().left(8).toStdString() << ")";
}

Decoded decoded(const VideoDecoder& decoder, const AVFrame* frame) {
  QCryptographicHash hash(QCryptographicHash::Sha1);
  for (int plane = 0; plane < 3 && frame->data[plane]; ++plane) {
    const int rows = plane == 0 ? frame->height : (frame->height + 1) / 2;
    const int bytes = plane == 0 ? frame->width : (frame->width + 1) / 2;
    for (int y = 0; y < rows; ++y)
      hash.addData(QByteArrayView(frame->data[plane] + qptrdiff(y) * frame->linesize[plane], bytes));
  }
  return Decoded{decoder.timestampOf(frame), hash.result()};
}

std::vector<Decoded> decodeAll(VideoDecoder& decoder) {
  std::vector<Decoded> frames;
  while (const AVFrame* frame = decoder.nextFrame()) frames.push_back(decoded(decoder, frame));
  return frames;
}

class DecodingThreadsTest : public ::testing::Test {
 protected:
  // Moving pictures with B-frames, 6 s at 10 fps, a keyframe every 8 frames.
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    const QStringList source{"-f",
                             "lavfi",
                             "-i",
                             "testsrc2=s=96x64:r=10:d=6",
                             "-pix_fmt",
                             "yuv420p",
                             "-g",
                             "8",
                             "-keyint_min",
                             "8",
                             "-sc_threshold",
                             "0",
                             "-bf",
                             "3"};
    h264_ = make("h264.mp4", source + QStringList{"-c:v", "libx264"});
    startCodes_ = make("h264.ts", {"-i", h264_, "-c", "copy", "-f", "mpegts"});
    openGroups_ = make("open.mp4", source + QStringList{"-c:v", "libx264", "-x264-params", "open-gop=1"});
    steady_ = make("steady.mp4", {"-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=12", "-pix_fmt", "yuv420p",
                                  "-g", "10", "-keyint_min", "10", "-sc_threshold", "0", "-c:v", "libx264"});
    longGroups_ = make("long-groups.mp4", {"-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=12", "-pix_fmt",
                                           "yuv420p", "-g", "100", "-keyint_min", "100", "-sc_threshold", "0", "-c:v", "libx264"});
    hevc_ = make("hevc.mp4",
                 source + QStringList{"-c:v", "libx265", "-x265-params", "log-level=none:open-gop=0"});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static QString make(const QString& name, const QStringList& arguments) {
    return glowmark::test::makeWithFfmpeg(dir_->filePath(name), arguments);
  }

  static QTemporaryDir* dir_;
  static QString h264_, startCodes_, openGroups_, hevc_, steady_, longGroups_;
};

QTemporaryDir* DecodingThreadsTest::dir_ = nullptr;
QString DecodingThreadsTest::h264_;
QString DecodingThreadsTest::startCodes_;
QString DecodingThreadsTest::openGroups_;
QString DecodingThreadsTest::hevc_;
QString DecodingThreadsTest::steady_;
QString DecodingThreadsTest::longGroups_;

TEST_F(DecodingThreadsTest, ChangingThreadsWhileDecodingOnKeepsEveryFrameAsItWas) {
  struct Case {
    QString movie;
    bool changesMidway;  // its keyframes start afresh, so the count changes before a seek
  };
  for (const Case& c :
       {Case{h264_, true}, Case{startCodes_, true}, Case{hevc_, true}, Case{openGroups_, false}}) {
    SCOPED_TRACE(c.movie.toStdString());
    VideoDecoder plain(c.movie);
    const std::vector<Decoded> expected = decodeAll(plain);
    ASSERT_EQ(expected.size(), 60u);

    VideoDecoder changing(c.movie);
    const int opening = changing.frameThreads();
    std::vector<Decoded> frames;
    std::set<int> used;
    // One thread, then back to the opening count, and so on, asked for every seven frames: each
    // ask lands in the middle of a group of pictures.
    int asks = 0;
    while (const AVFrame* frame = changing.nextFrame()) {
      frames.push_back(decoded(changing, frame));
      used.insert(changing.frameThreads());
      if (frames.size() % 7 == 0) changing.setFrameThreads(++asks % 2 ? 1 : 0);
    }
    EXPECT_EQ(frames, expected);
    if (c.changesMidway && opening > 1) {
      EXPECT_EQ(used, (std::set<int>{1, opening}));
    } else {
      EXPECT_EQ(used, std::set<int>{opening}) << "a keyframe that frames after it may refer past";
    }
  }
}

TEST_F(DecodingThreadsTest, ASeekTakesTheCountAskedForAtOnce) {
  // (A transport stream seeks only roughly: where it lands is the player's business.)
  for (const QString& movie : {h264_, hevc_}) {
    SCOPED_TRACE(movie.toStdString());
    VideoDecoder plain(movie);
    const std::vector<Decoded> expected = decodeAll(plain);
    ASSERT_FALSE(expected.empty());

    VideoDecoder decoder(movie);
    const int opening = decoder.frameThreads();
    for (int k = 0; k < 5; ++k) ASSERT_NE(decoder.nextFrame(), nullptr);
    decoder.setFrameThreads(1);
    ASSERT_TRUE(decoder.seek(expected[24].timestamp));
    EXPECT_EQ(decoder.frameThreads(), 1);
    EXPECT_EQ(decodeAll(decoder), std::vector<Decoded>(expected.begin() + 24, expected.end()));
    decoder.setFrameThreads(0);
    ASSERT_TRUE(decoder.seek(expected[0].timestamp));
    EXPECT_EQ(decoder.frameThreads(), opening);
    EXPECT_EQ(decodeAll(decoder), expected);
  }
}

TEST_F(DecodingThreadsTest, APlayerSavingThreadsDecodesOnOneOnlyWhilePlayingSteadily) {
  const int all = VideoDecoder(steady_).frameThreads();
  if (all < 2) GTEST_SKIP() << "this machine decodes on one thread anyway";
  MoviePlayer player(steady_, MoviePlayerOptions{.oneThreadWhilePlaying = true});
  const auto threadsBecome = [&](int threads) {
    return QTest::qWaitFor([&] { return player.statistics().frameThreads == threads; }, 5000);
  };
  player.play();
  EXPECT_TRUE(threadsBecome(1)) << "playing at the movie's own speed";
  // Fast play needs the threads again; and so does a move, which decodes from its keyframe.
  player.setRate(2.0);
  EXPECT_TRUE(threadsBecome(all)) << "playing twice as fast";
  player.setRate(1.0);
  EXPECT_TRUE(threadsBecome(1));
  player.pause();
  EXPECT_TRUE(glowmark::test::seekAndWait(player, 1.0));
  EXPECT_TRUE(threadsBecome(all)) << "moved while paused";

  // A paused move a little ahead within the group, after steady play on one thread, does not
  // decode on there: it takes all the threads from the keyframe. (Keyframes every 4 s: one
  // thread from the second, at 4 s, and the move lands before the third.)
  MoviePlayer longer(longGroups_, MoviePlayerOptions{.oneThreadWhilePlaying = true});
  longer.play();
  ASSERT_TRUE(QTest::qWaitFor([&] { return longer.statistics().frameThreads == 1; }, 8000));
  longer.pause();
  EXPECT_TRUE(glowmark::test::seekAndWait(longer, longer.currentTime() + 0.6));
  EXPECT_TRUE(QTest::qWaitFor([&] { return longer.statistics().frameThreads == all; }, 5000))
      << "moved ahead in the group while paused";

  // A player that was not asked keeps its threads all along.
  MoviePlayer plain(steady_);
  plain.play();
  QTest::qWait(2500);
  EXPECT_EQ(plain.statistics().frameThreads, 0) << "no choice was made";
}

}  // namespace
