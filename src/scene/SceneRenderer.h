#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Stateless drawing of scenes onto the 1920×1080 programme canvas, and the pictures derived from
// media: video posters and foreground cut-outs. Every function may be called from any thread.
namespace glowmark::SceneRenderer {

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
