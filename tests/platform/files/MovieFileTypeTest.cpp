// Whether a file is a movie: by the types of its name, and by its content where the name also
// names other kinds of file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "platform/files/MovieFileType.h"
#include "support/FixtureMedia.h"

namespace glowmark::platform {
namespace {

using test::makeWithFfmpeg;
using test::writeFixtureFile;

// One second of a generated test picture at 10 frames a second and without sound, so ten small
// frames. Each case appends the codec, and where needed the container, that it wants.
const QStringList kPictures{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1"};

// A Qt Linguist source file, which shares the suffix .ts with MPEG transport streams; only the
// content tells the two apart.
const QByteArray kTranslation =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"de_DE\">\n"
    "<context><name>Console</name><message><source>Show</source><translation>Zeigen</translation>"
    "</message></context>\n</TS>\n";

TEST(MovieFileType, NamesSayMovieOrLeaveItToTheContent) {
  // The suffix decides regardless of case, as .MOV and .TS show, and folders in front of the name,
  // even with a space, make no difference.
  const struct {
    const char* name;
    MovieName expected;
  } cases[] = {
      {"clip.mp4", MovieName::movie},
      {"clip.MOV", MovieName::movie},
      {"clip.m4v", MovieName::movie},
      {"clip.m2ts", MovieName::movie},
      {"clip.ts", MovieName::ambiguous},
      {"clip.TS", MovieName::ambiguous},
      {"loop.ogg", MovieName::soundOrMovie},
      {"notes.txt", MovieName::none},
      {"clip", MovieName::none},
      {"/videos/set 1/clip.ts", MovieName::ambiguous},
  };
  for (const auto& c : cases) EXPECT_EQ(movieName(QString::fromUtf8(c.name)), c.expected) << c.name;
}

TEST(MovieFileType, AnAmbiguousNameIsAMovieOnlyByItsContent) {
  QTemporaryDir scratch;
  const QString folder = QDir(scratch.path()).canonicalPath();
  const auto at = [&folder](const char* name) { return folder + QLatin1Char('/') + QString::fromUtf8(name); };
  // Made ahead of the loop because the folder's row has nothing to write; its name alone would
  // leave the question open.
  ASSERT_TRUE(QDir().mkpath(at("folder.ts")));
  // Rows run in order, and the link's row needs the stream.ts of the first. That link leads to a
  // real movie and is still expected to be refused.
  const struct {
    const char* name;
    std::function<void(const QString&)> make;
    bool movie;
  } cases[] = {
      {"stream.ts",
       [](const QString& p) {
         makeWithFfmpeg(p, kPictures + QStringList{"-c:v", "mpeg2video", "-f", "mpegts"});
       },
       true},
      {"strings.ts", [](const QString& p) { writeFixtureFile(p, kTranslation); }, false},
      {"empty.ts", [](const QString& p) { writeFixtureFile(p, QByteArray()); }, false},
      {"clip.mp4",
       [](const QString& p) {
         makeWithFfmpeg(p, kPictures + QStringList{"-c:v", "mpeg4"});
       },
       true},
      {"clip.mov",
       [](const QString& p) {
         makeWithFfmpeg(p, kPictures + QStringList{"-c:v", "mpeg4"});
       },
       true},
      {"clip.m4v",
       [](const QString& p) {
         // The container is named here so that ffmpeg does not choose one from the suffix.
         makeWithFfmpeg(p, kPictures + QStringList{"-c:v", "mpeg4", "-f", "mp4"});
       },
       true},
      // A name of movie types only is not read: the decoder refuses such a file when it loads it.
      {"notes.mp4", [](const QString& p) { writeFixtureFile(p, "set list\n"); }, true},
      {"loop.ogg",
       [](const QString& p) {
         // Theora pictures in an Ogg file make it a movie, while the FLAC sound in the next row,
         // under the same suffix, does not.
         makeWithFfmpeg(p, kPictures + QStringList{"-c:v", "libtheora"});
       },
       true},
      {"sound.ogg",
       [](const QString& p) {
         makeWithFfmpeg(p, {"-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "flac"});
       },
       false},
      {"notes.txt", [](const QString& p) { writeFixtureFile(p, "set list\n"); }, false},
      {"folder.ts", [](const QString&) {}, false},
      {"link.ts", [&at](const QString& p) { ASSERT_TRUE(QFile::link(at("stream.ts"), p)); }, false},
  };
  for (const auto& c : cases) {
    c.make(at(c.name));
    EXPECT_EQ(isMovieFile(at(c.name)), c.movie) << c.name;
  }

  // The verdict is the file's version's: another content under the same name is judged anew.
  const QString swapped = at("strings.ts");
  // QFile::copy does not overwrite, so the old file has to go first. The loop has already judged
  // this path as no movie, so a verdict remembered by path alone would fail the last check.
  ASSERT_TRUE(QFile::remove(swapped));
  ASSERT_TRUE(QFile::copy(at("stream.ts"), swapped));
  EXPECT_TRUE(isMovieFile(swapped));
}

}  // namespace
}  // namespace glowmark::platform
