/*
 * Exercises the renderer's poster and cutout calls on real files: movies encoded on the spot by
 * ffmpeg, files of arbitrary bytes, and a shared photo. The fixture's helpers write into its
 * temporary directory and return a path, which the test hands to the renderer. Results come back
 * as PNG bytes and are decoded again, so size and single pixels can be checked. Failures go
 * through expectFailure, which compares the error's user-facing sentence word for word.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>

#include "scene/RizirazavError.h"
#include "scene/SceneRenderer.h"
#include "support/DisguisedMovies.h"
#include "support/FixtureMedia.h"
#include "support/TestSupport.h"

using glowmark::RizirazavError;
namespace SceneRenderer = glowmark::SceneRenderer;

namespace {

class SceneRendererMediaTest : public ::testing::Test {
 protected:
  // The source is a lavfi description, so no input file is needed. With yuv420p, libx264 needs an
  // even width and height.
  QString movie(const QString& name, const QString& source) {
    return glowmark::test::makeWithFfmpeg(
        dir_.filePath(name),
        {"-f", "lavfi", "-i", source, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  }

  QString file(const QString& name, const QByteArray& bytes) {
    return glowmark::test::writeFixtureFile(dir_.filePath(name), bytes);
  }

  // Each test gets its own directory, deleted with the fixture; reusing a name within one test
  // means the same path.
  QTemporaryDir dir_;
};

// Passes only when the action throws RizirazavError with exactly this text. A mismatch is recorded
// without stopping, so table-driven callers go on to their next case.
void expectFailure(const std::function<void()>& action, const QString& text) {
  try {
    action();
    ADD_FAILURE() << "no error, expected: " << text.toStdString();
  } catch (const RizirazavError& error) {
    EXPECT_EQ(error.localizedDescription(), text);
  }
}

TEST_F(SceneRendererMediaTest, PosterIsTheFirstFrameAsPngWithinTheCanvas) {
  const QImage small = QImage::fromData(
      SceneRenderer::poster(QUrl::fromLocalFile(movie("small.mp4", "color=c=0xC04020:s=320x240:r=25:d=1"))),
      "PNG");
  ASSERT_EQ(small.size(), QSize(320, 240));
  // The tolerance of 8 absorbs the colour shift from YUV conversion and lossy encoding.
  EXPECT_TRUE(glowmark::test::nearColor(small.pixelColor(160, 120), QColor(0xC0, 0x40, 0x20), 8));

  // Wider than the canvas: scaled down to fit 1920×1080, keeping its shape.
  const QImage wide = QImage::fromData(
      SceneRenderer::poster(QUrl::fromLocalFile(movie("wide.mp4", "color=c=white:s=2400x1000:r=25:d=0.2"))),
      "PNG");
  // The tighter ratio wins: 1920/2400 = 0.8 against 1080/1000 = 1.08, giving 1920×800.
  EXPECT_EQ(wide.size(), QSize(1920, 800));
}

TEST_F(SceneRendererMediaTest, PosterFailuresCarryTheMoviesSentence) {
  // Only a missing local file has its own sentence; unreadable content, a remote address and an
  // empty URL share the other.
  const struct {
    QUrl url;
    const char* text;
  } cases[] = {
      {QUrl::fromLocalFile(dir_.filePath("gone.mp4")), "The movie file could not be found."},
      {QUrl::fromLocalFile(file("text.mov", "no movie here\n")), "The file could not be opened as a movie."},
      {QUrl(QStringLiteral("https://127.0.0.1/clip.mp4")), "The file could not be opened as a movie."},
      {QUrl(), "The file could not be opened as a movie."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.toString().toStdString());
    expectFailure([&] { SceneRenderer::poster(c.url); }, QString::fromUtf8(c.text));
  }
}

// A poster reads the one file it was given, as a local movie container, and never waits on it.
TEST_F(SceneRendererMediaTest, APosterOfAFileNamedLikeAMovieReadsNothingElse) {
  glowmark::test::DisguisedMovies disguised(movie("real.mp4", "color=c=red:s=64x48:r=25:d=1"));
  for (const auto& c : disguised.cases()) {
    SCOPED_TRACE(c.what);
    expectFailure([&] { SceneRenderer::poster(QUrl::fromLocalFile(c.path)); },
                  "The file could not be opened as a movie.");
    // Checked after each attempt, so a touched bait is reported against the case that caused it.
    disguised.expectBaitsUntouched(c.what);
  }
}

TEST_F(SceneRendererMediaTest, CutoutKeepsTheWholeFrameWithOnlyTheSubjectOpaque) {
  const QImage cut =
      QImage::fromData(SceneRenderer::cutout(glowmark::test::sharedFixture("photos/astronaut.png")), "PNG");
  // Fatal, because the pixel reads below need a decoded image of this size.
  ASSERT_EQ(cut.size(), QSize(512, 512));
  ASSERT_TRUE(cut.hasAlphaChannel());
  EXPECT_EQ(qAlpha(cut.pixel(225, 120)), 255);
  EXPECT_EQ(qAlpha(cut.pixel(8, 8)), 0);
  EXPECT_EQ(qAlpha(cut.pixel(503, 8)), 0);
  // The subject keeps the photo's own colours.
  const QImage photo =
      QImage(glowmark::test::sharedFixture("photos/astronaut.png")).convertToFormat(QImage::Format_RGB32);
  // QColor built from a QRgb drops the alpha, so this compares colour alone.
  EXPECT_TRUE(glowmark::test::nearColor(QColor(cut.pixel(120, 400)), QColor(photo.pixel(120, 400)), 1));
}

TEST_F(SceneRendererMediaTest, CutoutFailuresCarryTheirSentences) {
  QImage flat(320, 240, QImage::Format_RGB32);
  flat.fill(QColor(90, 140, 60));
  const QString flatPath = dir_.filePath("flat.png");
  // Without the saved file, the last case would fail at decoding and never reach the subject
  // search.
  ASSERT_TRUE(flat.save(flatPath));
  // broken.png starts with a valid PNG signature followed by filler, so recognising the format is
  // not enough to decode it.
  const struct {
    QString path;
    const char* text;
  } cases[] = {
      {dir_.filePath("missing.png"), "This image could not be decoded."},
      {file("words.png", "not a picture"), "This image could not be decoded."},
      {file("broken.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x')),
       "This image could not be decoded."},
      {flatPath, "No foreground subject was found. Try a clearer portrait."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    expectFailure([&] { SceneRenderer::cutout(c.path); }, QString::fromUtf8(c.text));
  }
}

TEST_F(SceneRendererMediaTest, CutoutOfAPictureTooLargeForMemoryFailsToRender) {
  const QImage big = QImage(glowmark::test::sharedFixture("photos/astronaut.png")).scaled(1024, 1024);
  const QString path = dir_.filePath("big.png");
  ASSERT_TRUE(big.save(path));
  // 1 MB: the 4 MB picture decodes in principle but cannot be held.
  QImageReader::setAllocationLimit(1);
  expectFailure([&] { SceneRenderer::cutout(path); },
                QStringLiteral("Could not render the foreground cutout."));
  // The limit is static and shared by the whole process, so later tests need it back at Qt 6's
  // default.
  QImageReader::setAllocationLimit(256);
}

}  // namespace
