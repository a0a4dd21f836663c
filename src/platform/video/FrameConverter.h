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
  // Accurate rounding and full chroma interpolation by default; `fast` leaves
  // both out, which keeps the scaler on its vector code at about a third of the
  // cost, for sources that must keep up with 60 pictures a second.
  explicit FrameConverter(bool fast = false) : fast_(fast) {}
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // The frame turned clockwise by `rotation` (0, 90, 180, 270) and scaled to `uprightSize`
  // (the size after turning): ARGB32 when the frame has alpha, else RGB32. Throws MovieError.
  QImage convert(const AVFrame* frame, QSize uprightSize, int rotation);

 private:
  bool fast_ = false;
  SwsContext* scaler_ = nullptr;
};

}  // namespace glowmark::platform
