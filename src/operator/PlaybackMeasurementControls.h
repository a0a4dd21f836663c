#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace glowmark {

class FollowEnginePort;
class SeratoPlaybackMeasurement;

// The operator's controls of the follow engine's playback timing measurement: "Measure playback
// (35s)" (disabled while one runs), "Cancel" while one runs, "Reveal timing report" once a report
// was saved, and below them the measurement's status or, while it has none, what the measurement
// does. Redraws whenever the measurement's state changes. Holds both weakly.
class PlaybackMeasurementControls final : public QWidget {
  Q_OBJECT

 public:
  // Shows the saved report to the operator; by default its folder opens in the file manager.
  using Reveal = std::function<void(const QUrl& report)>;

  static inline const QString explanation = QStringLiteral(
      "Optional local timing check: 15 seconds to bring Serato forward, then 20 seconds of measurements. "
      "No recording or upload.");

  PlaybackMeasurementControls(FollowEnginePort& source, SeratoPlaybackMeasurement& measurement,
                              QWidget* parent = nullptr, Reveal reveal = revealInFileManager);

  QPushButton* measureButton() const { return measure_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* revealButton() const { return reveal_; }
  QLabel* caption() const { return caption_; }

  // Opens the folder that holds the report.
  static void revealInFileManager(const QUrl& report);

 private:
  void refresh();

  QPointer<FollowEnginePort> source_;
  QPointer<SeratoPlaybackMeasurement> measurement_;
  Reveal revealReport_;
  QPushButton* measure_;
  QPushButton* cancel_;
  QPushButton* reveal_;
  QLabel* caption_;
};

}  // namespace glowmark
