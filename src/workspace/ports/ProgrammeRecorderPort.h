#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "output/AudioCapture.h"
#include "output/RecordingRecovery.h"
#include "scene/Canvas.h"
#include "scene/OverlaySettings.h"
#include "scene/Scene.h"
#include "workspace/ports/PortTypes.h"

namespace glowmark {

// Records the programme to a movie with an audio input. Main thread only;
// every refusal and failure is reported in the recorder's own status.
class ProgrammeRecorderPort : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual bool running() const = 0;  // a recording has really begun
  virtual bool busy() const = 0;     // a recording is starting or finishing
  bool isActive() const { return running() || busy(); }
  virtual QString status() const = 0;
  // The audio inputs a recording may take its sound from, as last listed;
  // none for a recorder that cannot record.
  virtual QList<AudioInputDevice> devices() const { return {}; }
  // Lists the audio inputs present now (devicesChanged follows); never fails.
  virtual void refreshDevices() {}

  // Starts recording into `moviePath` (asynchronously); `stillAllowed` is asked
  // before the recording begins. `done` runs once the start has come to its end,
  // whatever the outcome (also at once when a recording is already active), as
  // an awaited start would return.
  virtual void start(const QString& audioDeviceID, const QString& moviePath,
                     std::function<bool()> stillAllowed, std::function<void()> done) = 0;
  // Forgets a start under way, or finishes the movie.
  virtual void stop() = 0;
  // The still parts of recorded frames for a scene, a logo and the text switch.
  virtual RecordingOverlayRef makeOverlay(const Scene& scene, const LogoOverlaySettings& logo,
                                          bool textEnabled) = 0;
  // One programme frame: the base picture, the overlay, the camera layer on its
  // canvas rectangle and the request banner. Dropped unless running and the
  // previous frame is written.
  virtual void submit(const QImage& base, const RecordingOverlayRef& overlay, bool blackout,
                      const std::optional<CanvasPicture>& camera, const RequestVisualRef& requestVisual) = 0;

  // The name of the hidden file the recording under way is written to, in its
  // destination's folder; none while no movie is being written.
  virtual std::optional<QString> recordingFileName() const { return std::nullopt; }
  // Moves the movies that recordings in `folder` left unfinished (a crash) to
  // visible names; `stemFor` names each from its hidden file's name.
  virtual std::vector<RecoveredRecording> recoverUnfinished(
      const QString& folder, const std::function<QString(const QString& hiddenName)>& stemFor) {
    return recoverUnfinishedRecordings(folder, stemFor);
  }

 Q_SIGNALS:
  void runningChanged();
  void busyChanged();
  void statusChanged();
  void devicesChanged();
};

}  // namespace glowmark
