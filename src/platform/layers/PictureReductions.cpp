#include "platform/layers/PictureReductions.h"

#include "platform/layers/PictureScaling.h"

namespace glowmark::platform {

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
  if (!image.isNull() && image.isDetached() && image.size() == size && image.format() == format) return image;
  return QImage(size, format);
}

}  // namespace

void PictureReductions::want(int times) {
  if (times == 2 || times == 3) sinceAsked_[size_t(times - 2)].store(0, std::memory_order_relaxed);
}

void PictureReductions::make(const QImage& picture) {
  const bool eighth = stillWanted(sinceAsked_[1]);
  const bool quarter = stillWanted(sinceAsked_[0]) || eighth;
  if (!quarter || picture.isNull() || !isScalableFormat(picture.format())) return;
  const QSize quarterSize(picture.width() / 4, picture.height() / 4);
  const QSize eighthSize(quarterSize.width() / 2, quarterSize.height() / 2);
  if (quarterSize.isEmpty() || (eighth && eighthSize.isEmpty())) return;

  Made* slot = nullptr;
  QImage small, smaller;
  {
    std::lock_guard lock(mutex_);
    for (Made& made : made_)
      if (!made.drawing && (!slot || made.order < slot->order)) slot = &made;
    if (!slot) return;
    // Out of the table, a buffer that nobody holds any more cannot be handed out while it is
    // drawn into.
    small = std::move(slot->quarter);
    smaller = std::move(slot->eighth);
    *slot = Made{.drawing = true};
  }
  small = reusedOrFresh(std::move(small), quarterSize, picture.format());
  if (eighth) smaller = reusedOrFresh(std::move(smaller), eighthSize, picture.format());
  const bool made = !small.isNull() && samplePicture(picture, small) &&
                    (!eighth || (!smaller.isNull() && halvePicture(small, smaller)));
  std::lock_guard lock(mutex_);
  slot->drawing = false;
  slot->quarter = std::move(small);
  slot->eighth = std::move(smaller);
  if (!made) return;
  slot->key = picture.cacheKey();
  slot->order = ++order_;
  slot->hasEighth = eighth;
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

}  // namespace glowmark::platform
