/*
 * Checks which mixer values, rates and positions a calibration admits, and how a deck's reported
 * tempo has to be borne out by its positions before it is accepted. The calibration is a plain
 * value, so its tests ask single questions with no history. The evidence keeps state between calls
 * to observe, so there the order and times of the samples decide the result: they gather under one
 * media key, support a tempo once they span enough time, and are dropped on a seek, a gap, other
 * media or unusable input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "follow/SeratoFollowCalibration.h"

using namespace glowmark;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

SeratoMixState mix(std::optional<double> cross, std::optional<double> left, std::optional<double> right) {
  return SeratoMixState{.crossfader = cross, .leftLevel = left, .rightLevel = right};
}

// The default path gives successive samples the same media key. Passing std::nullopt leaves the
// deck with no key at all, since the audio path isn't set either.
SeratoDeckState deck(double position, double velocity,
                     std::optional<QString> video = QStringLiteral("/m/a.mp4")) {
  return SeratoDeckState{.index = 0, .videoPath = video, .position = position, .velocity = velocity};
}

TEST(FollowCalibrationTest, MixerDomainsAdmitOnlyTheirValues) {
  struct Case {
    SeratoMixerDomain domain;
    SeratoMixState mix;
    bool permitted;
  };
  // Observed endpoints refuse a crossfader at 0.5, while the unit interval takes everything from 0
  // to 1 inclusive. One missing or non-finite value refuses the whole mix. NaN needs care, because
  // it is neither below 0 nor above 1 and would slip through a check that only rejects those.
  const std::vector<Case> cases{
      {SeratoMixerDomain::observedEndpoints, mix(0, 1, 1), true},
      {SeratoMixerDomain::observedEndpoints, mix(0.5, 1, 1), false},
      {SeratoMixerDomain::normalizedUnitInterval, mix(0.5, 0.25, 1), true},
      {SeratoMixerDomain::normalizedUnitInterval, mix(0, 0, 0), true},
      {SeratoMixerDomain::normalizedUnitInterval, mix(1.01, 1, 1), false},
      {SeratoMixerDomain::normalizedUnitInterval, mix(-0.01, 1, 1), false},
      {SeratoMixerDomain::normalizedUnitInterval, mix(std::nullopt, 1, 1), false},
      {SeratoMixerDomain::normalizedUnitInterval, mix(0.5, std::nullopt, 1), false},
      {SeratoMixerDomain::normalizedUnitInterval, mix(0.5, 1, kNaN), false},
      {SeratoMixerDomain::observedEndpoints, mix(1, kInfinity, 1), false},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(permits(cases[i].domain, cases[i].mix), cases[i].permitted) << i;

  // This flag is a gate on top of the domain: the same mix is refused once it is off, though the
  // default domain would admit it.
  SeratoFollowCalibration calibration{.normalizedMixerControls = true};
  EXPECT_TRUE(calibration.permitsMix(mix(0.5, 0.25, 1)));
  calibration.normalizedMixerControls = false;
  EXPECT_FALSE(calibration.permitsMix(mix(0.5, 0.25, 1)));
}

TEST(FollowCalibrationTest, RatesNormalizeToTheNearestQualifiedRateWithinAMillionth) {
  const SeratoFollowCalibration calibration{.positionIsSeconds = true, .qualifiedRates = {0, 1}};
  struct Case {
    double rate;
    std::optional<double> normalized;
  };
  // 0.9999995 is half a millionth from 1 and becomes 1.0, while 0.99999 is ten millionths away and
  // matches nothing.
  for (const Case c : std::vector<Case>{{0.9999995, 1.0},
                                        {1.0000004, 1.0},
                                        {0.99999, std::nullopt},
                                        {0.0000003, 0.0},
                                        {0.5, std::nullopt},
                                        {kInfinity, std::nullopt},
                                        {kNaN, std::nullopt}}) {
    const auto normalized = calibration.normalizedRate(c.rate);
    EXPECT_EQ(normalized, c.normalized) << c.rate;
    EXPECT_EQ(calibration.permitsRate(c.rate), c.normalized.has_value()) << c.rate;
    // The qualified rate comes back, not the one asked about.
    if (normalized) {
      EXPECT_EQ(*normalized, *c.normalized);
    }
  }
  // With no qualified rates nothing matches, not even a standstill.
  EXPECT_EQ(SeratoFollowCalibration{}.normalizedRate(0), std::nullopt);

  // Two rates equally near: the first in ascending order wins, whatever order they were given in.
  const SeratoFollowCalibration tie{.qualifiedRates = {1.0000005, 0.9999995}};
  EXPECT_EQ(tie.normalizedRate(1.0), 0.9999995);

  // Adding a rate returns a widened copy with the other settings carried over; the original still
  // holds its two rates.
  const SeratoFollowCalibration widened = calibration.addingObservedRate(1.25);
  EXPECT_EQ(widened.qualifiedRates, (std::set<double>{0, 1, 1.25}));
  EXPECT_EQ(widened.normalizedRate(1.25), 1.25);
  EXPECT_TRUE(widened.positionIsSeconds);
  EXPECT_EQ(calibration.qualifiedRates.size(), 2u);
}

TEST(FollowCalibrationTest, PositionsNeedSecondsAndAVerifiedOrigin) {
  EXPECT_TRUE(
      (SeratoFollowCalibration{.positionIsSeconds = true, .positionOriginVerified = true}).permitsPosition());
  EXPECT_FALSE((SeratoFollowCalibration{.positionIsSeconds = true}).permitsPosition());
  EXPECT_FALSE((SeratoFollowCalibration{.positionOriginVerified = true}).permitsPosition());
  const SeratoFollowCalibration defaults{};
  EXPECT_EQ(defaults.mixerDomain, SeratoMixerDomain::normalizedUnitInterval);
  EXPECT_EQ(defaults.reverseStrategy, SeratoReverseStrategy::native);
  EXPECT_FALSE(defaults.observesPositiveTransport);
}

class TempoEvidenceTest : public ::testing::Test {
 protected:
  // Feeds samples `step` seconds apart from time 10, the position moving by `advance` each.
  void feed(int count, double step, double advance, double reported, double startPosition = 5) {
    // Position and time are both worked out from the index, so their rounding errors don't build
    // up over a long feed. The reason is recorded after each sample so that a test can look at the
    // moment it changes.
    for (int i = 0; i < count; ++i) {
      evidence.observe(deck(startPosition + i * advance, reported), 10 + i * step);
      reasons.push_back(evidence.reason());
    }
  }

  // Each test gets a new fixture, so the evidence always starts empty.
  SeratoPositiveTransportEvidence evidence;
  std::vector<QString> reasons;
};

TEST_F(TempoEvidenceTest, StartsWaitingForAdvancingPositions) {
  EXPECT_EQ(evidence.reason(), "Waiting for advancing source positions");
  EXPECT_EQ(evidence.media(), std::nullopt);
  EXPECT_TRUE(evidence.samples().empty());
  EXPECT_FALSE(evidence.rate());
}

TEST_F(TempoEvidenceTest, CorroboratesATempoOnceTheWindowSpansEnoughTime) {
  feed(5, 0.1, 0.1, 1.0);
  // The fourth sample spans only 0.3 s; the fifth spans 0.4 s with the position 0.4 further.
  EXPECT_EQ(reasons[3], "Checking positive tempo against source positions");
  EXPECT_EQ(reasons[4], "Positive tempo corroborated by source positions");
  EXPECT_EQ(evidence.rate(), 1.0);
  // The permission holds for the corroborated tempo on the same media only; a rate 0.01 higher or
  // another file has to earn its own.
  EXPECT_TRUE(evidence.permits(deck(5.4, 1.0)));
  EXPECT_FALSE(evidence.permits(deck(5.4, 1.01)));
  EXPECT_FALSE(evidence.permits(deck(5.4, 1.0, QStringLiteral("/m/other.mp4"))));
}

TEST_F(TempoEvidenceTest, ARateThatThePositionsDoNotBearOutIsRefused) {
  // The positions advance 0.1 in 0.1 s, a tempo of 1.0, against a reported 1.2. The sixth sample
  // makes the window long enough to judge, so this is a refusal and not a lack of data.
  feed(6, 0.1, 0.1, 1.2);
  EXPECT_EQ(evidence.reason(), "Reported tempo does not match source progression");
  EXPECT_FALSE(evidence.rate());
}

TEST_F(TempoEvidenceTest, SeeksAndGapsRestartTheSamples) {
  feed(5, 0.1, 0.1, 1.0);
  ASSERT_TRUE(evidence.rate());
  evidence.observe(deck(5.4 - 0.03, 1.0), 10.5);  // backwards by more than 0.02
  EXPECT_EQ(evidence.reason(), "Source seek, gap or inconsistent motion");
  // The sample that broke the run is kept as the first of the next one.
  EXPECT_EQ(evidence.samples().size(), 1u);
  EXPECT_FALSE(evidence.rate());

  // The position moves 0.63 in 0.6 s, close to the reported tempo, so it is the time gap that
  // restarts the samples here.
  evidence.observe(deck(6.0, 1.0), 11.1);  // 0.6 s after the last sample
  EXPECT_EQ(evidence.reason(), "Source seek, gap or inconsistent motion");
  EXPECT_EQ(evidence.samples().size(), 1u);
  EXPECT_EQ(evidence.samples().front().at, 11.1);
}

TEST_F(TempoEvidenceTest, RatesOutsideThePositiveRangeOrNoMediaReset) {
  struct Case {
    SeratoDeckState deck;
    double at;
  };
  for (const Case& c : std::vector<Case>{{deck(5, 0.4), 11},
                                         {deck(5, 2.5), 11},
                                         {deck(5, 1, std::nullopt), 11},
                                         {deck(5, 1), kNaN},
                                         {deck(kInfinity, 1), 11}}) {
    // Every case starts from a corroborated tempo, so the reset has something to clear. Unlike
    // after a seek, the offending sample isn't kept and the media key is forgotten as well.
    SeratoPositiveTransportEvidence e;
    for (int i = 0; i < 5; ++i) e.observe(deck(5 + i * 0.1, 1.0), 10 + i * 0.1);
    ASSERT_TRUE(e.rate());
    e.observe(c.deck, c.at);
    EXPECT_EQ(e.reason(), "Outside positive tempo range");
    EXPECT_EQ(e.media(), std::nullopt);
    EXPECT_TRUE(e.samples().empty());
    EXPECT_FALSE(e.rate());
  }
}

TEST_F(TempoEvidenceTest, AnotherMediaKeyClearsTheSamplesAndTheWindowStaysBounded) {
  feed(3, 0.1, 0.1, 1.0);
  // Position and time carry on smoothly from the three samples before, which leaves the changed
  // path as the only cause of the restart.
  evidence.observe(deck(5.3, 1.0, QStringLiteral("/m/b.mp4")), 10.3);
  EXPECT_EQ(evidence.media(), "/m/b.mp4");
  EXPECT_EQ(evidence.samples().size(), 1u);

  // The audio path is the key of a deck without a video path.
  SeratoPositiveTransportEvidence audio;
  audio.observe(SeratoDeckState{.audioPath = QStringLiteral("/m/a.mp3"), .position = 1, .velocity = 1}, 1);
  EXPECT_EQ(audio.media(), "/m/a.mp3");

  // Samples older than 0.9 s leave the window; never more than 60 stay, so samples 5 ms apart
  // never span the 0.35 s that corroboration needs.
  SeratoPositiveTransportEvidence dense;
  // Sixty samples 5 ms apart have 59 gaps and span 0.295 s, so the count limit is reached before
  // the time needed.
  for (int i = 0; i < 200; ++i) dense.observe(deck(5 + i * 0.005, 1.0), 10 + i * 0.005);
  EXPECT_EQ(dense.samples().size(), SeratoPositiveTransportEvidence::kMaximumSamples);
  EXPECT_EQ(dense.reason(), "Checking positive tempo against source positions");
  SeratoPositiveTransportEvidence sparse;
  for (int i = 0; i < 30; ++i) sparse.observe(deck(5 + i * 0.1, 1.0), 10 + i * 0.1);
  // The last sample is at 12.9, so the oldest may be no earlier than 12.0; the tiny allowance
  // covers floating-point rounding.
  EXPECT_GE(sparse.samples().front().at, 10 + 29 * 0.1 - 0.9 - 1e-9);
  EXPECT_EQ(sparse.samples().back().at, 10 + 29 * 0.1);
}

}  // namespace
