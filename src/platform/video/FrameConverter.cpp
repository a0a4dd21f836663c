#include "platform/video/FrameConverter.h"

#include <QTransform>

#include "platform/video/MovieError.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace glowmark::platform {

namespace {

int colourMatrixOf(const AVFrame* frame) {
  switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      // Untagged: what encoders assume, by the picture's size.
      return frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
}

bool isFullRange(const AVFrame* frame) {
  if (frame->color_range == AVCOL_RANGE_JPEG) return true;
  switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

void freeBuffer(void* data) {
  av_free(data);
}

}  // namespace

QSize fittedWithin(QSize size, const QSize& bounds) {
  if (!bounds.isValid() || bounds.isEmpty() ||
      (size.width() <= bounds.width() && size.height() <= bounds.height()))
    return size;
  size.scale(bounds, Qt::KeepAspectRatio);
  return size.expandedTo(QSize(1, 1));
}

FrameConverter::~FrameConverter() {
  sws_freeContext(scaler_);
}

QImage FrameConverter::convert(const AVFrame* frame, QSize uprightSize, int rotation) {
  const bool turned = rotation == 90 || rotation == 270;
  const QSize target = turned ? uprightSize.transposed() : uprightSize;
  if (frame->width <= 0 || frame->height <= 0 || target.isEmpty() ||
      av_image_check_size(unsigned(target.width()), unsigned(target.height()), 0, nullptr) < 0)
    throw MovieError(QString::fromUtf8(movie_text::undecodable));

  const auto format = AVPixelFormat(frame->format);
  const int flags = (target == QSize(frame->width, frame->height) ? SWS_POINT : SWS_BICUBIC) |
                    (fast_ ? 0 : SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT);
  scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, format, target.width(),
                                 target.height(), AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
  if (!scaler_) throw MovieError(QString::fromUtf8(movie_text::unsupported));
  const int* matrix = sws_getCoefficients(colourMatrixOf(frame));
  // Fails harmlessly for RGB sources, which have no matrix.
  sws_setColorspaceDetails(scaler_, matrix, isFullRange(frame) ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT),
                           1, 0, 1 << 16, 1 << 16);

  // Rows aligned for the scaler's vector code; the picture owns the buffer from here on.
  const int stride = FFALIGN(target.width() * 4, 64);
  auto* buffer = static_cast<uchar*>(av_malloc(size_t(stride) * size_t(target.height())));
  if (!buffer) throw MovieError(QString::fromUtf8(movie_text::noMemory));
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  const bool alpha = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
  QImage picture(buffer, target.width(), target.height(), stride,
                 alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32, freeBuffer, buffer);
  if (picture.isNull()) {
    av_free(buffer);
    throw MovieError(QString::fromUtf8(movie_text::noMemory));
  }
  uint8_t* planes[4] = {buffer, nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  if (sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, strides) != target.height())
    throw MovieError(QString::fromUtf8(movie_text::undecodable));

  if (rotation == 0) return picture;
  QImage upright = picture.transformed(QTransform().rotate(rotation));
  if (upright.isNull()) throw MovieError(QString::fromUtf8(movie_text::noMemory));
  return upright;
}

}  // namespace glowmark::platform
