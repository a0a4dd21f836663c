/*
 * Checks how a movie file is opened, described and turned into still pictures, and how it fails.
 * The tests have ffmpeg write small movies, or write raw bytes themselves, into a scratch folder,
 * then open them by path. Pictures are judged by size, by a few probed pixels or by a grey level
 * that tells the frame number. Failures must arrive as a MovieError, in most cases with one exact
 * sentence.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <functional>

#include "platform/video/MovieError.h"
#include "platform/video/MovieFile.h"
#include "support/FixtureMedia.h"
#include "support/TestSupport.h"

using glowmark::platform::MovieError;
using glowmark::platform::MovieFile;
namespace movie_text = glowmark::platform::movie_text;

namespace {

// GoogleTest builds a new fixture for each test, so every test has its own folder and file names
// cannot clash between them. The folder goes away with the fixture, after the movies opened in the
// test body are closed.
class MovieFileTest : public ::testing::Test {
 protected:
  // Runs the ffmpeg command with `arguments` and the output file `name` in the scratch folder.
  QString make(const QString& name, const QStringList& arguments) {
    return glowmark::test::makeWithFfmpeg(dir_.filePath(name), arguments);
  }

  QString writeFile(const QString& name, const QByteArray& bytes) {
    return glowmark::test::writeFixtureFile(dir_.filePath(name), bytes);
  }

  // Left half red, right half blue, 160×90: shows which way a picture was turned.
  QString halves(const QString& name, const QStringList& extra = {}) {
    return make(
        name, QStringList{"-f", "lavfi", "-i",
                          "color=red:s=160x90:r=10:d=1[a];color=blue:s=80x90:r=10:d=1[b];[a][b]overlay=80:0",
                          "-c:v", "libx264", "-pix_fmt", "yuv420p"} +
                  extra);
  }

  QTemporaryDir dir_;
};

using glowmark::test::numberedGreyFrame;

// Passes only if the action throws a MovieError with exactly this text. An exception of another
// type is not caught here and fails the test in GoogleTest.
void expectMovieError(const std::function<void()>& action, const char* text) {
  try {
    action();
    ADD_FAILURE() << "no error, expected: " << text;
  } catch (const MovieError& error) {
    EXPECT_EQ(error.message().toStdString(), text);
  }
}

TEST_F(MovieFileTest, DescribesTheMovieAndGivesItsFirstFrame) {
  const QString path = make("colour.mp4", {"-f", "lavfi", "-i", "color=c=0x3060C0:s=96x64:r=10:d=3", "-c:v",
                                           "libx264", "-pix_fmt", "yuv420p"});
  MovieFile movie(path);
  // The tolerance is half a frame at 10 fps.
  EXPECT_NEAR(movie.duration(), 3.0, 0.05);
  EXPECT_DOUBLE_EQ(movie.frameRate(), 10.0);
  EXPECT_EQ(movie.naturalSize(), QSize(96, 64));
  EXPECT_EQ(movie.displaySize(), QSize(96, 64));
  EXPECT_EQ(movie.rotation(), 0);
  EXPECT_FALSE(movie.hasAudio());

  const QImage poster = movie.firstFrame();
  // Stops the test on a wrong size, since the probe at (48, 32) would otherwise lie outside the
  // picture.
  ASSERT_EQ(poster.size(), QSize(96, 64));
  EXPECT_FALSE(poster.hasAlphaChannel());
  // Lossy coding and the trip through YUV move the colour a little, hence the tolerance.
  EXPECT_TRUE(glowmark::test::nearColor(poster.pixelColor(48, 32), QColor(0x30, 0x60, 0xC0), 6))
      << poster.pixelColor(48, 32).name().toStdString();

  // Scaled down to fit, keeping the aspect ratio; never scaled up.
  EXPECT_EQ(movie.firstFrame(QSize(48, 48)).size(), QSize(48, 32));
  EXPECT_EQ(movie.firstFrame(QSize(1920, 1080)).size(), QSize(96, 64));
}

TEST_F(MovieFileTest, FrameAtATimeDecodesForwardFromTheKeyframeBefore) {
  // 30 frames at 10 fps, one keyframe only: every time but 0 needs decoding forward from it.
  const QString path = make("index.mp4", {"-f", "lavfi", "-i", glowmark::test::kNumberedGreyMovie, "-c:v",
                                          "libx264", "-qp", "0", "-g", "100", "-pix_fmt", "yuv420p"});
  MovieFile movie(path);
  // The expected frame is the one on screen at that time, not the nearest: 1.25 s is frame 12 and
  // 0.05 s is still frame 0. One MovieFile serves all the cases in turn, so their order matters:
  // going from 2.95 to 2.0 forces it back to the keyframe.
  const struct {
    double seconds;
    int frame;
  } cases[] = {
      {1.25, 12},        {0.0, 0}, {0.05, 0}, {0.1, 1}, {2.95, 29}, {2.0, 20}, {0.55, 5},  // backward again
      {9.0, 29},  // past the end: the last frame
      {-1.0, 0},  // before the start: the first
      {std::nan(""), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(numberedGreyFrame(movie.frameAt(c.seconds)), c.frame) << "at " << c.seconds;
}

// The last check fits 90x160 into 45x200: the width allows a factor of 0.5 and the height 1.25, so
// the smaller one gives 45x80. Bounds applied to the stored 160x90 picture would give another
// size.
TEST_F(MovieFileTest, RotatedMovieComesOutUprightAsFfmpegItselfShowsIt) {
  halves("plain.mp4");
  // This FFmpeg writes the display matrix only when the tag is set on a stream copy.
  const QString path =
      make("turned.mp4", {"-i", dir_.filePath("plain.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
  // When ffmpeg decodes to a picture it applies the display matrix itself, which makes this the
  // upright reference.
  const QString reference = make("reference.png", {"-i", path, "-frames:v", "1"});

  MovieFile movie(path);
  // Either quarter turn is accepted here; the pixel probes below settle the direction.
  EXPECT_TRUE(movie.rotation() == 90 || movie.rotation() == 270) << movie.rotation();
  EXPECT_EQ(movie.naturalSize(), QSize(160, 90));
  EXPECT_EQ(movie.displaySize(), QSize(90, 160));
  const QImage upright = movie.firstFrame();
  const QImage expected(reference);
  ASSERT_EQ(upright.size(), QSize(90, 160));
  ASSERT_EQ(expected.size(), QSize(90, 160));
  // Upright, the red and blue halves meet at y = 80, so the probes sit one in each half. A turn
  // the wrong way would swap their colours.
  for (const QPoint probe : {QPoint(45, 20), QPoint(45, 140)}) {
    EXPECT_TRUE(glowmark::test::nearColor(upright.pixelColor(probe), expected.pixelColor(probe), 12))
        << probe.y() << ": " << upright.pixelColor(probe).name().toStdString();
  }
  // Bounds apply to the upright picture.
  EXPECT_EQ(movie.firstFrame(QSize(45, 200)).size(), QSize(45, 80));
}

TEST_F(MovieFileTest, MovieWithAudioBeforeItsVideo) {
  // The order of the -map options makes the sound stream 0 and the video stream 1, so taking the
  // first stream for the picture would fail.
  const QString path = make("audio-first.mp4", {"-f", "lavfi", "-i", "sine=d=1", "-f", "lavfi", "-i",
                                                "color=green:s=64x32:r=25:d=1", "-map", "0", "-map", "1",
                                                "-c:a", "aac", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  MovieFile movie(path);
  EXPECT_TRUE(movie.hasAudio());
  EXPECT_EQ(movie.naturalSize(), QSize(64, 32));
  EXPECT_DOUBLE_EQ(movie.frameRate(), 25.0);
  const QImage frame = movie.frameAt(0.5);
  // ffmpeg's "green" is (0, 128, 0), not full green, hence a bound of 100.
  EXPECT_GT(frame.pixelColor(32, 16).green(), 100);
  EXPECT_LT(frame.pixelColor(32, 16).red(), 30);
}

TEST_F(MovieFileTest, UnusualFileNamesOpen) {
  // A colon, a space, # and ? have meanings in URLs, but here they must be taken as plain parts of
  // a file name.
  halves("concat:clip #1?.mp4");
  MovieFile movie(dir_.filePath("concat:clip #1?.mp4"));
  EXPECT_EQ(movie.firstFrame().size(), QSize(160, 90));
}

TEST_F(MovieFileTest, FilesThatAreNoMovieFailWithTheirSentence) {
  const QString audioOnly = make("tone.m4a", {"-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "aac"});
  // FFmpeg presents cover art as a video stream marked as an attached picture; such a file must
  // still count as having no video.
  const QString coverArt =
      make("cover.mp3",
           {"-f", "lavfi", "-i", "sine=d=0.5", "-f", "lavfi", "-i", "color=red:s=64x64:d=0.04", "-map", "0",
            "-map", "1", "-c:v", "mjpeg", "-disposition:v", "attached_pic", "-c:a", "libmp3lame"});
  QByteArray noise(20000, '\0');
  // A fixed formula rather than random bytes, so the file is the same on each run: it starts 13,
  // 151 and repeats every 251 bytes.
  for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
  const struct {
    QString path;
    const char* text;
  } cases[] = {
      {dir_.filePath("missing.mp4"), movie_text::notFound},
      {QString(), movie_text::notFound},
      {dir_.path(), movie_text::notAMovie},
      {writeFile("empty.mp4", {}), movie_text::notAMovie},
      {writeFile("notes.mp4", "These are words, not pictures.\n"), movie_text::notAMovie},
      {writeFile("noise.mov", noise), movie_text::notAMovie},
      {audioOnly, movie_text::noVideo},
      {coverArt, movie_text::noVideo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // Opening alone must throw; no frame is asked for.
    expectMovieError([&] { MovieFile movie(c.path); }, c.text);
  }
}

TEST_F(MovieFileTest, DamagedMovieNeverCrashes) {
  // With faststart the index stands before the picture data, so a file cut in half can still keep
  // its index while frames are missing.
  const QString good = make("whole.mp4", {"-f", "lavfi", "-i", "testsrc=s=128x96:r=25:d=2", "-c:v", "libx264",
                                          "-pix_fmt", "yuv420p", "-g", "10", "-movflags", "+faststart"});
  QFile file(good);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();

  QByteArray scribbled = bytes;
  // Changes every third byte in the middle third of the file; XOR with a nonzero value is sure to
  // alter each one.
  for (qsizetype i = bytes.size() / 3; i < bytes.size() * 2 / 3; i += 3)
    scribbled[i] = char(scribbled[i] ^ 0x5a);
  const QString paths[] = {writeFile("scribbled.mp4", scribbled),
                           writeFile("cut.mp4", bytes.left(bytes.size() / 2)),
                           writeFile("header-only.mp4", bytes.left(2000))};
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    // Two outcomes are accepted: the constructor refuses, or the movie opens and each request
    // gives a full-size frame or a MovieError with a message. The inner try lets the later times
    // run after one has failed, including the step back to 0.4 and 5.0, which is past the end.
    try {
      MovieFile movie(path);
      for (double t : {0.0, 1.5, 0.4, 5.0}) {
        try {
          const QImage frame = movie.frameAt(t);
          EXPECT_EQ(frame.size(), QSize(128, 96));
        } catch (const MovieError& error) {
          EXPECT_FALSE(error.message().isEmpty());
        }
      }
    } catch (const MovieError& error) {
      EXPECT_FALSE(error.message().isEmpty());
    }
  }
}

}  // namespace
