#pragma once

#include <QImage>
#include <QSize>

extern "C" {
struct AVFrame;
struct SwsContext;
}

namespace glowmark::platform {

// `size` scaled down to fit within `bounds`, keeping its aspect ratio and at least 1×1; as it is
// when it fits already or no bounds are given.
QSize fittedWithin(QSize size, const QSize& bounds);

// Turns decoded frames into upright pictures: colour conversion with the frame's own matrix and
// range, scaling, and the track's rotation. Keeps its scaler between frames of one size.
class FrameConverter {
 public:
  FrameConverter() = default;
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // The frame turned clockwise by `rotation` (0, 90, 180, 270) and scaled to `uprightSize`
  // (the size after turning): ARGB32 when the frame has alpha, else RGB32. Throws MovieError.
  QImage convert(const AVFrame* frame, QSize uprightSize, int rotation);

 private:
  SwsContext* scaler_ = nullptr;
};

}  // namespace glowmark::platform
