/*
 * Decides which mixer values and playback rates may be acted on, and judges whether a deck's
 * reported tempo is real. The mixer and rate checks keep no state. The evidence keeps a short
 * window of samples for one media path: an observation clears it, restarts it at a discontinuity,
 * or extends it and compares the distance moved with the integral of the reported rates. A rate is
 * stored when the two agree, and the permission query merely compares a deck with that stored rate
 * and path.
 */
#include "follow/SeratoFollowCalibration.h"

#include <cmath>

namespace glowmark {

namespace {

constexpr double kRateMatch = 0.000001;

bool inUnitInterval(double value) {
  return value >= 0 && value <= 1;
}

bool atEndpoint(double value) {
  return value == 0 || value == 1;
}

QString mediaKey(const SeratoDeckState& deck) {
  return deck.videoPath ? *deck.videoPath : deck.audioPath.value_or(QString());
}

}  // namespace

bool permits(SeratoMixerDomain domain, const SeratoMixState& mix) {
  if (!mix.crossfader || !mix.leftLevel || !mix.rightLevel) return false;
  const double values[] = {*mix.crossfader, *mix.leftLevel, *mix.rightLevel};
  for (double value : values) {
    if (!std::isfinite(value)) return false;
    const bool admitted =
        domain == SeratoMixerDomain::normalizedUnitInterval ? inUnitInterval(value) : atEndpoint(value);
    if (!admitted) return false;
  }
  return true;
}

std::optional<double> SeratoFollowCalibration::normalizedRate(double rate) const {
  if (!std::isfinite(rate) || qualifiedRates.empty()) return std::nullopt;
  std::optional<double> nearest;
  for (double qualified : qualifiedRates) {
    if (!nearest || std::abs(qualified - rate) < std::abs(*nearest - rate)) nearest = qualified;
  }
  // Yields the set's own value, not the input: with 1.0 qualified, 1.0000004 gives 1.0 and 1.00001
  // gives none.
  if (std::abs(*nearest - rate) < kRateMatch) return nearest;
  return std::nullopt;
}

SeratoFollowCalibration SeratoFollowCalibration::addingObservedRate(double rate) const {
  SeratoFollowCalibration copy = *this;
  copy.qualifiedRates.insert(rate);
  return copy;
}

bool SeratoFollowCalibration::permitsMix(const SeratoMixState& mix) const {
  return normalizedMixerControls && permits(mixerDomain, mix);
}

void SeratoPositiveTransportEvidence::reset(const QString& reason) {
  media_.reset();
  samples_.clear();
  rate_.reset();
  reason_ = reason;
}

void SeratoPositiveTransportEvidence::observe(const SeratoDeckState& deck, double receivedAt) {
  const double t = receivedAt;
  const double p = deck.position;
  const double v = deck.velocity;
  if ((!deck.videoPath && !deck.audioPath) || !std::isfinite(t) || !std::isfinite(p) || !std::isfinite(v) ||
      v < 0.5 || v > 2) {
    reset(QStringLiteral("Outside positive tempo range"));
    return;
  }
  const QString key = mediaKey(deck);
  // rate_ needs no reset here: the emptied window holds one sample after this call, and fewer than
  // four clear the rate below.
  if (!media_ || *media_ != key) {
    media_ = key;
    samples_.clear();
    reason_ = QStringLiteral("Waiting for advancing source positions");
  }

  if (!samples_.empty()) {
    const Sample& last = samples_.back();
    const double dt = t - last.at;
    const double dp = p - last.position;
    // At rate 1 and dt 0.1 the position may move by -0.02 to 0.25. A repeated receipt time fails,
    // since dt must exceed 0.
    const bool continuous =
        dt > 0 && dt <= 0.5 && dp >= -0.02 && std::abs(dp - dt * (last.rate + v) / 2) <= 0.15;
    if (!continuous) {
      samples_ = {Sample{.at = t, .position = p, .rate = v}};
      rate_.reset();
      reason_ = QStringLiteral("Source seek, gap or inconsistent motion");
      return;
    }
  }

  samples_.push_back(Sample{.at = t, .position = p, .rate = v});
  // The new sample is the last and its time is t, so it always stays.
  std::erase_if(samples_, [t](const Sample& sample) { return sample.at < t - 0.9; });
  if (samples_.size() > kMaximumSamples) samples_.erase(samples_.begin(), samples_.end() - kMaximumSamples);

  // With a sample every 0.1 s, four span just 0.3 s, so the fifth is the first that can be judged.
  if (samples_.size() < 4 || t - samples_.front().at < 0.35) {
    rate_.reset();
    reason_ = QStringLiteral("Checking positive tempo against source positions");
    return;
  }

  double integral = 0;
  for (std::size_t i = 0; i + 1 < samples_.size(); ++i)
    integral += (samples_[i].rate + samples_[i + 1].rate) / 2 * (samples_[i + 1].at - samples_[i].at);
  const double advanced = p - samples_.front().position;
  // At a steady rate 1 over 0.8 s the tolerance is 0.025 × 0.8 + 0.02 = 0.04, so an advance of
  // 0.76 to 0.84 passes.
  if (advanced > 0.1 && std::abs(advanced - integral) <= 0.025 * integral + 0.02) {
    rate_ = v;
    reason_ = QStringLiteral("Positive tempo corroborated by source positions");
  } else {
    rate_.reset();
    reason_ = QStringLiteral("Reported tempo does not match source progression");
  }
}

bool SeratoPositiveTransportEvidence::permits(const SeratoDeckState& deck) const {
  const std::optional<QString> key =
      deck.videoPath ? deck.videoPath : (deck.audioPath ? deck.audioPath : std::nullopt);
  // After a reset media_ and key can both be empty and equal; the missing rate_ then refuses.
  return media_ == key && rate_ && std::abs(deck.velocity - *rate_) < kRateMatch;
}

}  // namespace glowmark
