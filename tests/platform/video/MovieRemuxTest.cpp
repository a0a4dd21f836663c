/*
 * Writes a two-second movie with MovieWriter, passes it through remuxToRegularMovie, and compares
 * the two files by their top-level boxes, header duration, decode errors, frame times and end of
 * sound. The remux works on open descriptors, which the test opens and closes itself; the name
 * passed along serves the error text. A second pass feeds it bytes that are no movie and expects a
 * MovieWriterError of kind io naming the recording.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "MovieProbe.h"
#include "platform/video/MovieRemux.h"
#include "platform/video/MovieWriter.h"

namespace glowmark::platform {
namespace {

// Inside this namespace the name hides the system call, hence the `::open` in the body. The mode
// 0600 counts only when O_CREAT makes the file.
int open(const QString& path, int flags) {
  return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
}

// A fragmented movie becomes a regular one: its index at the front, its length in its
// header, every frame and sample where it was. A file that is no movie is refused and
// says which recording it is.
TEST(MovieRemux, MakesAFragmentedMovieRegularAndRefusesWhatIsNone) {
  QTemporaryDir dir;
  const QString fragmented = dir.filePath(QStringLiteral("fragmented.mp4"));
  {
    MovieWriter writer(open(fragmented, O_CREAT | O_EXCL | O_WRONLY), QStringLiteral("fragmented.mp4"));
    QImage frame(1280, 720, QImage::Format_RGB32);
    const std::vector<float> silence(1600 * 2, 0.f);
    // Each turn writes 1600 samples, two floats apiece, and one picture: 60 turns at 30 a second
    // give 2 s and 48000 samples a second.
    for (int f = 0; f < 60; ++f) {
      frame.fill(f % 30 == 0 ? Qt::white : Qt::darkBlue);
      ASSERT_TRUE(writer.writeAudio(silence.data(), 1600, {}));
      // Multiplying before dividing keeps the timestamp exact where the timescale is no multiple
      // of 30; the cast makes the product 64-bit.
      ASSERT_TRUE(writer.writeVideo(frame, int64_t(f) * MovieWriter::kVideoTimescale / 30));
    }
    writer.finish();
  }
  const std::vector<QString> written = probe::topLevelBoxes(fragmented);
  // Without this check, an input that was never fragmented would let the later moof count pass for
  // nothing.
  EXPECT_NE(std::count(written.begin(), written.end(), QStringLiteral("moof")), 0);

  const QString regular = dir.filePath(QStringLiteral("regular.mp4"));
  const int in = open(fragmented, O_RDONLY), out = open(regular, O_CREAT | O_EXCL | O_WRONLY);
  remuxToRegularMovie(in, out, QStringLiteral("fragmented.mp4"), 60 + 100);
  ::close(in);
  ::close(out);
  const std::vector<QString> boxes = probe::topLevelBoxes(regular);
  ASSERT_GE(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], QStringLiteral("ftyp"));
  EXPECT_EQ(boxes[1], QStringLiteral("moov"));
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), QStringLiteral("moof")), 0);
  EXPECT_NEAR(probe::headerDuration(regular), 2.0, 0.1);
  EXPECT_EQ(probe::decodeErrors(regular), QString());
  const probe::DecodedMovie before = probe::decode(fragmented), after = probe::decode(regular);
  EXPECT_EQ(after.frameTimes, before.frameTimes);
  // The same sound to its end (the regular index also trims the encoder's priming).
  EXPECT_NEAR(after.audioEnd(), before.audioEnd(), 0.03);

  const QString junk = dir.filePath(QStringLiteral("junk.mp4"));
  QFile file(junk);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'x'));
  file.close();
  const int junkIn = open(junk, O_RDONLY),
            junkOut = open(dir.filePath(QStringLiteral("x.mp4")), O_CREAT | O_WRONLY);
  try {
    remuxToRegularMovie(junkIn, junkOut, QStringLiteral(".Glowmark-recording-X.mp4"), 10);
    // Records a failure without leaving the test, so the descriptors below are still closed.
    ADD_FAILURE() << "junk was copied";
  } catch (const MovieWriterError& error) {
    EXPECT_EQ(error.kind(), MovieWriterError::Kind::io);
    EXPECT_TRUE(error.message().startsWith(
        QStringLiteral("The recording “.Glowmark-recording-X.mp4” couldn’t be finished")))
        << error.message().toStdString();
  }
  ::close(junkIn);
  ::close(junkOut);
}

}  // namespace
}  // namespace glowmark::platform
