#pragma once

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

#include "scene/Scene.h"
#include "scene/SceneColor.h"
#include "scene/ScenePictures.h"

// Turns a scene into pictures of the 1920×1080 programme canvas (origin bottom
// left, y up), and makes the pictures derived from media: video posters and
// foreground cut-outs. Every picture is a fresh 8-bit premultiplied RGBA bitmap;
// a picture file or picture data that cannot be read is skipped without a message.
// Every function may be called from any thread.
namespace glowmark::SceneRenderer {

// The canvas size, 1920×1080.
QSize size();

// The scene picture, bottom to top: preset colour, accent gradient and frame,
// template backdrop, backdrop picture (these only when not transparent), subject
// picture and vignette (with media), text at `time` seconds (with text). With a
// `pictureSize` the same canvas is drawn at that size, for views that show it small.
QImage render(const Scene& scene, bool transparent, bool includeMedia, bool includeText, double time,
              QSize pictureSize = QSize());

// Draws a picture centred on a canvas rectangle (y up), covering it when `fill`
// is on (the overflow is not clipped) and fitting inside it otherwise.
void drawBackdrop(QPainter& painter, const QImage& image, const QRectF& rect, bool fill);

// Subject picture and text on a transparent canvas, without the scene's movie,
// CD+G pair, poster and backdrop picture. Note the order: text before media.
QImage overlay(const Scene& scene, bool includeText, bool includeMedia, double time,
               QSize pictureSize = QSize());

// What committing a scene to a canvas draws from picture files and picture data: its opaque
// backdrop (render without media and text) and its subject picture (overlay with media and
// without text), each drawn ahead and held while this lives, so that the commit finds it drawn
// however many other pictures are drawn meanwhile.
struct PreparedPictures {
  std::vector<std::shared_ptr<const void>> held;
  // The backdrop picture file, or the photo (when the subject is not the stored cut-out), could
  // not be read or decoded.
  bool backdropFileFailed = false;
  bool photoFailed = false;
};
// Draws them (`backdrop` false: the subject picture only, for a canvas whose backdrop is fed by
// another source). Decodes and scales every picture the scene names: call it off the main thread.
PreparedPictures preparePictures(const Scene& scene, bool backdrop = true);
// Whether committing the scene would draw without decoding a picture or scaling a large one: what
// it needs is drawn already, or decoded and small. Reads file states only.
bool picturesReady(const Scene& scene, bool backdrop = true);

// Whether render() with these arguments (overlay(): transparent) draws without decoding a picture
// or scaling down a large one: every picture it draws from is decoded and small, or, at the
// canvas's own size, the layers below the text are drawn already. Never decodes.
bool drawsAtOnce(const Scene& scene, bool transparent, bool includeMedia, QSize pictureSize = QSize());
// The scene without the pictures that such a drawing would first have to decode or scale down:
// what a view that must not wait shows until they are drawn.
Scene withReadyPictures(const Scene& scene, bool transparent, bool includeMedia);
// The picture files and picture data that such a drawing draws from (an absent one as a source
// of no kind), in a fixed order; a rewritten file is another source.
std::vector<scenepictures::PictureSource> pictureSources(const Scene& scene, bool transparent,
                                                         bool includeMedia);

// PNG bytes of a picture; absent when it cannot be encoded.
std::optional<QByteArray> png(const QImage& image);

// A 320×180 library picture: the opaque render at time 0 with the motion "Still", drawn at
// that size.
QImage thumbnail(const Scene& scene);

// PNG bytes of the first frame of the movie at the file URL `url`, turned upright by the track's
// rotation and scaled down to fit within 1920×1080 (keeping its aspect ratio). Throws
// RizirazavError: the movie's own failure, or "Could not create a video preview.".
QByteArray poster(const QUrl& url);

// PNG bytes of the photo at `path` with only its foreground subject left opaque: the whole frame
// at its own pixel size, transparent around the subject, soft along its edge. Throws
// RizirazavError with "This image could not be decoded.", "No foreground subject was found. Try
// a clearer portrait." or "Could not render the foreground cutout.".
QByteArray cutout(const QString& path);

}  // namespace glowmark::SceneRenderer
