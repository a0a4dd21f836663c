// The media half of the scene renderer: posters of movies and cut-outs of photos.

#include <QColorSpace>
#include <new>

#include "platform/imaging/PictureReader.h"
#include "platform/imaging/PngEncoder.h"
#include "platform/video/MediaThreads.h"
#include "platform/video/MovieError.h"
#include "platform/video/MovieFile.h"
#include "platform/vision/ForegroundMask.h"
#include "scene/RizirazavError.h"
#include "scene/SceneRenderer.h"

namespace glowmark::SceneRenderer {

namespace {

const char* const kPosterFailed = "Could not create a video preview.";
const char* const kUndecodable = "This image could not be decoded.";
const char* const kNoSubject = "No foreground subject was found. Try a clearer portrait.";
const char* const kRenderFailed = "Could not render the foreground cutout.";

RizirazavError failure(const char* text) {
  return RizirazavError::message(QString::fromUtf8(text));
}

// The largest frame a poster keeps: the programme canvas.
constexpr QSize kPosterBounds(1920, 1080);

// Longer than the poster of any real movie takes.
constexpr int kPosterLimitMs = 10000;

QImage firstFrame(const QUrl& url) {
  // Only local files are movies here; anything else fails like a file that is no movie.
  if (!url.isLocalFile()) throw failure(platform::movie_text::notAMovie);
  const QString path = url.toLocalFile();
  try {
    // The file is read as one local movie container, through the descriptor that opened it, on
    // a media thread that is given up after a while: a storage device that stopped answering
    // then holds neither this thread nor the application's end.
    std::optional<QImage> frame = platform::runMediaWorkWithin<QImage>(
        kPosterLimitMs, QStringLiteral("movie poster"),
        [path] { return platform::MovieFile(path).firstFrame(kPosterBounds); });
    if (!frame) throw failure(kPosterFailed);
    return std::move(*frame);
  } catch (const platform::MovieError& error) {
    throw RizirazavError::message(error.message());
  }
}

// The photo as shown (its orientation tag applied), in sRGB so that the cut-out's pixels mean
// what the photo's did.
QImage readPhoto(const QString& path) {
  platform::PictureRead read = platform::readPictureFile(path);
  // A picture that decodes but does not fit the decoder's memory limit is no decoding fault.
  if (read.failure == platform::PictureReadFailure::tooLarge) throw failure(kRenderFailed);
  if (!read) throw failure(kUndecodable);
  QImage photo = std::move(read.picture);
  const QColorSpace space = photo.colorSpace();
  if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
    photo.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    if (photo.isNull()) throw failure(kRenderFailed);
  }
  return photo;
}

}  // namespace

QByteArray poster(const QUrl& url) {
  QByteArray png;
  try {
    png = platform::encodePng(firstFrame(url));
  } catch (const std::bad_alloc&) {
    throw failure(kPosterFailed);
  }
  if (png.isEmpty()) throw failure(kPosterFailed);
  return png;
}

QByteArray cutout(const QString& path) {
  try {
    QImage photo = readPhoto(path);
    const platform::ForegroundMask mask = platform::foregroundMask(photo);
    switch (mask.outcome) {
      case platform::ForegroundMask::Outcome::found:
        break;
      case platform::ForegroundMask::Outcome::noSubject:
        throw failure(kNoSubject);
      case platform::ForegroundMask::Outcome::failed:
        throw failure(kRenderFailed);
    }
    const QImage cut = platform::applyForegroundMask(std::move(photo), mask.alpha);
    const QByteArray png = platform::encodePng(cut);
    if (png.isEmpty()) throw failure(kRenderFailed);
    return png;
  } catch (const std::bad_alloc&) {
    throw failure(kRenderFailed);
  }
}

}  // namespace glowmark::SceneRenderer
