#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "media/CameraChoice.h"
#include "scene/OverlaySettings.h"

namespace glowmark {

class OutputView;

// The live camera: a private preview, and the picture that goes on the
// programme. Main thread only.
class LiveCameraPort : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  static QString defaultStopMessage() { return QStringLiteral("Camera off · no microphone capture"); }

  // Starts capturing that camera for the preview; a frame is accepted only
  // while `stillAllowed` answers true.
  virtual void startPreview(const QString& deviceID, std::function<bool()> stillAllowed) = 0;
  // Takes the camera off the programme, stops capturing, shows `message` as
  // the camera's status and reports no frame through onFrame.
  virtual void stop(const QString& message) = 0;
  void stop() { stop(defaultStopMessage()); }
  // Draws the picture (none removes it) on every canvas that shows the
  // programme camera.
  virtual void publishProgramme(const std::optional<QImage>& picture,
                                const CameraOverlaySettings& settings) = 0;

  virtual bool ready() const = 0;
  virtual std::optional<QImage> frame() const = 0;
  virtual QString status() const = 0;

  // The camera list, found anew by refreshDevices().
  virtual QList<CameraChoice> choices() const { return {}; }
  virtual void refreshDevices() {}
  // Pictures are arriving; a preview was asked for and none has come yet.
  virtual bool running() const { return false; }
  virtual bool starting() const { return false; }
  // A canvas (held weakly) that shows the camera picture on the programme,
  // at once and from then on.
  virtual void registerProgramme(OutputView& view) { Q_UNUSED(view) }

  // Every new preview picture, and none when the camera stops.
  std::function<void(const std::optional<QImage>&)> onFrame;

 Q_SIGNALS:
  void statusChanged();
  void choicesChanged();
  void frameChanged();
  void runningChanged();
  void startingChanged();
};

}  // namespace glowmark
