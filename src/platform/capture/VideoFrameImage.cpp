/*
 * Turns a camera frame into a QImage in Format_RGB32, working on the mapped pixels in memory. JPEG
 * frames go to Qt's own decoder; a layout that layoutOf knows is described to FFmpeg by an AVFrame
 * pointing at the mapped planes, which a FrameConverter then turns into a picture. The mapping
 * therefore has to last until the conversion is over. An unusable frame, an unknown layout or a
 * MovieError ends in a null image.
 */
#include "platform/capture/VideoFrameImage.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <optional>
#include <utility>

#include "platform/video/FrameConverter.h"
#include "platform/video/MovieError.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace glowmark::platform {

namespace {

struct Layout {
  AVPixelFormat format;
  bool swapChroma = false;  // YV12 stores V before U
};

// Premultiplied and straight alpha share one entry, so colours are not divided by alpha. Layouts
// with an unused fourth byte map to FFmpeg's "0" formats, which ignore that byte instead of
// reading it as alpha. Nullopt leaves the picture null in imageFromVideoFrame.
std::optional<Layout> layoutOf(QVideoFrameFormat::PixelFormat format) {
  switch (format) {
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
      return Layout{AV_PIX_FMT_ARGB};
    case QVideoFrameFormat::Format_XRGB8888:
      return Layout{AV_PIX_FMT_0RGB};
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
      return Layout{AV_PIX_FMT_BGRA};
    case QVideoFrameFormat::Format_BGRX8888:
      return Layout{AV_PIX_FMT_BGR0};
    case QVideoFrameFormat::Format_ABGR8888:
      return Layout{AV_PIX_FMT_ABGR};
    case QVideoFrameFormat::Format_XBGR8888:
      return Layout{AV_PIX_FMT_0BGR};
    case QVideoFrameFormat::Format_RGBA8888:
      return Layout{AV_PIX_FMT_RGBA};
    case QVideoFrameFormat::Format_RGBX8888:
      return Layout{AV_PIX_FMT_RGB0};
    case QVideoFrameFormat::Format_YUV420P:
      return Layout{AV_PIX_FMT_YUV420P};
    case QVideoFrameFormat::Format_YV12:
      return Layout{AV_PIX_FMT_YUV420P, true};
    case QVideoFrameFormat::Format_YUV422P:
      return Layout{AV_PIX_FMT_YUV422P};
    case QVideoFrameFormat::Format_UYVY:
      return Layout{AV_PIX_FMT_UYVY422};
    case QVideoFrameFormat::Format_YUYV:
      return Layout{AV_PIX_FMT_YUYV422};
    case QVideoFrameFormat::Format_NV12:
      return Layout{AV_PIX_FMT_NV12};
    case QVideoFrameFormat::Format_NV21:
      return Layout{AV_PIX_FMT_NV21};
    case QVideoFrameFormat::Format_Y8:
      return Layout{AV_PIX_FMT_GRAY8};
    default:
      return std::nullopt;
  }
}

}  // namespace

QImage imageFromVideoFrame(const QVideoFrame& source, FrameConverter* converter) {
  QVideoFrame frame = source;  // mapping needs a non-const frame; the data is shared
  if (!frame.isValid() || frame.width() <= 0 || frame.height() <= 0) return {};
  const QVideoFrameFormat::PixelFormat pixelFormat = frame.pixelFormat();
  if (!frame.map(QVideoFrame::ReadOnly)) return {};
  QImage picture;
  if (pixelFormat == QVideoFrameFormat::Format_Jpeg) {
    picture = QImage::fromData(frame.bits(0), frame.mappedBytes(0), "JPEG");
  } else if (const auto layout = layoutOf(pixelFormat)) {
    AVFrame* wrapped = av_frame_alloc();
    if (wrapped) {
      wrapped->format = layout->format;
      wrapped->width = frame.width();
      wrapped->height = frame.height();
      // An unspecified range counts as limited, like every value but ColorRange_Full.
      wrapped->color_range = frame.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full
                                 ? AVCOL_RANGE_JPEG
                                 : AVCOL_RANGE_MPEG;
      for (int plane = 0; plane < frame.planeCount() && plane < 4; ++plane) {
        // Only pointers are set and no buffer reference, so av_frame_free below releases the
        // AVFrame and leaves the pixels to the mapping.
        wrapped->data[plane] = frame.bits(plane);
        wrapped->linesize[plane] = frame.bytesPerLine(plane);
      }
      // The planes arrive as Y, V, U; swapping pointers and strides together gives the Y, U, V
      // order of AV_PIX_FMT_YUV420P without moving a pixel.
      if (layout->swapChroma) {
        std::swap(wrapped->data[1], wrapped->data[2]);
        std::swap(wrapped->linesize[1], wrapped->linesize[2]);
      }
      try {
        FrameConverter own;
        FrameConverter& use = converter ? *converter : own;
        picture = use.convert(wrapped, QSize(frame.width(), frame.height()), 0);
      } catch (const MovieError&) {
        picture = QImage();
      }
      av_frame_free(&wrapped);
    }
  }
  frame.unmap();
  if (picture.isNull()) return {};
  return picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
}

}  // namespace glowmark::platform
