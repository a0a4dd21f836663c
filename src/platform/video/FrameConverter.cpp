#include "platform/video/FrameConverter.h"

#include <QTransform>
#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <mutex>

#include "platform/video/FrameConverterShrink.h"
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

// The libyuv colour constants for a frame's matrix and range; none for a matrix it lacks.
const libyuv::YuvConstants* libyuvMatrixOf(const AVFrame* frame, bool fullRange) {
  switch (colourMatrixOf(frame)) {
    case SWS_CS_ITU709:
      return fullRange ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case SWS_CS_ITU601:
      return fullRange ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    case SWS_CS_BT2020:
      return fullRange ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    default:
      return nullptr;
  }
}

}  // namespace

// Buffers of one byte size, handed back by the pictures that own them when they are let go
// (on whatever thread that happens) and handed out again for the next frame. A change of
// size empties it.
class FrameConverter::BufferPool {
 public:
  static constexpr size_t kKept = 6;

  ~BufferPool() {
    for (void* buffer : free_) av_free(buffer);
  }

  uchar* take(size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      if (bytes != bytes_) {
        for (void* buffer : free_) av_free(buffer);
        free_.clear();
        bytes_ = bytes;
      } else if (!free_.empty()) {
        void* buffer = free_.back();
        free_.pop_back();
        return static_cast<uchar*>(buffer);
      }
    }
    return static_cast<uchar*>(av_malloc(bytes));
  }

  void give(void* buffer, size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      if (bytes == bytes_ && free_.size() < kKept) {
        free_.push_back(buffer);
        return;
      }
    }
    av_free(buffer);
  }

 private:
  std::mutex mutex_;
  size_t bytes_ = 0;
  std::vector<void*> free_;
};

namespace {

// What a picture keeps to hand its buffer back: the pool only while the converter lives.
struct LentBuffer {
  std::weak_ptr<FrameConverter::BufferPool> pool;
  void* data;
  size_t bytes;
};

void giveBack(void* info) {
  auto* lent = static_cast<LentBuffer*>(info);
  if (const auto pool = lent->pool.lock())
    pool->give(lent->data, lent->bytes);
  else
    av_free(lent->data);
  delete lent;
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
  const bool sameSize = target == QSize(frame->width, frame->height);
  const int flags = scaling_ == FrameScaling::fast
                        ? (sameSize ? SWS_POINT : SWS_BILINEAR)
                        : (sameSize ? SWS_POINT : SWS_BICUBIC) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
  // Rows aligned for the scaler's vector code; the picture owns the buffer from here on.
  const int stride = FFALIGN(target.width() * 4, 64);
  const size_t bytes = size_t(stride) * size_t(target.height());
  if (!buffers_) buffers_ = std::make_shared<BufferPool>();
  uchar* buffer = buffers_->take(bytes);
  if (!buffer) throw MovieError(QString::fromUtf8(movie_text::noMemory));
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  const bool alpha = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
  auto* lent = new LentBuffer{buffers_, buffer, bytes};
  QImage picture(buffer, target.width(), target.height(), stride,
                 alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32, giveBack, lent);
  if (picture.isNull()) {
    giveBack(lent);
    throw MovieError(QString::fromUtf8(movie_text::noMemory));
  }
  const bool told = rotation == 0 && convertWithLibyuv(frame, target, buffer, stride, picture);
  if (!told) {
    scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, format, target.width(),
                                   target.height(), AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    if (!scaler_) throw MovieError(QString::fromUtf8(movie_text::unsupported));
    const int* matrix = sws_getCoefficients(colourMatrixOf(frame));
    // Fails harmlessly for RGB sources, which have no matrix.
    sws_setColorspaceDetails(scaler_, matrix, isFullRange(frame) ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT),
                             1, 0, 1 << 16, 1 << 16);
    uint8_t* planes[4] = {buffer, nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    if (sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, strides) != target.height())
      throw MovieError(QString::fromUtf8(movie_text::undecodable));
  }

  if (rotation == 0) {
    if (!told && rowsObserver_) rowsObserver_(picture, 0, picture.height());
    return picture;
  }
  QImage upright = picture.transformed(QTransform().rotate(rotation));
  if (upright.isNull()) throw MovieError(QString::fromUtf8(movie_text::noMemory));
  if (rowsObserver_) rowsObserver_(upright, 0, upright.height());
  return upright;
}

// The fast path for the common movie: 8-bit 4:2:0, upright, in a matrix libyuv knows. The
// planes are scaled first (by area when shrinking), then turned into colour at the target size.
bool FrameConverter::convertWithLibyuv(const AVFrame* frame, QSize target, uchar* buffer, int stride,
                                       const QImage& picture) {
  if (scaling_ != FrameScaling::fast) return false;
  const auto format = AVPixelFormat(frame->format);
  if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) return false;
  const libyuv::YuvConstants* matrix = libyuvMatrixOf(frame, isFullRange(frame));
  if (!matrix) return false;
  const uint8_t *y = frame->data[0], *u = frame->data[1], *v = frame->data[2];
  int yStride = frame->linesize[0], uStride = frame->linesize[1], vStride = frame->linesize[2];
  const int w = target.width(), h = target.height();
  if (yStride < 0 || uStride < 0 || vStride < 0) return false;
  if (QSize(frame->width, frame->height) != target) {
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    scaledPlanes_.resize(size_t(w) * h + 2 * size_t(cw) * ch);
    uint8_t* sy = scaledPlanes_.data();
    uint8_t* su = sy + size_t(w) * h;
    uint8_t* sv = su + size_t(cw) * ch;
    const int sourceCw = (frame->width + 1) / 2, sourceCh = (frame->height + 1) / 2;
    if (shrinksByTwoThirds(frame->width, frame->height, w, h) && shrinksByTwoThirds(sourceCw, sourceCh, cw, ch)) {
      // 1080p into the programme's 720p, the common case: the same picture as the general
      // scaler gives, for about a third of its cost.
      scratchRow_.resize(size_t(frame->width));
      shrinkPlaneByTwoThirds(y, yStride, frame->width, frame->height, sy, w, scratchRow_.data());
      shrinkPlaneByTwoThirds(u, uStride, sourceCw, sourceCh, su, cw, scratchRow_.data());
      shrinkPlaneByTwoThirds(v, vStride, sourceCw, sourceCh, sv, cw, scratchRow_.data());
    } else {
      const bool shrinks = w <= frame->width && h <= frame->height;
      if (libyuv::I420Scale(y, yStride, u, uStride, v, vStride, frame->width, frame->height, sy, w, su, cw, sv, cw,
                            w, h, shrinks ? libyuv::kFilterBox : libyuv::kFilterBilinear) != 0)
        return false;
    }
    y = sy, u = su, v = sv;
    yStride = w, uStride = cw, vStride = cw;
  }
  if (!rowsObserver_)
    return libyuv::I420ToARGBMatrix(y, yStride, u, uStride, v, vStride, buffer, stride, matrix, w, h) == 0;
  // Bands of an even number of rows share no chroma row, so each comes out as it would in one
  // pass; small enough that the observer reads them from the cache.
  constexpr int kBandRows = 32;
  for (int row = 0; row < h; row += kBandRows) {
    const int rows = std::min(kBandRows, h - row);
    const size_t chroma = size_t(row / 2);
    if (libyuv::I420ToARGBMatrix(y + size_t(row) * yStride, yStride, u + chroma * uStride, uStride,
                                 v + chroma * vStride, vStride, buffer + size_t(row) * stride, stride, matrix,
                                 w, rows) != 0)
      return false;
    rowsObserver_(picture, row, rows);
  }
  return true;
}

}  // namespace glowmark::platform
