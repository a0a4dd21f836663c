#include "platform/layers/PictureReductions.h"

#include <libyuv/scale_argb.h>

#include <algorithm>

#include "platform/layers/PictureScaling.h"

namespace glowmark::platform {

// One picture's reductions while they are drawn, by the one thread that converts it.
struct ReductionDrawing {
  size_t slot = 0;
  qint64 key = 0;
  QImage quarter, eighth;
  bool wantsEighth = false;
  // Its height a whole number of quarters: sampled band by band, else once it is whole.
  bool banded = false;
  int converted = 0;  // rows converted so far
  int sampled = 0;    // of those, rows sampled into the quarter
};

namespace {

// Counts one more picture since the last ask; true while the ask is recent. A want() that
// lands between the load and the store is counted one picture late, which is harmless.
bool stillWanted(std::atomic<int>& since) {
  const int pictures = since.load(std::memory_order_relaxed);
  if (pictures >= PictureReductions::kWantedFor) return false;
  since.store(pictures + 1, std::memory_order_relaxed);
  return true;
}

// `image` if nobody else holds it and it has `size` and `format`, else a fresh buffer.
QImage reusedOrFresh(QImage image, QSize size, QImage::Format format) {
  if (!image.isNull() && image.isDetached() && image.size() == size && image.format() == format) {
    // The canvas that let it go last read its pixels before it did: those reads come before
    // the drawing here.
    std::atomic_thread_fence(std::memory_order_acquire);
    return image;
  }
  return QImage(size, format);
}

// Rows [first, first + count) of `source` (both multiples of four) into their quarter's rows:
// the same filter samplePicture() runs, and the same pixels, since the picture's height is a
// whole number of quarters and the filter's steps fall alike in every group of four rows.
bool sampleRows(const QImage& source, int first, int count, QImage& quarter) {
  return libyuv::ARGBScale(source.constScanLine(first), int(source.bytesPerLine()), source.width(), count,
                           quarter.scanLine(first / 4), int(quarter.bytesPerLine()), quarter.width(),
                           count / 4, libyuv::kFilterBilinear) == 0;
}

}  // namespace

void PictureReductions::want(int times) {
  if (times == 2 || times == 3) sinceAsked_[size_t(times - 2)].store(0, std::memory_order_relaxed);
}

bool PictureReductions::begin(const QImage& picture, ReductionDrawing& drawing) {
  const bool eighth = stillWanted(sinceAsked_[1]);
  const bool quarter = stillWanted(sinceAsked_[0]) || eighth;
  if (!quarter || picture.isNull() || !isScalableFormat(picture.format())) return false;
  const QSize quarterSize(picture.width() / 4, picture.height() / 4);
  const QSize eighthSize(quarterSize.width() / 2, quarterSize.height() / 2);
  if (quarterSize.isEmpty() || (eighth && eighthSize.isEmpty())) return false;
  {
    std::lock_guard lock(mutex_);
    Made* slot = nullptr;
    for (Made& made : made_)
      if (!made.drawing && (!slot || made.order < slot->order)) slot = &made;
    if (!slot) return false;
    // Out of the table, a buffer that nobody holds any more cannot be handed out while it is
    // drawn into.
    drawing.slot = size_t(slot - made_.data());
    drawing.quarter = std::move(slot->quarter);
    drawing.eighth = std::move(slot->eighth);
    *slot = Made{.drawing = true};
  }
  drawing.key = picture.cacheKey();
  drawing.wantsEighth = eighth;
  drawing.banded = picture.height() % 4 == 0;
  drawing.converted = drawing.sampled = 0;
  drawing.quarter = reusedOrFresh(std::move(drawing.quarter), quarterSize, picture.format());
  if (eighth) drawing.eighth = reusedOrFresh(std::move(drawing.eighth), eighthSize, picture.format());
  return true;
}

void PictureReductions::finish(ReductionDrawing& drawing, bool made) {
  made = made && !drawing.quarter.isNull() && (!drawing.wantsEighth || !drawing.eighth.isNull());
  std::lock_guard lock(mutex_);
  Made& slot = made_[drawing.slot];
  slot.drawing = false;
  slot.quarter = std::move(drawing.quarter);
  slot.eighth = std::move(drawing.eighth);
  if (!made) return;
  slot.key = drawing.key;
  slot.order = ++order_;
  slot.hasEighth = drawing.wantsEighth;
}

void PictureReductions::make(const QImage& picture) {
  ReductionDrawing drawing;
  if (!begin(picture, drawing)) return;
  const bool made =
      !drawing.quarter.isNull() && samplePicture(picture, drawing.quarter) &&
      (!drawing.wantsEighth || (!drawing.eighth.isNull() && halvePicture(drawing.quarter, drawing.eighth)));
  finish(drawing, made);
}

bool PictureReductions::find(const QImage& picture, int times, QImage& out) const {
  if (picture.isNull() || (times != 2 && times != 3)) return false;
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  const qint64 key = picture.cacheKey();
  for (const Made& made : made_) {
    if (made.key != key || made.drawing) continue;
    if (times == 3 && !made.hasEighth) return false;
    out = times == 2 ? made.quarter : made.eighth;
    return true;
  }
  return false;
}

PictureReductions::Maker::Maker(std::shared_ptr<PictureReductions> reductions)
    : reductions_(std::move(reductions)) {}

PictureReductions::Maker::~Maker() {
  if (drawing_ && drawing_->key != 0) reductions_->finish(*drawing_, false);
}

void PictureReductions::Maker::rows(const QImage& picture, int firstRow, int rows) {
  if (!drawing_) drawing_ = std::make_unique<ReductionDrawing>();
  ReductionDrawing& d = *drawing_;
  const bool going = d.key != 0;
  if (firstRow == 0 || (going && (d.key != picture.cacheKey() || firstRow != d.converted))) {
    if (going) reductions_->finish(d, false);
    d.key = 0;
    if (firstRow != 0 || !reductions_->begin(picture, d)) return;
  } else if (!going) {
    return;
  }
  d.converted = firstRow + rows;
  bool fine = !d.quarter.isNull() && (!d.wantsEighth || !d.eighth.isNull());
  if (fine && d.banded) {
    const int whole = std::min(d.converted, picture.height()) / 4 * 4;
    if (whole > d.sampled) fine = sampleRows(picture, d.sampled, whole - d.sampled, d.quarter);
    d.sampled = whole;
  }
  if (fine && d.converted < picture.height()) return;
  if (fine && !d.banded) fine = samplePicture(picture, d.quarter);
  if (fine && d.wantsEighth) fine = halvePicture(d.quarter, d.eighth);
  reductions_->finish(d, fine);
  d.key = 0;
}

}  // namespace glowmark::platform
