#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "media/CameraCaptureWorker.h"
#include "media/CameraChoice.h"
#include "media/WeakViewRegistry.h"
#include "platform/capture/CameraBackEnd.h"
#include "scene/OverlaySettings.h"

namespace glowmark {

// The live camera as the operator sees it: the camera list, the private
// preview with its picture count and one status line, and the picture that is
// on the programme with its layout, pushed into every registered canvas. It
// captures video only, and its texts say so.
//
// On Linux a camera's permission is whether this user may open its device; a
// refusal is a status, never a failure of the program. A preview that stops
// delivering is stopped by a watchdog. A controller made as an offline fixture
// never opens a camera; pictures reach it only through acceptOfflineFrame().
//
// Main thread only. Every stop renews the preview's token, so that nothing of
// an earlier preview (a picture, a failure, a permission answer) changes what
// the controller shows afterwards.
class LiveCameraController : public QObject {
  Q_OBJECT

 public:
  using Uptime = std::function<double()>;
  using ProgrammeShow = std::function<void(const QImage& picture, const CameraOverlaySettings& settings)>;

  static QString defaultStopMessage() { return QStringLiteral("Camera off · no microphone capture"); }
  static constexpr int kWatchdogMs = 500;
  static constexpr double kStaleSeconds = 2;
  static constexpr double kFirstPictureSeconds = 10;

  struct Options {
    // The cameras; the machine's own unless a test passes another. An offline
    // fixture never uses one.
    std::shared_ptr<platform::CameraBackEnd> backEnd;
    // Seconds on the monotonic clock unless a test passes another.
    Uptime uptime;
  };

  explicit LiveCameraController(bool offlineFixture, Options options = {}, QObject* parent = nullptr);
  ~LiveCameraController() override;

  bool offlineFixture() const { return offlineFixture_; }
  const QList<CameraChoice>& choices() const { return choices_; }
  // The latest accepted picture: the private preview.
  const std::optional<QImage>& frame() const { return frame_; }
  int receivedFrames() const { return receivedFrames_; }
  bool running() const { return running_; }
  bool starting() const { return starting_; }
  const QString& status() const { return status_; }
  // Running, with a picture younger than two seconds.
  bool ready() const;

  void refreshDevices();
  // Stops any preview, then asks for permission and starts capturing `deviceID`
  // (empty: none chosen). `stillAllowed` is asked once permission is settled and
  // before each picture is accepted; none always allows.
  void startPreview(const QString& deviceID, std::function<bool()> stillAllowed = {});
  // Takes the camera off every programme canvas, ends the preview and shows `message`.
  void stop(const QString& message = defaultStopMessage());

  // Adds a canvas (held weakly) and shows it the programme picture at once.
  void registerProgramme(QObject* view, ProgrammeShow show);
  // The picture on the programme and its layout, pushed to every canvas; none removes it.
  void publishProgramme(const std::optional<QImage>& picture, const CameraOverlaySettings& settings);
  const std::optional<QImage>& programmeFrame() const { return programmeFrame_; }
  const CameraOverlaySettings& programmeSettings() const { return programmeSettings_; }
  int programmeViewCount() const { return programmeViews_.size(); }

  // A fixture's picture; ignored unless the controller is an offline fixture.
  void acceptOfflineFrame(const std::optional<QImage>& picture);

  // One check of the watchdog, as every tick runs it: stops a preview whose
  // pictures stopped for two seconds, or that got none ten seconds after start.
  void watchdogTick();
  bool watchdogRunning() const { return watchdog_.isActive(); }

  // Every accepted picture, and none when the camera stops.
  std::function<void(const std::optional<QImage>&)> onFrame;

 Q_SIGNALS:
  void choicesChanged();
  void frameChanged();
  void receivedFramesChanged();
  void runningChanged();
  void startingChanged();
  void statusChanged();

 private:
  void permissionSettled(const QUuid& token, bool granted);
  void pictureArrived(const QImage& picture, const QUuid& token);
  void setStatus(const QString& text);
  void setFrame(const std::optional<QImage>& picture);
  void setRunning(bool on);
  void setStarting(bool on);
  void setReceivedFrames(int count);

  bool offlineFixture_;
  Uptime uptime_;
  QList<CameraChoice> choices_;
  std::optional<QImage> frame_;
  int receivedFrames_ = 0;
  bool running_ = false;
  bool starting_ = false;
  QString status_ = defaultStopMessage();
  WeakViewRegistry<QImage, CameraOverlaySettings> programmeViews_;
  std::optional<QImage> programmeFrame_;
  CameraOverlaySettings programmeSettings_;
  QUuid generation_ = QUuid::createUuid();
  QTimer watchdog_;
  double lastFrameAt_ = 0;
  double startedAt_ = 0;
  QString deviceID_;
  std::function<bool()> stillAllowed_;
  std::unique_ptr<CameraCaptureWorker> worker_;
};

}  // namespace glowmark
