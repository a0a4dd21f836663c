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

// `source` halved each way into `target` (of half its size, rounded down, and its format), each
// pixel the mean of four: the exact step that scalePicture() takes first while it shrinks. False
// when the formats or sizes do not allow it.
bool halvePicture(const QImage& source, QImage& target);

// `source` scaled into `target` (same format) by the bilinear filter alone, in one pass that
// reads only the rows it samples: at a quarter of the size each way, each pixel is the mean of
// the middle four of its sixteen. Far cheaper than halving twice for a picture that is made much
// smaller every frame, at the price of some aliasing; meant for small previews of movies.
bool samplePicture(const QImage& source, QImage& target);

// True for the formats scalePicture() takes.
bool isScalableFormat(QImage::Format format);

}  // namespace glowmark::platform
