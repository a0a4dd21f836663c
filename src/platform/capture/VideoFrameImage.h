#pragma once

#include <QImage>

class QVideoFrame;

namespace glowmark::platform {

class FrameConverter;

// A camera frame as a 32-bit BGRA picture (QImage::Format_RGB32), converted on
// the calling thread without any graphics context: packed RGB layouts, the
// YUV layouts that cameras deliver (YUYV, UYVY, NV12, NV21, planar 4:2:0 and
// 4:2:2), grey and JPEG. Null for a frame that cannot be mapped or converted.
// A converter kept between frames of one size saves setting up its scaler each
// time; none makes one for this frame.
QImage imageFromVideoFrame(const QVideoFrame& frame, FrameConverter* converter = nullptr);

}  // namespace glowmark::platform
