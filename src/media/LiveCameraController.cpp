/*
 * Runs a private camera preview and, separately, hands a chosen picture to the programme canvases.
 * A start goes from startPreview() through the access answer to permissionSettled(), which starts
 * the worker; its pictures then reach pictureArrived() and onFrame. Worker callbacks are queued to
 * the main thread and carry the generation_ they were started with; stop() renews it, so late
 * answers, pictures and errors are ignored. A watchdog timer ends a preview whose pictures do not
 * come or cease.
 */
#include "media/LiveCameraController.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>

#include "platform/layers/MediaClock.h"

namespace glowmark {

namespace {

// What a fixture's worker is built on: no camera at all.
class NoCameras final : public platform::CameraBackEnd {
 public:
  QList<platform::CameraDevice> devices() override { return {}; }
  void requestAccess(const QString&, std::function<void(bool)> answer) override { answer(false); }
  std::unique_ptr<platform::CameraSession> configure(const platform::CameraDevice&,
                                                     platform::CameraSessionHandlers) override {
    throw platform::CameraConfigurationError(platform::CameraConfigurationError::Step::deviceInput,
                                             QStringLiteral("The camera is not available."));
  }
};

// Runs `work` on the main thread, later.
template <class Work>
void onMainThread(Work work) {
  // Queued even when the caller is already on the main thread, so a back end that answers at once
  // cannot re-enter the function that asked. The application object is the target because the
  // controller may be gone by then.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

}  // namespace

LiveCameraController::LiveCameraController(bool offlineFixture, Options options, QObject* parent)
    : QObject(parent),
      offlineFixture_(offlineFixture),
      uptime_(options.uptime ? std::move(options.uptime) : Uptime(platform::currentMediaTime)) {
  std::shared_ptr<platform::CameraBackEnd> backEnd;
  // The fixture wins over a back end given in the options, so its worker has no device to open.
  if (offlineFixture_)
    backEnd = std::make_shared<NoCameras>();
  else
    backEnd = options.backEnd ? std::move(options.backEnd) : platform::makeSystemCameraBackEnd();
  worker_ = std::make_unique<CameraCaptureWorker>(std::move(backEnd), uptime_);
  watchdog_.setInterval(kWatchdogMs);
  connect(&watchdog_, &QTimer::timeout, this, &LiveCameraController::watchdogTick);
}

LiveCameraController::~LiveCameraController() {
  // Cleared first so that nothing during teardown calls back into the owner.
  onFrame = nullptr;
  watchdog_.stop();
  worker_.reset();  // closes the session and waits for the camera queue
}

// Worked out afresh on each call: a silent camera stops being ready once its last picture is
// kStaleSeconds old, even if the watchdog has not ticked yet.
bool LiveCameraController::ready() const {
  return running_ && frame_ && uptime_() - lastFrameAt_ < kStaleSeconds;
}

void LiveCameraController::refreshDevices() {
  QList<CameraChoice> found;
  if (offlineFixture_) {
    found.append({QStringLiteral("owned-fixture-camera"), QStringLiteral("Owned test camera")});
  } else {
    QSet<QString> seen;
    for (const platform::CameraDevice& device : worker_->devices()) {
      // A device listed twice under one ID appears once, with the name it was first listed under.
      if (seen.contains(device.uniqueID)) continue;
      seen.insert(device.uniqueID);
      found.append({device.uniqueID, device.localizedName});
    }
  }
  choices_ = found;
  Q_EMIT choicesChanged();
}

void LiveCameraController::startPreview(const QString& deviceID, std::function<bool()> stillAllowed) {
  stop(defaultStopMessage());
  if (offlineFixture_) return setStatus(QStringLiteral("OFFLINE FIXTURE · physical capture disabled"));
  if (deviceID.isEmpty())
    return setStatus(QStringLiteral(
        "Choose a camera first. Refresh to find the built-in camera or an available USB camera."));
  deviceID_ = deviceID;
  stillAllowed_ = std::move(stillAllowed);
  // Read after stop() above, which has just renewed generation_; a token taken earlier would make
  // this request's own answer look stale.
  const QUuid token = generation_;
  setStarting(true);
  setStatus(QStringLiteral("Requesting camera preview · no audience output or microphone"));
  // The callbacks may run on another thread, so they only carry this pointer along; it is tested
  // inside the queued call, on the main thread where the controller lives.
  const QPointer<LiveCameraController> self(this);
  worker_->requestAccess(deviceID, [self, token](bool granted) {
    onMainThread([self, token, granted] {
      if (self) self->permissionSettled(token, granted);
    });
  });
}

void LiveCameraController::permissionSettled(const QUuid& token, bool granted) {
  if (generation_ != token) return;
  // Asked again here, and for each picture, because the workspace can change while the access
  // question is open.
  if (stillAllowed_ && !stillAllowed_()) return stop(QStringLiteral("Workspace changed · camera stopped"));
  if (!granted) {
    setStarting(false);
    return setStatus(QStringLiteral(
        "Camera access denied. Allow Glowmark in the camera device's permissions (your user in "
        "the video group), then start preview again."));
  }
  // The wait for the first picture counts from here, not from startPreview(), and the watchdog
  // starts only now: time spent answering the access question does not use up
  // kFirstPictureSeconds.
  startedAt_ = uptime_();
  setStatus(QStringLiteral("Starting private camera preview…"));
  watchdog_.start();
  const QPointer<LiveCameraController> self(this);
  worker_->start(
      deviceID_, token,
      [self](const QImage& picture, const QUuid& from) {
        onMainThread([self, picture, from] {
          if (self) self->pictureArrived(picture, from);
        });
      },
      [self](const QString& message, const QUuid& from) {
        onMainThread([self, message, from] {
          if (self && self->generation_ == from) self->stop(message);
        });
      });
}

void LiveCameraController::pictureArrived(const QImage& picture, const QUuid& token) {
  if (generation_ == token) {
    if (stillAllowed_ && !stillAllowed_()) {
      stop(QStringLiteral("Workspace authorization changed · camera stopped"));
    } else {
      setReceivedFrames(receivedFrames_ + 1);
      setFrame(picture);
      // Set before running_ turns true: stop() leaves 0 here, and a runningChanged listener that
      // calls ready() would otherwise measure the first picture's age from 0.
      lastFrameAt_ = uptime_();
      setRunning(true);
      setStarting(false);
      setStatus(QStringLiteral("Camera running · video only · %1 × %2 · %3 frames received")
                    .arg(picture.width())
                    .arg(picture.height())
                    .arg(receivedFrames_));
      if (onFrame) onFrame(picture);
    }
  }
  // Also for a stale token: the worker may deliver its next picture.
  worker_->consumed();
}

void LiveCameraController::watchdogTick() {
  const double now = uptime_();
  // Before the first picture the limit runs from startedAt_, afterwards from the latest picture;
  // pictureArrived() switches from one to the other by setting running_ and clearing starting_.
  if ((running_ && now - lastFrameAt_ >= kStaleSeconds) ||
      (starting_ && now - startedAt_ >= kFirstPictureSeconds))
    stop(QStringLiteral(
        "Camera feed stopped or disconnected · PiP removed. Refresh and start preview again."));
}

// Also the reset that begins each startPreview(), so it must work when nothing is running. The
// canvases lose the camera picture first, while the overlay settings stay for the next one.
void LiveCameraController::stop(const QString& message) {
  publishProgramme(std::nullopt, programmeSettings_);
  // Pictures and errors already queued to the main thread fail their token check from here on.
  generation_ = QUuid::createUuid();
  worker_->stop();
  watchdog_.stop();
  stillAllowed_ = nullptr;
  setStarting(false);
  setRunning(false);
  setFrame(std::nullopt);
  lastFrameAt_ = 0;
  setReceivedFrames(0);
  setStatus(message);
  if (onFrame) onFrame(std::nullopt);
}

void LiveCameraController::registerProgramme(QObject* view, ProgrammeShow show) {
  if (!view || !show) return;
  programmeViews_.add(view, show);
  // A canvas that joins late gets the current state at once; a null image means there is no camera
  // picture to show.
  show(programmeFrame_.value_or(QImage()), programmeSettings_);
}

void LiveCameraController::publishProgramme(const std::optional<QImage>& picture,
                                            const CameraOverlaySettings& settings) {
  programmeFrame_ = picture;
  programmeSettings_ = settings;
  programmeViews_.push(picture.value_or(QImage()), settings);
}

// Feeds a picture in without the worker. The watchdog is not running in a fixture, so running_
// stays set until the next call or stop(), though ready() still lapses after kStaleSeconds.
void LiveCameraController::acceptOfflineFrame(const std::optional<QImage>& picture) {
  if (!offlineFixture_) return;
  setFrame(picture);
  setRunning(picture.has_value());
  setStarting(false);
  lastFrameAt_ = uptime_();
  setStatus(QStringLiteral("OFFLINE FIXTURE · no physical camera"));
  if (onFrame) onFrame(picture);
}

// Like the setters below, this emits even when the value is unchanged, so listeners hear from it
// for each picture.
void LiveCameraController::setStatus(const QString& text) {
  status_ = text;
  Q_EMIT statusChanged();
}

void LiveCameraController::setFrame(const std::optional<QImage>& picture) {
  frame_ = picture;
  Q_EMIT frameChanged();
}

void LiveCameraController::setRunning(bool on) {
  running_ = on;
  Q_EMIT runningChanged();
}

void LiveCameraController::setStarting(bool on) {
  starting_ = on;
  Q_EMIT startingChanged();
}

void LiveCameraController::setReceivedFrames(int count) {
  receivedFrames_ = count;
  Q_EMIT receivedFramesChanged();
}

}  // namespace glowmark
