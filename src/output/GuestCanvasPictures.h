#pragma once

#include <QImage>
#include <QSize>
#include <array>
#include <memory>

#include "platform/layers/PictureReductions.h"

namespace glowmark {

// The guest loop's newest picture in the sizes its canvases paint it. Each canvas gets the
// smallest of the picture and its halvings that still covers the rectangle it draws the picture
// in, so that a full-screen audience canvas copies the decoded picture as it is and the
// operator's small monitors scale a small picture, not the big one. Each halving is made once
// per picture, whichever canvas asks for it first, into buffers that are drawn into again once
// no canvas holds them: the half and the eighth by averaging, the quarter sampled from the
// picture in one cheaper pass. The quarter and the eighth are taken, when there are any, from
// the reductions the movie's player made as it converted the picture: the same pixels, read
// while they were still in the cache. Main thread only.
class GuestCanvasPictures {
 public:
  static constexpr int kHalvings = 3;

  explicit GuestCanvasPictures(std::shared_ptr<platform::PictureReductions> reductions = {})
      : reductions_(std::move(reductions)) {}

  // `picture` as a canvas that covers `programmeSize` device pixels with the programme should
  // show it in its guest layer (which fits it on black). A picture that cannot be halved, and
  // any picture for a canvas of no size yet, comes back as it is.
  QImage forCanvas(const QImage& picture, QSize programmeSize);

  // The size of `picture` halved `times` times, at least 1×1.
  static QSize halved(QSize picture, int times);

 private:
  const QImage* halving(const QImage& picture, int times);

  std::shared_ptr<platform::PictureReductions> reductions_;
  qint64 source_ = 0;
  std::array<QImage, kHalvings> halves_;
  // Per halving: the buffers it is made in, the one shown and two that drawings may still hold.
  std::array<std::array<QImage, 3>, kHalvings> buffers_;
};

}  // namespace glowmark
