#pragma once

// The rules that say which values of the DJ software's shared state the follow engine may act
// on. Its values come without any contract from their maker, so a position, a rate or a mixer
// value is used only when a calibration has qualified that kind of value. Pure computation on
// values; nothing here touches the source, a file or a view.

#include <QString>
#include <set>

#include "serato/SeratoSnapshot.h"

namespace glowmark {

// Which mixer values are admitted.
enum class SeratoMixerDomain {
  // Crossfader and levels are normalized controls anywhere in 0…1.
  normalizedUnitInterval,
  // Only the end values 0 and 1 have been seen to mean what they seem to mean.
  observedEndpoints,
};

// False when a value is absent or not finite; otherwise whether all three lie in the domain.
bool permits(SeratoMixerDomain domain, const SeratoMixState& mix);

// How a deck engine follows a negative rate.
enum class SeratoReverseStrategy {
  // The player itself plays at the negative rate.
  native,
  // The player stands still and follows the position by exact seeks.
  sampledSeeks,
};

struct SeratoFollowCalibration {
  // A deck's position is a time in seconds …
  bool positionIsSeconds = false;
  // … and position 0 is the start of the deck's media.
  bool positionOriginVerified = false;
  // Playback rates that may be followed. Ascending order, so that the nearest-rate choice
  // between two equally near rates is the same on every run.
  std::set<double> qualifiedRates;
  // The crossfader and channel levels may drive the mix.
  bool normalizedMixerControls = false;
  // What the calibration rests on, for people.
  QString evidence;
  SeratoMixerDomain mixerDomain = SeratoMixerDomain::normalizedUnitInterval;
  SeratoReverseStrategy reverseStrategy = SeratoReverseStrategy::native;
  // A deck whose rate is not qualified may still be followed while its positive tempo is
  // corroborated by the movement of its position (SeratoPositiveTransportEvidence).
  bool observesPositiveTransport = false;

  bool operator==(const SeratoFollowCalibration&) const = default;

  bool permitsPosition() const { return positionIsSeconds && positionOriginVerified; }
  // The qualified rate that `rate` stands for: the nearest one, when it lies within 0.000001.
  // The first of two equally near rates wins. None for a rate that is not finite.
  std::optional<double> normalizedRate(double rate) const;
  bool permitsRate(double rate) const { return normalizedRate(rate).has_value(); }
  // A copy that also qualifies `rate`.
  SeratoFollowCalibration addingObservedRate(double rate) const;
  bool permitsMix(const SeratoMixState& mix) const;
};

// Whether one deck's reported positive tempo is borne out by how its position moves between
// snapshots. The controller keeps one per deck and feeds it every accepted snapshot.
class SeratoPositiveTransportEvidence {
 public:
  struct Sample {
    double at = 0;  // receipt time, monotonic seconds
    double position = 0;
    double rate = 0;  // the deck's reported velocity

    bool operator==(const Sample&) const = default;
  };

  // The media path the samples belong to.
  const std::optional<QString>& media() const { return media_; }
  // Recent observations, oldest first; at most kMaximumSamples.
  const std::vector<Sample>& samples() const { return samples_; }
  // The corroborated rate, while the evidence permits.
  const std::optional<double>& rate() const { return rate_; }
  const QString& reason() const { return reason_; }

  void observe(const SeratoDeckState& deck, double receivedAt);
  bool permits(const SeratoDeckState& deck) const;

  bool operator==(const SeratoPositiveTransportEvidence&) const = default;

  static constexpr std::size_t kMaximumSamples = 60;

 private:
  void reset(const QString& reason);

  std::optional<QString> media_;
  std::vector<Sample> samples_;
  std::optional<double> rate_;
  QString reason_ = QStringLiteral("Waiting for advancing source positions");
};

}  // namespace glowmark
