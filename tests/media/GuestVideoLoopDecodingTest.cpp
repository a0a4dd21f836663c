#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "media/GuestVideoLoopDecoding.h"
#include "platform/video/VideoDecoder.h"
#include "support/FixtureMedia.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace glowmark {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Decoding alone saves the codec threads' own cost, but only a movie that one thread decodes
// with room to spare may start without them.
TEST(GuestLoopDecoding, StartsAloneOnlyOnAMovieItDecodesWithRoomToSpare) {
  const struct {
    double secondsPerFrame;
    double frameRate;
    bool alone;
  } cases[] = {
      // clang-format off
      {0.008, 60, true},   // 48 % of a 60 Hz picture's time
      {0.009, 60, false},  // 54 %
      {0.016, 30, true},
      {0.017, 30, false},
      {0.008, 0, true},  // an unknown rate is taken as 60
      {0.009, 0, false},
      {0.001, kInf, true},
      {0.0, 60, true},
      {-1, 60, false},
      {std::nan(""), 60, false},
      {kInf, 60, false},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.secondsPerFrame << " s at " << c.frameRate << " Hz");
    EXPECT_EQ(GuestLoopDecoding::startsAlone(c.secondsPerFrame, c.frameRate), c.alone);
  }
}

// While playing, the average of the latest pictures decides, so that one slow picture (which the
// frames queued ahead absorb) moves nothing, a movie that gets heavier moves before it drops
// pictures, and a picture that came late moves at once.
TEST(GuestLoopDecoding, AsksForThreadsWhenTheLatestPicturesCostTooMuchOrOneCameLate) {
  constexpr int window = GuestLoopDecoding::kPlayingWindow;
  const double picture = 1.0 / 60;
  const struct Case {
    const char* what;
    double frameRate;
    std::vector<double> costs;  // seconds, in the order decoded
    int asksAt;                 // index of the first picture after which it asks; −1: never
  } cases[] = {
      {"cheap throughout", 60, std::vector<double>(500, 0.3 * picture), -1},
      {"heavy from the start: once the window is full", 60, std::vector<double>(100, 0.9 * picture),
       window - 1},
      {"cheap, then heavy: at the 13th heavy one (30 % and 100 % of a picture's time)", 60,
       [&] {
         std::vector<double> costs(100, 0.3 * picture);
         std::fill(costs.begin() + 60, costs.end(), picture);
         return costs;
       }(),
       60 + 12},
      {"one picture of three pictures' time among cheap ones", 60,
       [&] {
         std::vector<double> costs(200, 0.3 * picture);
         costs[100] = 3 * picture;
         return costs;
       }(),
       -1},
      {"70 % of a 60 Hz picture in a 30 Hz movie", 30, std::vector<double>(200, 0.7 * picture), -1},
      {"70 % of a 60 Hz picture, rate unknown", 0, std::vector<double>(200, 0.7 * picture), window - 1},
      {"readings that are no time are left out", 60,
       [&] {
         std::vector<double> costs(200, 0.3 * picture);
         for (size_t i = 0; i < costs.size(); i += 2) costs[i] = i % 4 ? -1.0 : std::nan("");
         return costs;
       }(),
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestLoopDecoding watch(c.frameRate);
    int asked = -1;
    for (size_t i = 0; i < c.costs.size() && asked < 0; ++i)
      if (watch.wantsThreads(c.costs[i])) asked = int(i);
    EXPECT_EQ(asked, c.asksAt);
    EXPECT_EQ(watch.alone(), c.asksAt < 0);
  }

  GuestLoopDecoding late(60);
  EXPECT_FALSE(late.wantsThreads(0.1 * picture));
  late.pictureCameLate();
  EXPECT_TRUE(late.alone()) << "still decoding alone until the decoder hears it";
  EXPECT_TRUE(late.wantsThreads(0.1 * picture));
  EXPECT_FALSE(late.alone());
}

// Says yes after the picture numbered `picture` (from 0), and counts how often it was asked.
class AskAfter final : public platform::DecodingWatch {
 public:
  explicit AskAfter(int picture) : picture_(picture) {}
  bool wantsThreads(double) override { return asked_++ == picture_; }
  int asked() const { return asked_; }

 private:
  const int picture_;
  int asked_ = 0;
};

struct Picture {
  qint64 timestamp = 0;
  QByteArray pixels;
  bool keyframe = false;
  int threads = 0;  // the decoder's as it handed the picture out
  bool operator==(const Picture& other) const {
    return timestamp == other.timestamp && pixels == other.pixels;
  }
};

// Every picture on from where the decoder stands, its planes byte for byte.
std::vector<Picture> decodeToTheEnd(platform::VideoDecoder& decoder) {
  std::vector<Picture> pictures;
  while (const AVFrame* frame = decoder.nextFrame()) {
    EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
    Picture picture{.timestamp = decoder.timestampOf(frame),
                    .keyframe = frame->key_frame != 0,
                    .threads = decoder.frameThreads()};
    for (int plane = 0; plane < 3; ++plane) {
      const int width = plane ? (frame->width + 1) / 2 : frame->width;
      const int height = plane ? (frame->height + 1) / 2 : frame->height;
      for (int row = 0; row < height; ++row)
        picture.pixels.append(
            reinterpret_cast<const char*>(frame->data[plane] + row * frame->linesize[plane]), width);
    }
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

// A decoder alone told to take the codec's threads goes over at a keyframe that starts afresh
// after that, and hands out the very pictures the decoder alone would have: none lost, none
// twice, every byte the same. A movie whose keyframes do not start afresh (open groups of
// pictures, whose pictures after a keyframe refer to ones before it) goes over at the start of
// the next pass instead; one whose only later keyframe is its last picture goes over there; a
// seek before any keyframe came goes over at the seek.
TEST(GuestLoopDecoding, GoingOverToTheCodecsThreadsLosesAndRepeatsNoPicture) {
  if (QThread::idealThreadCount() < 2)
    GTEST_SKIP() << "this machine has one core: the codec's threads are the decoder alone";
  QTemporaryDir folder;
  const QString source = QStringLiteral("testsrc2=s=160x90:r=30:d=1.6");  // 48 pictures
  const auto movie = [&](const QString& name, const QStringList& encoding) {
    return test::makeWithFfmpeg(folder.filePath(name), QStringList{"-f", "lavfi", "-i", source} + encoding +
                                                           QStringList{"-pix_fmt", "yuv420p"});
  };
  const QString closed = movie("closed.mp4", {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3",
                                              "-x264-params", "keyint=12:min-keyint=12:scenecut=0"});
  const QString open =
      movie("open.mp4", {"-c:v", "libx265", "-x265-params",
                         "keyint=12:min-keyint=12:scenecut=0:bframes=3:open-gop=1:log-level=error"});
  const QString manyLeading = movie(
      "leading.mp4", {"-c:v", "libx265", "-x265-params",
                      "keyint=16:min-keyint=16:scenecut=0:bframes=8:b-adapt=0:open-gop=1:log-level=error"});
  const QString lastKey = movie("last-key.mp4", {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g",
                                                 "100", "-force_key_frames", "expr:eq(n,47)"});
  const struct Case {
    const char* what;
    QString file;
    int askAfter;
    bool seekAtOnce;  // seeks to the start right after asking
    bool overMidway;  // goes over before the end of the first pass
  } cases[] = {
      {"closed groups, asked at the first picture", closed, 0, false, true},
      {"closed groups, asked just before a keyframe", closed, 10, false, true},
      {"closed groups, asked late", closed, 30, false, true},
      {"open groups, asked early", open, 3, false, false},
      {"open groups, asked just before a keyframe", open, 22, false, false},
      {"many leading pictures", manyLeading, 3, false, false},
      {"the only later keyframe is the last picture", lastKey, 5, false, true},
      {"a seek before the next keyframe", closed, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::MovieSource file = platform::MovieSource::open(c.file);
    platform::VideoDecoder reference(file, 1);
    const std::vector<Picture> expected = decodeToTheEnd(reference);
    ASSERT_EQ(expected.size(), 48u);

    platform::VideoDecoder decoder(file, 1);
    auto watch = std::make_shared<AskAfter>(c.askAfter);
    decoder.setDecodingWatch(watch);
    std::vector<Picture> pass;
    for (int i = 0; i <= c.askAfter; ++i) {
      const AVFrame* frame = decoder.nextFrame();
      ASSERT_NE(frame, nullptr);
      pass.push_back(Picture{.timestamp = decoder.timestampOf(frame)});
    }
    EXPECT_EQ(watch->asked(), c.askAfter + 1);
    if (c.seekAtOnce) {
      ASSERT_TRUE(decoder.seek(decoder.start()));
      EXPECT_GT(decoder.frameThreads(), 1)
          << "a seek starts the codec afresh: the threads take over there";
      EXPECT_EQ(decodeToTheEnd(decoder), expected);
      continue;
    }
    const std::vector<Picture> rest = decodeToTheEnd(decoder);
    EXPECT_EQ(watch->asked(), c.askAfter + 1) << "the watch is not asked again";
    ASSERT_EQ(pass.size() + rest.size(), expected.size());
    for (size_t i = 0; i < pass.size(); ++i) EXPECT_EQ(pass[i].timestamp, expected[i].timestamp);
    for (size_t i = 0; i < rest.size(); ++i)
      EXPECT_EQ(rest[i], expected[pass.size() + i]) << "picture " << pass.size() + i;

    const auto over = std::find_if(rest.begin(), rest.end(), [](const Picture& p) { return p.threads > 1; });
    EXPECT_EQ(over != rest.end(), c.overMidway);
    if (over != rest.end()) {
      EXPECT_TRUE(over->keyframe) << "going over starts at a keyframe";
      EXPECT_TRUE(std::all_of(over, rest.end(), [](const Picture& p) { return p.threads > 1; }))
          << "for good";
    }
    // The next pass starts on the threads, if the first did not go over, with the same pictures.
    ASSERT_TRUE(decoder.seek(decoder.start()));
    const std::vector<Picture> again = decodeToTheEnd(decoder);
    EXPECT_EQ(again, expected);
    EXPECT_TRUE(std::all_of(again.begin(), again.end(), [](const Picture& p) { return p.threads > 1; }));
  }
}

// The trial at preparation leaves the player's decoder at the movie's first picture, however
// many pictures the movie has, and a movie decoded alone comes with its watch.
TEST(GuestLoopDecoding, TheTrialLeavesTheDecoderAtTheFirstPicture) {
  QTemporaryDir folder;
  for (const double seconds : {0.5, 0.03}) {
    SCOPED_TRACE(seconds);
    const QString file = test::makeWithFfmpeg(
        folder.filePath(QStringLiteral("small-%1.mp4").arg(seconds)),
        {"-f", "lavfi", "-i", QStringLiteral("color=c=red:s=160x90:r=100:d=%1").arg(seconds), "-c:v",
         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    GuestLoopDecoding::Decoder opened = GuestLoopDecoding::open(platform::MovieSource::open(file));
    ASSERT_TRUE(opened.decoder);
    EXPECT_EQ(opened.decoder->frameThreads(), 1) << "a tiny movie is decoded alone on any machine";
    ASSERT_TRUE(opened.watch);
    EXPECT_TRUE(opened.watch->alone());
    const AVFrame* first = opened.decoder->nextFrame();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(opened.decoder->timestampOf(first), opened.decoder->start());
  }
}

// A movie that could go over to the threads only at the end of a pass starts on them.
TEST(GuestLoopDecoding, AMovieWhoseKeyframesDoNotStartAfreshStartsOnTheCodecsThreads) {
  if (QThread::idealThreadCount() < 2)
    GTEST_SKIP() << "this machine has one core: the codec's threads are the decoder alone";
  QTemporaryDir folder;
  const QString file = test::makeWithFfmpeg(
      folder.filePath("open.mp4"),
      {"-f", "lavfi", "-i", "color=c=red:s=160x90:r=30:d=1.2", "-c:v", "libx265", "-x265-params",
       "keyint=12:min-keyint=12:scenecut=0:bframes=3:open-gop=1:log-level=error", "-pix_fmt", "yuv420p"});
  GuestLoopDecoding::Decoder opened = GuestLoopDecoding::open(platform::MovieSource::open(file));
  ASSERT_TRUE(opened.decoder);
  EXPECT_GT(opened.decoder->frameThreads(), 1);
  EXPECT_FALSE(opened.watch);
}

// A movie that starts cheap (here a second of black) is judged by its later parts too: one that
// goes on too heavy for one thread starts on the codec's threads.
TEST(GuestLoopDecoding, AMovieThatGetsHeavierAfterItsStartStartsOnTheCodecsThreads) {
  if (QThread::idealThreadCount() < 2)
    GTEST_SKIP() << "this machine has one core: the codec's threads are the decoder alone";
  QTemporaryDir folder;
  // Noise at 1080p60 costs one thread more than a picture's time to decode: twice the limit.
  const QString file =
      test::makeWithFfmpeg(folder.filePath("fade-in.mp4"),
                           QStringLiteral("-f lavfi -i color=c=black:s=1920x1080:r=60:d=1 "
                                          "-f lavfi -i testsrc2=s=1920x1080:r=60:d=1,noise=alls=20:allf=t "
                                          "-filter_complex [0:v][1:v]concat=n=2:v=1[v] -map [v] "
                                          "-c:v libx264 -preset ultrafast -crf 20 -g 30 -pix_fmt yuv420p")
                               .split(' '));
  GuestLoopDecoding::Decoder opened = GuestLoopDecoding::open(platform::MovieSource::open(file));
  ASSERT_TRUE(opened.decoder);
  EXPECT_GT(opened.decoder->frameThreads(), 1);
  EXPECT_FALSE(opened.watch);
  const AVFrame* first = opened.decoder->nextFrame();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(opened.decoder->timestampOf(first), opened.decoder->start());
}

}  // namespace
}  // namespace glowmark
