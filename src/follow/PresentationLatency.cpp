/*
 * Pairs hand-overs with paints: handedOver stores a new picture's two times under its canvas, and
 * that canvas's next painted call consumes them, so later repaints of the same picture add no
 * sample. Both averages gain a value together or not at all.
 */
#include "follow/PresentationLatency.h"

namespace glowmark {

void MovingAverage::add(double value) {
  values_.push_back(value);
  sum_ += value;
  if (values_.size() > window_) {
    sum_ -= values_.front();
    values_.pop_front();
  }
}

std::optional<double> MovingAverage::mean() const {
  if (values_.empty()) return std::nullopt;
  return sum_ / double(values_.size());
}

void PresentationLatency::handedOver(const QObject* canvas, qint64 picture, double pickedAt,
                                     double handedAt) {
  if (!canvas) return;
  // Canvases that went away without being forgotten.
  std::erase_if(canvases_, [](const auto& entry) { return entry.second.object.isNull(); });
  Canvas& entry = canvases_[canvas];
  // Another object now lives where a canvas that went away was.
  if (entry.object != canvas) entry = Canvas{.object = canvas};
  if (entry.picture == picture) return;
  entry.picture = picture;
  entry.pickedAt = pickedAt;
  entry.handedAt = handedAt;
}

void PresentationLatency::painted(const QObject* canvas, double at) {
  const auto found = canvases_.find(canvas);
  if (found == canvases_.end() || found->second.object != canvas || !found->second.pickedAt) return;
  Canvas& entry = found->second;
  const double picked = *entry.pickedAt;
  entry.pickedAt.reset();
  const double handOver = entry.handedAt - picked, paint = at - picked;
  // The comparisons are negated so that a NaN time also fails and is dropped. The pick time has
  // been consumed by now, so a rejected picture is not measured again at a later paint.
  if (!(handOver >= 0) || !(paint >= handOver) || paint > kLongest) return;
  handOver_.add(handOver);
  paint_.add(paint);
}

void PresentationLatency::forget(const QObject* canvas) {
  canvases_.erase(canvas);
}

}  // namespace glowmark
