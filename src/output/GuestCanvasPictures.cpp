#include "output/GuestCanvasPictures.h"

#include <algorithm>

#include "platform/layers/PictureScaling.h"

namespace glowmark {

QSize GuestCanvasPictures::halved(QSize picture, int times) {
  for (int i = 0; i < times; ++i) picture = QSize(picture.width() / 2, picture.height() / 2);
  return picture.expandedTo(QSize(1, 1));
}

QImage GuestCanvasPictures::forCanvas(const QImage& picture, QSize programmeSize) {
  if (picture.isNull() || programmeSize.isEmpty() || !platform::isScalableFormat(picture.format()))
    return picture;
  // The canvas fits the picture into its programme, keeping the picture's shape.
  const QSize drawn = picture.size().scaled(programmeSize, Qt::KeepAspectRatio);
  int times = 0;
  while (times < kHalvings) {
    const QSize next = halved(picture.size(), times + 1);
    if (next.width() < drawn.width() || next.height() < drawn.height() ||
        next == halved(picture.size(), times))
      break;
    ++times;
  }
  if (times == 0) return picture;
  if (reductions_) reductions_->want(times);
  const QImage* made = halving(picture, times);
  return made ? *made : picture;
}

const QImage* GuestCanvasPictures::halving(const QImage& picture, int times) {
  if (source_ != picture.cacheKey()) {
    source_ = picture.cacheKey();
    halves_ = {};
  }
  QImage& wanted = halves_[size_t(times - 1)];
  if (!wanted.isNull()) return &wanted;
  if (reductions_ && reductions_->find(picture, times, wanted)) return &wanted;
  // Reading the whole decoded picture costs more than anything else here: the quarter is sampled
  // from it in one pass that reads half its rows, not halved from the half.
  const bool sampled = times == 2;
  const QImage* from = times == 1 || sampled ? &picture : halving(picture, times - 1);
  if (!from) return nullptr;
  const QSize size = halved(picture.size(), times);
  QImage* buffer = nullptr;
  for (QImage& kept : buffers_[size_t(times - 1)]) {
    if (kept.size() != size || kept.format() != picture.format()) kept = QImage(size, picture.format());
    if (!kept.isNull() && kept.isDetached()) {
      buffer = &kept;
      break;
    }
  }
  QImage fresh;
  if (!buffer) {
    fresh = QImage(size, picture.format());
    buffer = &fresh;
  }
  if (buffer->isNull() ||
      !(sampled ? platform::samplePicture(*from, *buffer) : platform::halvePicture(*from, *buffer)))
    return nullptr;
  wanted = *buffer;
  return &wanted;
}

}  // namespace glowmark
