// The playback measurement's controls: which buttons show in each state, the caption, and what
// each button does.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "OperatorRig.h"
#include "follow/SeratoPlaybackMeasurement.h"
#include "operator/PlaybackMeasurementControls.h"
#include "support/Waiting.h"

using namespace glowmark;

namespace {

// Durations are given in nanoseconds, so one million of them make a millisecond.
constexpr std::uint64_t kMillisecond = 1'000'000;

// The sampling callback returns this same text on each call, in place of a live engine's state.
const QString kDisconnected = QStringLiteral(
    "Source connected: false; automatic: false; fixture: true\n"
    "Operator UI refreshes: 0; maximum cadence: 4 per second; engine/output checks are immediate.\n"
    "Programme compositions: 0; asynchronous: false; rejected: 0; worker-seconds: 0.0; pending: 0");

// An engine whose measurement waits as long as the test says.
class MeasuringFollow : public test::SteeredFollow {
 public:
  SeratoPlaybackMeasurement measurement;
  QTemporaryDir folder;
  // Read on each measurePlayback call, so a test has to set it before the click. One millisecond
  // lets a run finish quickly, while 3,600,000 of them make an hour and hold the waiting state.
  std::uint64_t warmup = kMillisecond;
  int measures = 0;

  SeratoPlaybackMeasurement* playbackMeasurement() override { return &measurement; }
  // Counts the request, then starts a real measurement that writes into the temporary folder, so
  // the controls see genuine state changes with shortened times.
  void measurePlayback() override {
    ++measures;
    measurement.start(QUrl::fromLocalFile(folder.path()), warmup, 2 * kMillisecond, 2,
                      [] { return std::optional(kDisconnected); });
  }
};

// A snapshot of the controls as one value, so a state is checked in a single comparison.
struct Shown {
  bool measureEnabled, cancel, reveal;
  QString caption;
  bool operator==(const Shown&) const = default;
};

// Lets GoogleTest print both snapshots in words when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  return out << "measure " << shown.measureEnabled << " cancel " << shown.cancel << " reveal " << shown.reveal
             << " caption " << shown.caption.toStdString();
}

// Cancel and reveal are judged by their own hidden state, because the controls are not shown on
// screen and isVisible would be false throughout.
Shown shown(const PlaybackMeasurementControls& controls) {
  return {controls.measureButton()->isEnabled(), !controls.cancelButton()->isHidden(),
          !controls.revealButton()->isHidden(), controls.caption()->text()};
}

}  // namespace

TEST(PlaybackMeasurementControls, EachStateShowsItsButtonsAndCaption) {
  MeasuringFollow engine;
  std::vector<QUrl> revealed;
  // The callback replaces opening a file browser and records the report's URL. The controls are
  // declared after the engine they refer to, so they are destroyed before it.
  PlaybackMeasurementControls controls(engine, engine.measurement, nullptr,
                                       [&](const QUrl& report) { revealed.push_back(report); });
  EXPECT_EQ(controls.measureButton()->text(), "Measure playback (35s)");
  EXPECT_EQ(controls.cancelButton()->text(), "Cancel");
  EXPECT_EQ(controls.revealButton()->text(), "Reveal timing report");
  EXPECT_EQ(controls.caption()->textFormat(), Qt::PlainText);
  EXPECT_EQ(shown(controls), (Shown{true, false, false, PlaybackMeasurementControls::explanation}));
  EXPECT_EQ(
      PlaybackMeasurementControls::explanation,
      "Optional local timing check: 15 seconds to bring Serato forward, then 20 seconds of measurements. "
      "No recording or upload.");

  // Waiting: only Cancel acts; it ends the measurement and brings the explanation back.
  engine.warmup = 3'600'000 * kMillisecond;
  controls.measureButton()->click();
  EXPECT_EQ(engine.measures, 1);
  EXPECT_EQ(shown(controls), (Shown{false, true, false, SeratoPlaybackMeasurement::startingStatus}));
  controls.cancelButton()->click();
  EXPECT_FALSE(engine.measurement.running());
  EXPECT_EQ(shown(controls), (Shown{true, false, false, PlaybackMeasurementControls::explanation}));

  // Saved: the report can be revealed.
  engine.warmup = kMillisecond;
  controls.measureButton()->click();
  // The run ends asynchronously even with a one-millisecond warm-up, so the test waits for it
  // before reading the saved state.
  ASSERT_TRUE(test::waitUntil([&] { return !engine.measurement.running(); }));
  EXPECT_EQ(shown(controls), (Shown{true, false, true, SeratoPlaybackMeasurement::savedStatus}));
  controls.revealButton()->click();
  // Asserted, not merely expected, because the next line indexes the first element.
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(revealed[0], engine.measurement.savedURL());

  // A new measurement forgets the saved report until it has one of its own.
  engine.warmup = 3'600'000 * kMillisecond;
  controls.measureButton()->click();
  EXPECT_EQ(shown(controls), (Shown{false, true, false, SeratoPlaybackMeasurement::startingStatus}));
  // Ends the hour-long wait while the engine and its folder still exist, so no measurement is
  // running when they are destroyed.
  engine.measurement.cancel();
}
