#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>

#include "platform/capture/CameraBackEnd.h"

namespace glowmark {

// The capture session of the live camera. It opens one camera at a time on its
// own serial queue ("digital.brindlework.glowmark.camera"), video only, and
// turns the camera's samples into pictures at most thirty times a second, with
// at most one picture waiting for its owner. Every picture and failure carries
// the token under which its capture was started; once that token is no longer
// current, nothing of that capture is reported any more and a configuration
// still under way stops at its next check.
//
// The owner calls start(), stop() and consumed() (normally from the main
// thread); the callbacks come on the queue, and the owner moves to its own
// thread itself. After a failure the token stays current until the owner stops.
class CameraCaptureWorker {
 public:
  using Uptime = std::function<double()>;
  using FrameCallback = std::function<void(const QImage& picture, const QUuid& token)>;
  using FailureCallback = std::function<void(const QString& message, const QUuid& token)>;

  static constexpr double kMinimumInterval = 1.0 / 30;

  // `uptime` is the clock of the delivery interval in seconds (the monotonic
  // clock unless a test passes another).
  explicit CameraCaptureWorker(std::shared_ptr<platform::CameraBackEnd> backEnd, Uptime uptime = {});
  // Stops, closes the session and waits for the queue to finish.
  ~CameraCaptureWorker();
  CameraCaptureWorker(const CameraCaptureWorker&) = delete;
  CameraCaptureWorker& operator=(const CameraCaptureWorker&) = delete;

  // The cameras that the back-end lists, in its order. Main thread.
  QList<platform::CameraDevice> devices() const;
  // Whether this user may open the camera; the answer comes on any thread.
  void requestAccess(const QString& id, std::function<void(bool granted)> answer) const;

  // Makes `token` current and queues the session for camera `id`; returns at once.
  void start(const QString& id, const QUuid& token, FrameCallback frame, FailureCallback failure);
  // No token is current from now on; the session is closed on the queue.
  void stop();
  bool isCurrent(const QUuid& token) const;
  // The owner has handled the delivered picture: the next one may come.
  void consumed();
  bool pending() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace glowmark
