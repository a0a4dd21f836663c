#pragma once

#include <QImage>
#include <QSize>
#include <deque>

#include "scene/DeckTransitionEffect.h"

namespace glowmark {

// The follow programme's picture sizes: two thirds of the 1920×1080 canvas each way, and the
// stills of the operator's deck monitors.
inline constexpr QSize kFollowProgrammeSize{1280, 720};
inline constexpr QSize kFollowDeckStillSize{480, 270};
// No canvas paints the programme larger than this.
inline constexpr QSize kFollowLargestPicture{1920, 1080};

// Pictures of a few sizes drawn again and again on one thread (the compositor's): the last few
// are kept and drawn into again once nobody else holds them, instead of new memory each time.
class PictureRecycler {
 public:
  // A picture of `size` and `format` that nobody else holds, or a new one; its pixels are left
  // as they were.
  QImage take(QSize size, QImage::Format format);
  // `picture` may be drawn into again once every other holder has let it go.
  void keep(const QImage& picture);

 private:
  // Two programmes' worth of 1080p pictures: the one on screen and the one being drawn.
  static constexpr qint64 kKeptBytes = 64LL << 20;
  std::deque<QImage> kept_;
};

// `picture` scaled uniformly to fit `size`, centred over black: opaque 8-bit, tagged sRGB. A
// picture that is missing or empty gives plain black; one that already has the size (and is
// opaque, as movie frames are) is returned as it is, without a copy.
QImage fittedFollowPicture(const QImage& picture, QSize size = kFollowProgrammeSize,
                           PictureRecycler* recycler = nullptr);

// The programme of two deck pictures at `size`: each fitted, mixed by the crossfader, the levels
// and `effect`. Opaque (Format_RGB32) whenever it had to be drawn, since the programme is shown
// over black; a deck picture that is the whole programme as it is comes back without a copy.
QImage composedProgramme(const QImage& left, const QImage& right, double cross, double leftLevel,
                         double rightLevel, DeckTransitionEffect effect, QSize size,
                         PictureRecycler& recycler);

// `programme` scaled to `size`, for a canvas that paints the programme at that size and can then
// copy it to the screen as it is.
QImage presentedProgramme(const QImage& programme, QSize size, PictureRecycler& recycler);

// What the follow composition draws with, on one thread at a time: recycled pictures, and the
// last audience picture, which the same programme picture gets again without a second scale (a
// deck that is not on air still changes the composition).
class ProgrammeDrawing {
 public:
  PictureRecycler pictures;
  QImage present(const QImage& programme, QSize size);

 private:
  qint64 presentedFrom_ = 0;
  QImage presented_;
};

}  // namespace glowmark
