/*
 * Runs one camera session on a serial queue and hands its pictures to the owner, throttled and one
 * at a time. start() and stop() change the current token at once, then queue the work that opens
 * or closes the session. A sample goes from offer() on the back-end's thread to captureOutput() on
 * the queue, which delivers it if the interval has passed and the previous picture was consumed.
 * The token is what cancels: work under way compares its own with the current one and gives up
 * when they differ. The lock is not held during the owner's callbacks.
 */
#include "media/CameraCaptureWorker.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>

#include "platform/layers/MediaClock.h"
#include "platform/queue/SerialQueue.h"
#include "scene/RizirazavError.h"

namespace glowmark {

namespace {
namespace camera_text {
const char* const disconnected = "Camera disconnected. Refresh cameras and choose it again.";
const char* const inputUnavailable = "Camera input is unavailable or in use.";
const char* const outputUnavailable = "Camera video output is unavailable.";
const char* const notStarted = "Camera could not start. Check its permission and availability.";
const char* const interrupted = "Camera interrupted or disconnected. Start preview again when ready.";
}  // namespace camera_text
}  // namespace

// Held by shared pointer so that the back-end's handlers can refer to it weakly. Tasks on the
// queue use a raw pointer, which holds because the worker's destructor runs the queue to its end
// first.
struct CameraCaptureWorker::State {
  std::shared_ptr<platform::CameraBackEnd> backEnd;
  Uptime uptime;

  // Shared with the owner's thread.
  mutable std::mutex lock;
  // Empty when no capture is current; isCurrent() is then false for whatever token it is given.
  std::optional<QUuid> request;
  // True from the moment captureOutput() claims the slot until consumed(), or until rendering
  // yields nothing. start() and stop() leave it alone, so a picture delivered before them must
  // still be consumed before another can come.
  bool pending = false;

  // A sample is waiting on the queue: later ones are dropped rather than
  // piling up behind a slow queue (late frames are discarded).
  std::atomic<bool> sampleQueued{false};

  // Queue only.
  std::unique_ptr<platform::CameraSession> session;
  FrameCallback deliver;
  FailureCallback failed;
  double lastDelivery = 0;

  // Last, so that it is destroyed first: its tasks see every other member alive.
  std::unique_ptr<platform::SerialQueue> queue;

  bool isCurrent(const QUuid& token) const {
    std::lock_guard guard(lock);
    return request && *request == token;
  }

  void closeSession() {
    session.reset();
    deliver = nullptr;
    failed = nullptr;
  }

  // Takes the failure callback, closes, and reports while the token is current.
  void fail(const QString& message, const QUuid& token) {
    // Moved out first because closeSession() empties the field. A stale token withholds only the
    // report; the session is closed either way.
    FailureCallback report = std::move(failed);
    closeSession();
    if (report && isCurrent(token)) report(message, token);
  }

  void configure(const QList<platform::CameraDevice>& devices, const QString& id, const QUuid& token,
                 FrameCallback frame, FailureCallback failure, const std::weak_ptr<State>& self) {
    // Comes before the token check, so the previous session goes even if this request is already
    // superseded. After start(A) and start(B) in quick succession, A's task may do no more than
    // this.
    closeSession();
    if (!isCurrent(token)) return;
    deliver = std::move(frame);
    failed = failure;

    std::unique_ptr<platform::CameraSession> made;
    try {
      const platform::CameraDevice* device = nullptr;
      for (const platform::CameraDevice& listed : devices) {
        if (listed.uniqueID == id) {
          device = &listed;
          break;
        }
      }
      // An empty id is refused even if a listed device has an empty identifier too.
      if (!device || id.isEmpty())
        throw RizirazavError::message(QString::fromUtf8(camera_text::disconnected));
      platform::CameraSessionHandlers handlers{
          .sample =
              [self](std::shared_ptr<const platform::CameraSample> sample) {
                if (const auto state = self.lock()) state->offer(std::move(sample));
              },
          .interrupted =
              [self, token] {
                // The session belongs to the queue, so the notice is handed over to it. The token
                // is compared when the task runs, which keeps an interruption of an earlier
                // capture from closing a newer one.
                if (const auto state = self.lock()) {
                  State* raw = state.get();
                  raw->queue->async([raw, token] {
                    if (raw->isCurrent(token)) raw->fail(QString::fromUtf8(camera_text::interrupted), token);
                  });
                }
              },
      };
      // Translates the back-end's error into the type that the outer catch reports.
      try {
        made = backEnd->configure(*device, std::move(handlers));
      } catch (const platform::CameraConfigurationError& error) {
        switch (error.step()) {
          case platform::CameraConfigurationError::Step::deviceInput:
            throw RizirazavError::message(error.message());
          case platform::CameraConfigurationError::Step::input:
            throw RizirazavError::message(QString::fromUtf8(camera_text::inputUnavailable));
          case platform::CameraConfigurationError::Step::output:
            throw RizirazavError::message(QString::fromUtf8(camera_text::outputUnavailable));
        }
      }
    } catch (const RizirazavError& error) {
      // This empties `failed`, which is why the report below uses the parameter.
      closeSession();
      if (isCurrent(token) && failure) failure(error.localizedDescription(), token);
      return;
    }

    if (!isCurrent(token)) {
      // Superseded while the session was put together: it is neither kept nor started.
      closeSession();
      return;
    }
    session = std::move(made);
    // Zero spares the new session the rest of the previous one's interval.
    lastDelivery = 0;
    session->startRunning();
    if (!isCurrent(token)) {
      closeSession();
      return;
    }
    if (session->isRunning()) return;
    fail(QString::fromUtf8(camera_text::notStarted), token);
  }

  // A sample from the back-end, on its thread.
  void offer(std::shared_ptr<const platform::CameraSample> sample) {
    // Reads and sets the flag in one step, so of two samples arriving together one is queued. The
    // task clears it before rendering, which lets one more sample wait meanwhile.
    if (sampleQueued.exchange(true)) return;
    State* raw = this;
    if (!queue->async([raw, sample = std::move(sample)] {
          raw->sampleQueued = false;
          raw->captureOutput(*sample);
        }))
      sampleQueued = false;
  }

  void captureOutput(const platform::CameraSample& sample) {
    // With the last delivery at 10.000 s, a sample at 10.020 is dropped and one at 10.040 goes on.
    const double now = uptime();
    // Measured from the last delivered picture; a difference that is not a number drops too.
    if (!(now - lastDelivery >= kMinimumInterval)) return;
    if (!sample.hasImageBuffer()) return;
    QUuid token;
    {
      std::lock_guard guard(lock);
      // Test and claim share one lock; rendering waits until it is released, so the owner's calls
      // are not held up.
      if (!request || pending) return;
      pending = true;
      token = *request;
    }
    const QImage picture = sample.render();
    if (!picture.isNull() && deliver) {
      // Moves only on delivery, so after a failed rendering the very next sample may try.
      lastDelivery = now;
      deliver(picture, token);
      return;
    }
    std::lock_guard guard(lock);
    pending = false;
  }
};

CameraCaptureWorker::CameraCaptureWorker(std::shared_ptr<platform::CameraBackEnd> backEnd, Uptime uptime)
    : state_(std::make_shared<State>()) {
  state_->backEnd = std::move(backEnd);
  state_->uptime = uptime ? std::move(uptime) : Uptime(platform::currentMediaTime);
  state_->queue =
      std::make_unique<platform::SerialQueue>(QStringLiteral("digital.brindlework.glowmark.camera"));
}

CameraCaptureWorker::~CameraCaptureWorker() {
  stop();
  // RunQueued lets the closing task that stop() has just queued run, so the session ends on its
  // own queue.
  state_->queue->shutdown(platform::SerialQueue::Drain::RunQueued);
}

QList<platform::CameraDevice> CameraCaptureWorker::devices() const {
  return state_->backEnd->devices();
}

void CameraCaptureWorker::requestAccess(const QString& id, std::function<void(bool)> answer) const {
  state_->backEnd->requestAccess(id, std::move(answer));
}

void CameraCaptureWorker::start(const QString& id, const QUuid& token, FrameCallback frame,
                                FailureCallback failure) {
  {
    std::lock_guard guard(state_->lock);
    // Set before the task is queued: an earlier capture is stale from here on, even while the
    // queue is busy with it.
    state_->request = token;
  }
  // The list as it is now; the queue looks the camera up in it.
  const QList<platform::CameraDevice> listed = state_->backEnd->devices();
  State* raw = state_.get();
  const std::weak_ptr<State> self = state_;
  state_->queue->async(
      [raw, self, listed, id, token, frame = std::move(frame), failure = std::move(failure)] {
        raw->configure(listed, id, token, frame, failure, self);
      });
}

void CameraCaptureWorker::stop() {
  {
    std::lock_guard guard(state_->lock);
    state_->request.reset();
  }
  State* raw = state_.get();
  state_->queue->async([raw] { raw->closeSession(); });
}

bool CameraCaptureWorker::isCurrent(const QUuid& token) const {
  return state_->isCurrent(token);
}

void CameraCaptureWorker::consumed() {
  std::lock_guard guard(state_->lock);
  state_->pending = false;
}

bool CameraCaptureWorker::pending() const {
  std::lock_guard guard(state_->lock);
  return state_->pending;
}

}  // namespace glowmark
