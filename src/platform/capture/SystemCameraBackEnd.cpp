// The cameras through Qt Multimedia. Every camera object lives on one thread
// of its own with an event loop ("camera-device"), so the capture queue can
// build and tear down sessions without ever waiting for the main thread.

#include <fcntl.h>
#include <unistd.h>

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QHash>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/capture/CameraBackEnd.h"
#include "platform/capture/VideoFrameImage.h"
#include "platform/video/FrameConverter.h"

namespace glowmark::platform {

namespace {

// The thread that owns the camera objects.
class DeviceThread {
 public:
  DeviceThread() {
    thread_.setObjectName(QStringLiteral("camera-device"));
    thread_.start();
    context_ = new QObject;
    context_->moveToThread(&thread_);
  }
  ~DeviceThread() {
    QObject* context = context_;
    run([context] { delete context; });
    thread_.quit();
    thread_.wait();
  }
  DeviceThread(const DeviceThread&) = delete;
  DeviceThread& operator=(const DeviceThread&) = delete;

  // Runs `work` on the thread and waits for it.
  template <class Work>
  void run(Work work) {
    if (QThread::currentThread() == &thread_)
      work();
    else
      QMetaObject::invokeMethod(context_, std::move(work), Qt::BlockingQueuedConnection);
  }

 private:
  QThread thread_;
  QObject* context_ = nullptr;
};

// What a session's callbacks may still reach: cleared under the lock before
// the session goes, so that no handler runs after it.
struct Delivery {
  std::mutex mutex;
  bool live = true;
  CameraSessionHandlers handlers;
  FrameConverter converter;  // used only while the owner renders, one sample at a time
  std::mutex converterMutex;

  void interrupted() {
    std::lock_guard lock(mutex);
    if (live && handlers.interrupted) handlers.interrupted();
  }
};

class SystemSample final : public CameraSample {
 public:
  SystemSample(QVideoFrame frame, std::shared_ptr<Delivery> delivery)
      : frame_(std::move(frame)), delivery_(std::move(delivery)) {}
  bool hasImageBuffer() const override { return frame_.isValid(); }
  QImage render() const override {
    std::lock_guard lock(delivery_->converterMutex);
    return imageFromVideoFrame(frame_, &delivery_->converter);
  }

 private:
  QVideoFrame frame_;
  std::shared_ptr<Delivery> delivery_;
};

// 640×480 when offered; else the size nearest to a medium 480×360; among equal
// sizes the fastest. None for a camera that lists no formats.
std::optional<QCameraFormat> preferredFormat(const QList<QCameraFormat>& formats) {
  std::optional<QCameraFormat> best;
  const auto distance = [](const QCameraFormat& format) {
    const QSize size = format.resolution();
    if (size == QSize(640, 480)) return -1LL;
    return std::llabs(qint64(size.width()) * size.height() - 480LL * 360LL);
  };
  for (const QCameraFormat& format : formats) {
    if (format.isNull() || format.resolution().isEmpty()) continue;
    if (!best || distance(format) < distance(*best) ||
        (distance(format) == distance(*best) && format.maxFrameRate() > best->maxFrameRate()))
      best = format;
  }
  return best;
}

class SystemSession final : public CameraSession {
 public:
  SystemSession(std::shared_ptr<DeviceThread> thread, const QCameraDevice& device, const QString& id,
                CameraSessionHandlers handlers)
      : thread_(std::move(thread)), delivery_(std::make_shared<Delivery>()) {
    delivery_->handlers = std::move(handlers);
    std::optional<CameraConfigurationError> failure;
    thread_->run([&] {
      owner_ = new QObject;
      camera_ = new QCamera(device, owner_);
      if (camera_->error() != QCamera::NoError) {
        failure.emplace(CameraConfigurationError::Step::deviceInput, camera_->errorString());
        return;
      }
      if (const auto format = preferredFormat(device.videoFormats())) camera_->setCameraFormat(*format);
      capture_ = new QMediaCaptureSession(owner_);
      // Only the camera and a picture sink: no audio input is ever part of a session.
      capture_->setCamera(camera_);
      if (capture_->camera() != camera_) {
        failure.emplace(CameraConfigurationError::Step::input, QString());
        return;
      }
      sink_ = new QVideoSink(owner_);
      capture_->setVideoSink(sink_);
      if (capture_->videoSink() != sink_) {
        failure.emplace(CameraConfigurationError::Step::output, QString());
        return;
      }
      const std::shared_ptr<Delivery> delivery = delivery_;
      // Direct: the picture is handed on from the thread that produced it.
      QObject::connect(sink_, &QVideoSink::videoFrameChanged, [delivery](const QVideoFrame& frame) {
        std::lock_guard lock(delivery->mutex);
        if (delivery->live && delivery->handlers.sample)
          delivery->handlers.sample(std::make_shared<SystemSample>(frame, delivery));
      });
      QObject::connect(camera_, &QCamera::errorOccurred, owner_, [delivery](QCamera::Error error) {
        if (error != QCamera::NoError) delivery->interrupted();
      });
      QObject::connect(camera_, &QCamera::activeChanged, owner_, [this, delivery](bool active) {
        if (!active && started_) delivery->interrupted();
      });
      devices_ = new QMediaDevices(owner_);
      QObject::connect(devices_, &QMediaDevices::videoInputsChanged, owner_, [delivery, id] {
        for (const QCameraDevice& present : QMediaDevices::videoInputs())
          if (QString::fromUtf8(present.id()) == id) return;
        delivery->interrupted();
      });
    });
    if (failure) {
      release();
      throw *failure;
    }
  }

  ~SystemSession() override { release(); }

  void startRunning() override {
    thread_->run([this] {
      started_ = true;
      camera_->start();
    });
  }

  bool isRunning() const override {
    bool running = false;
    thread_->run([&] { running = camera_ && camera_->isActive() && camera_->error() == QCamera::NoError; });
    return running;
  }

 private:
  void release() {
    {
      std::lock_guard lock(delivery_->mutex);
      delivery_->live = false;
      delivery_->handlers = {};
    }
    QObject* owner = owner_;
    owner_ = nullptr;
    if (!owner) return;
    thread_->run([this, owner] {
      started_ = false;
      if (camera_) camera_->stop();
      delete owner;
      camera_ = nullptr;
      capture_ = nullptr;
      sink_ = nullptr;
      devices_ = nullptr;
    });
  }

  std::shared_ptr<DeviceThread> thread_;
  std::shared_ptr<Delivery> delivery_;
  // Touched on the device thread only.
  QObject* owner_ = nullptr;
  QCamera* camera_ = nullptr;
  QMediaCaptureSession* capture_ = nullptr;
  QVideoSink* sink_ = nullptr;
  QMediaDevices* devices_ = nullptr;
  bool started_ = false;
};

// Opening the device node is what Linux calls permission. Only a node that
// the camera list itself named is ever opened, never a path from elsewhere.
bool mayOpen(const QString& node) {
  const QByteArray path = node.toLocal8Bit();
  const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  // Anything but a refusal (busy, gone) is for the session to report.
  return errno != EACCES && errno != EPERM;
}

class SystemCameraBackEnd final : public CameraBackEnd {
 public:
  SystemCameraBackEnd() : thread_(std::make_shared<DeviceThread>()) {}

  QList<CameraDevice> devices() override {
    QList<CameraDevice> list;
    QHash<QString, QCameraDevice> known;
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
      const QString id = QString::fromUtf8(device.id());
      list.append({id, device.description()});
      if (!known.contains(id)) known.insert(id, device);
    }
    std::lock_guard lock(mutex_);
    known_ = std::move(known);
    return list;
  }

  void requestAccess(const QString& uniqueID, std::function<void(bool)> answer) override {
    bool listed = false;
    {
      std::lock_guard lock(mutex_);
      listed = known_.contains(uniqueID);
    }
    if (!listed || !uniqueID.startsWith(QStringLiteral("/dev/"))) {
      answer(true);  // nothing of ours to open; the session tells what is wrong
      return;
    }
    std::thread([uniqueID, answer = std::move(answer)] { answer(mayOpen(uniqueID)); }).detach();
  }

  std::unique_ptr<CameraSession> configure(const CameraDevice& device,
                                           CameraSessionHandlers handlers) override {
    QCameraDevice platformDevice;
    {
      std::lock_guard lock(mutex_);
      platformDevice = known_.value(device.uniqueID);
    }
    if (platformDevice.isNull())
      throw CameraConfigurationError(CameraConfigurationError::Step::deviceInput,
                                     QStringLiteral("The camera is not available."));
    return std::make_unique<SystemSession>(thread_, platformDevice, device.uniqueID, std::move(handlers));
  }

 private:
  std::shared_ptr<DeviceThread> thread_;
  std::mutex mutex_;
  QHash<QString, QCameraDevice> known_;  // the devices of the last listing
};

}  // namespace

std::shared_ptr<CameraBackEnd> makeSystemCameraBackEnd() {
  return std::make_shared<SystemCameraBackEnd>();
}

}  // namespace glowmark::platform
