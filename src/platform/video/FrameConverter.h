#pragma once

#include <QImage>
#include <QSize>
#include <functional>
#include <memory>
#include <vector>

extern "C" {
struct AVFrame;
struct SwsContext;
}

namespace glowmark::platform {

// `size` scaled down to fit within `bounds`, keeping its aspect ratio and at least 1×1; as it is
// when it fits already or no bounds are given.
QSize fittedWithin(QSize size, const QSize& bounds);

// How pictures are scaled. The best (bicubic, exact rounding, chroma interpolated at full width)
// suits pictures shown as they are; fast (bilinear) costs about a third as much and suits
// pictures that are mixed and scaled again before anyone sees them.
enum class FrameScaling { best, fast };

// Turns decoded frames into upright pictures: colour conversion with the frame's own matrix and
// range, scaling, and the track's rotation. Keeps its scaler between frames of one size, and the
// pixel buffers of pictures that were let go, so that a movie's pictures of one size reuse a few
// buffers instead of mapping fresh memory for every frame. Fast conversion of 8-bit 4:2:0
// frames goes through libyuv, which costs about half as much as the scaler's fast path.
class FrameConverter {
 public:
  explicit FrameConverter(FrameScaling scaling = FrameScaling::best) : scaling_(scaling) {}
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // The frame turned clockwise by `rotation` (0, 90, 180, 270) and scaled to `uprightSize`
  // (the size after turning): ARGB32 when the frame has alpha, else RGB32. Throws MovieError.
  QImage convert(const AVFrame* frame, QSize uprightSize, int rotation);

  // Told on the converting thread of each band of a picture's rows as soon as they are
  // converted, top to bottom, the last band ending at the picture's height (a turned picture:
  // once, whole, after turning): work that reads the picture is cheapest while its rows are
  // still in the cache.
  using RowsObserver = std::function<void(const QImage& picture, int firstRow, int rows)>;
  void observeRows(RowsObserver observer) { rowsObserver_ = std::move(observer); }

  class BufferPool;

 private:
  bool convertWithLibyuv(const AVFrame* frame, QSize target, uchar* buffer, int stride,
                         const QImage& picture);

  FrameScaling scaling_;
  SwsContext* scaler_ = nullptr;
  std::shared_ptr<BufferPool> buffers_;
  std::vector<uint8_t> scaledPlanes_;  // the scaled 4:2:0 planes of the fast path
  std::vector<uint8_t> scratchRow_;    // one source row, filtered between rows, of the two-thirds shrink
  RowsObserver rowsObserver_;
};

}  // namespace glowmark::platform
