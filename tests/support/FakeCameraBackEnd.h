#pragma once

// A camera back-end that produces pictures on demand: the tests decide which
// cameras exist, what configuring one does and when a sample arrives.

#include <QImage>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/capture/CameraBackEnd.h"
#include "support/Waiting.h"

namespace glowmark::test {

class FakeSample final : public platform::CameraSample {
 public:
  explicit FakeSample(QImage picture, bool buffer = true) : picture_(std::move(picture)), buffer_(buffer) {}
  bool hasImageBuffer() const override { return buffer_; }
  QImage render() const override { return picture_; }

 private:
  QImage picture_;
  bool buffer_;
};

class FakeCameraBackEnd final : public platform::CameraBackEnd {
 public:
  using Step = platform::CameraConfigurationError::Step;

  // Set before the camera starts; read on the queue.
  QList<platform::CameraDevice> listed{{"cam-1", "Desk camera"}};
  std::optional<Step> refuse;
  QString refusal = QStringLiteral("The device said no.");
  bool runs = true;
  // Answers for requestAccess: none keeps the answer for answerAccess().
  std::optional<bool> grant = true;
  std::shared_ptr<Gate> gate;  // when set, configure() waits at it

  std::atomic<int> accessRequests{0};
  std::atomic<int> configured{0};
  std::atomic<int> liveSessions{0};

  QList<platform::CameraDevice> devices() override { return listed; }

  void requestAccess(const QString&, std::function<void(bool)> answer) override {
    ++accessRequests;
    if (grant) {
      answer(*grant);
      return;
    }
    std::lock_guard lock(mutex_);
    pendingAnswer_ = std::move(answer);
  }
  void answerAccess(bool granted) {
    std::function<void(bool)> answer;
    {
      std::lock_guard lock(mutex_);
      answer = std::move(pendingAnswer_);
    }
    if (answer) answer(granted);
  }

  std::unique_ptr<platform::CameraSession> configure(const platform::CameraDevice& device,
                                                     platform::CameraSessionHandlers handlers) override {
    if (gate) gate->wait();
    ++configured;
    {
      std::lock_guard lock(mutex_);
      lastDevice_ = device;
    }
    if (refuse) throw platform::CameraConfigurationError(*refuse, refusal);
    return std::make_unique<Session>(*this, std::move(handlers));
  }

  platform::CameraDevice lastDevice() const {
    std::lock_guard lock(mutex_);
    return lastDevice_;
  }

  // A sample from the running session, as the camera's thread would deliver it.
  bool deliver(std::shared_ptr<const platform::CameraSample> sample) {
    std::lock_guard lock(mutex_);
    if (!handlers_.sample) return false;
    handlers_.sample(std::move(sample));
    return true;
  }
  bool deliver(const QImage& picture) { return deliver(std::make_shared<FakeSample>(picture)); }
  bool interrupt() {
    std::lock_guard lock(mutex_);
    if (!handlers_.interrupted) return false;
    handlers_.interrupted();
    return true;
  }
  bool hasSession() const {
    std::lock_guard lock(mutex_);
    return bool(handlers_.sample);
  }

 private:
  class Session final : public platform::CameraSession {
   public:
    Session(FakeCameraBackEnd& owner, platform::CameraSessionHandlers handlers) : owner_(owner) {
      ++owner_.liveSessions;
      std::lock_guard lock(owner_.mutex_);
      owner_.handlers_ = std::move(handlers);
    }
    ~Session() override {
      --owner_.liveSessions;
      std::lock_guard lock(owner_.mutex_);
      owner_.handlers_ = {};
    }
    void startRunning() override { started_ = true; }
    bool isRunning() const override { return started_ && owner_.runs; }

   private:
    FakeCameraBackEnd& owner_;
    bool started_ = false;
  };

  mutable std::mutex mutex_;
  platform::CameraSessionHandlers handlers_;
  std::function<void(bool)> pendingAnswer_;
  platform::CameraDevice lastDevice_;
};

// The clock of a test: seconds that move only when the test moves them. Each
// reading is counted, so a test can tell when the worker has looked at a sample.
class TestClock {
 public:
  double now() {
    ++readings_;
    std::lock_guard lock(mutex_);
    return seconds_;
  }
  void set(double seconds) {
    std::lock_guard lock(mutex_);
    seconds_ = seconds;
  }
  void advance(double seconds) {
    std::lock_guard lock(mutex_);
    seconds_ += seconds;
  }
  int readings() const { return readings_; }
  std::function<double()> function() {
    return [this] { return now(); };
  }

 private:
  std::mutex mutex_;
  double seconds_ = 100;
  std::atomic<int> readings_{0};
};

inline QImage solidPicture(QSize size = QSize(640, 480), QColor colour = QColor(30, 160, 90)) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

}  // namespace glowmark::test
