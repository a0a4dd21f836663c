/*
 * Connects three buttons and a caption to a measurement that runs elsewhere. A click only passes a
 * request on; the measurement's changed signal then leads to refresh(), which works out every
 * widget's state anew, so no button handler touches the widgets. The source and the measurement
 * may be destroyed before this widget, so each use checks its pointer first.
 */
#include "operator/PlaybackMeasurementControls.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "follow/SeratoPlaybackMeasurement.h"
#include "operator/OperatorLook.h"
#include "operator/PanelParts.h"
#include "workspace/ports/FollowEnginePort.h"

namespace glowmark {

// An empty `reveal` is replaced by the default, so the click handler can call revealReport_
// without testing it.
PlaybackMeasurementControls::PlaybackMeasurementControls(FollowEnginePort& source,
                                                         SeratoPlaybackMeasurement& measurement,
                                                         QWidget* parent, Reveal reveal)
    : QWidget(parent),
      source_(&source),
      measurement_(&measurement),
      revealReport_(reveal ? std::move(reveal) : Reveal(revealInFileManager)),
      measure_(new QPushButton(QStringLiteral("Measure playback (35s)"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      reveal_(new QPushButton(QStringLiteral("Reveal timing report"), this)),
      caption_(panel_parts::note(QString(), operator_look::caption2(), operator_look::secondary(), this)) {
  QVBoxLayout* stack = panel_parts::column(this, 6);
  stack->addLayout(panel_parts::row({measure_, cancel_, reveal_}));
  stack->addWidget(caption_);

  QObject::connect(measure_, &QPushButton::clicked, this, [this] {
    if (source_) source_->measurePlayback();
  });
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] {
    if (measurement_) measurement_->cancel();
  });
  QObject::connect(reveal_, &QPushButton::clicked, this, [this] {
    if (measurement_ && measurement_->savedURL()) revealReport_(*measurement_->savedURL());
  });
  QObject::connect(&measurement, &SeratoPlaybackMeasurement::changed, this,
                   &PlaybackMeasurementControls::refresh);
  // Sets the first state, since no signal has arrived yet.
  refresh();
}

void PlaybackMeasurementControls::refresh() {
  const bool running = measurement_ && measurement_->running();
  // Starting needs both objects: the source takes the request, and the measurement tells whether
  // one is already running.
  measure_->setEnabled(measurement_ && source_ && !running);
  cancel_->setHidden(!running);
  reveal_->setHidden(!measurement_ || !measurement_->savedURL());
  const QString status = measurement_ ? measurement_->status() : QString();
  caption_->setText(status.isEmpty() ? explanation : status);
}

// For a report at /tmp/out/a.txt this opens /tmp/out.
void PlaybackMeasurementControls::revealInFileManager(const QUrl& report) {
  // File managers have no common way to select one file; the folder that holds it is shown.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(report.toLocalFile()).absolutePath()));
}

}  // namespace glowmark
