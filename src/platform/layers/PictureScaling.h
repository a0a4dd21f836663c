#pragma once

#include <QImage>

namespace glowmark::platform {

// Scales a 32-bit picture (RGB32 or premultiplied ARGB) into `target`, which already has the
// size wanted and the same format: halved by averaging while it shrinks by two or more, then
// bilinear; mirrored as asked. Runs on the calling thread only and costs about a quarter of
// Qt's smooth scaling, which hands the work to the global thread pool: it is meant for movie
// pictures, which the canvases scale anew every frame. Its horizontal filter keeps 7 bits of
// weight, so full intensity can come out up to 2 levels darker; still pictures, scaled once,
// keep Qt's exact filter. False when the formats or sizes do not allow it; the target may
// then hold anything.
bool scalePicture(const QImage& source, QImage& target, bool mirrorH = false, bool mirrorV = false);

// True for the formats scalePicture() takes.
bool isScalableFormat(QImage::Format format);

}  // namespace glowmark::platform
