/*
 * Lists the audio inputs, probes whether one can be opened and captures PCM from it through Qt
 * Multimedia. For a session, the device is looked up by identifier and its format settled before
 * any thread exists. Starting creates a thread and opens the source on it; from then on readyRead
 * drives the deliveries there. Stopping closes the reader on that same thread before ending it.
 * Both steps block the caller until the capture thread has answered, so the delivery callback must
 * not stop its own session.
 */
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QThread>

#include "output/AudioCapture.h"
#include "output/ProgrammeMovieWriter.h"
#include "scene/RizirazavError.h"

namespace glowmark {

namespace {

// An unknown sample format gives no value, which layoutOf() passes on and makeSession() turns into
// an error.
std::optional<platform::PcmSampleType> sampleType(QAudioFormat::SampleFormat format) {
  switch (format) {
    case QAudioFormat::UInt8:
      return platform::PcmSampleType::UInt8;
    case QAudioFormat::Int16:
      return platform::PcmSampleType::Int16;
    case QAudioFormat::Int32:
      return platform::PcmSampleType::Int32;
    case QAudioFormat::Float:
      return platform::PcmSampleType::Float32;
    default:
      return std::nullopt;
  }
}

// 48 kHz stereo float when the input offers it, else what it prefers (the
// movie writer converts).
QAudioFormat captureFormat(const QAudioDevice& device) {
  QAudioFormat wanted;
  wanted.setSampleRate(48000);
  wanted.setChannelCount(2);
  wanted.setSampleFormat(QAudioFormat::Float);
  return device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
}

std::optional<platform::PcmLayout> layoutOf(const QAudioFormat& format) {
  const auto type = sampleType(format.sampleFormat());
  if (!format.isValid() || !type) return std::nullopt;
  const platform::PcmLayout layout{format.sampleRate(), format.channelCount(), *type};
  if (!layout.isValid()) return std::nullopt;
  return layout;
}

// Compares identifiers as UTF-8 text, the form audioInputs() hands out. The devices are listed
// afresh on each call, so an input unplugged since then is not found.
std::optional<QAudioDevice> findInput(const QString& id) {
  for (const QAudioDevice& device : QMediaDevices::audioInputs())
    if (QString::fromUtf8(device.id()) == id) return device;
  return std::nullopt;
}

QString cannotOpenText(const QAudioDevice& device) {
  return QStringLiteral("The audio input “%1” couldn’t be opened.").arg(device.description());
}

// Lives on the capture-audio thread: owns the source and stamps what it reads.
class InputReader : public QObject {
 public:
  InputReader(QAudioDevice device, QAudioFormat format, platform::PcmLayout layout,
              AudioCaptureSystem::Delivery deliver)
      : device_(std::move(device)), format_(format), layout_(layout), deliver_(std::move(deliver)) {}

  bool open(QString* error) {
    // Created here and not in the constructor, so that the source belongs to the capture thread,
    // where open() is run.
    source_ = new QAudioSource(device_, format_, this);
    // A short buffer keeps deliveries frequent and their time stamps close to
    // the sound they carry.
    source_->setBufferSize(format_.bytesForDuration(100'000));
    io_ = source_->start();
    if (!io_ || source_->error() != QAudio::NoError) {
      *error = cannotOpenText(device_);
      delete source_;
      source_ = nullptr;
      return false;
    }
    connect(io_, &QIODevice::readyRead, this, [this] { read(); });
    return true;
  }

  void close() {
    // Also covers a failed open(), which has already deleted the source.
    if (!source_) return;
    source_->stop();
    delete source_;
    source_ = nullptr;
    io_ = nullptr;
  }

 private:
  void read() {
    if (!io_) return;
    QByteArray data = io_->readAll();
    const int bytesPerFrame = layout_.bytesPerFrame();
    // Only whole frames are delivered: with 8-byte frames, 1,003 bytes are cut to 1,000, which is
    // 125 frames.
    data.truncate(data.size() - data.size() % bytesPerFrame);
    if (data.isEmpty()) return;
    // At 48,000 Hz, 4,800 frames put the time stamp 0.1 s before the current host time.
    const double frames = double(data.size() / bytesPerFrame);
    // The buffer's first frame was captured its own duration before now.
    const double first = ProgrammeMovieWriter::currentHostTime() - frames / layout_.sampleRate;
    deliver_(AudioSampleBuffer{.data = std::move(data), .layout = layout_, .presentationTime = first});
  }

  QAudioDevice device_;
  QAudioFormat format_;
  platform::PcmLayout layout_;
  AudioCaptureSystem::Delivery deliver_;
  QAudioSource* source_ = nullptr;
  QIODevice* io_ = nullptr;
};

// thread_ doubles as the running flag: set by startRunning() and empty again after stopRunning().
// The device, format and callback stay in the session and are copied into a new reader at each
// start, so a stopped session can be started again.
class SystemAudioSession : public AudioCaptureSession {
 public:
  SystemAudioSession(QAudioDevice device, QAudioFormat format, platform::PcmLayout layout,
                     AudioCaptureSystem::Delivery deliver)
      : device_(std::move(device)), format_(format), layout_(layout), deliver_(std::move(deliver)) {}
  ~SystemAudioSession() override { stopRunning(); }

  void startRunning() override {
    if (thread_) return;
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("capture-audio"));
    thread_->start();
    // Built without a parent, since a QObject that has one cannot be moved to another thread.
    reader_ = new InputReader(device_, format_, layout_, deliver_);
    reader_->moveToThread(thread_.get());
    QString error;
    bool opened = false;
    // The blocking call keeps the locals captured by reference alive until open() has finished,
    // and its result can be read right after.
    QMetaObject::invokeMethod(
        reader_, [&] { opened = reader_->open(&error); }, Qt::BlockingQueuedConnection);
    if (!opened) {
      // Ends the thread before throwing, so a failed start leaves the session in its stopped
      // state.
      stopRunning();
      throw RizirazavError::message(error);
    }
  }

  void stopRunning() override {
    if (!thread_) return;
    InputReader* reader = reader_;
    reader_ = nullptr;
    // The source and its reader have to be destroyed on the thread they live on. This must come
    // before quit(), because the call needs a running event loop.
    QMetaObject::invokeMethod(
        reader,
        [reader] {
          reader->close();
          delete reader;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    thread_.reset();
  }

 private:
  QAudioDevice device_;
  QAudioFormat format_;
  platform::PcmLayout layout_;
  AudioCaptureSystem::Delivery deliver_;
  std::unique_ptr<QThread> thread_;
  InputReader* reader_ = nullptr;
};

class SystemAudioCapture : public AudioCaptureSystem {
 public:
  QList<AudioInputDevice> audioInputs() override {
    QList<AudioInputDevice> inputs;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
      inputs.append({QString::fromUtf8(device.id()), device.description()});
    return inputs;
  }

  // Linux asks no question before capture: opening the input is the
  // permission, and a refused open is a refusal. An input that is not there is
  // left to the availability check that follows.
  void requestAccess(const QString& deviceID, std::function<void(bool)> answer) override {
    const auto device = findInput(deviceID);
    if (!device) {
      answer(true);
      return;
    }
    // Opening a device can take time, so the probe gets a short-lived thread. The answer then
    // arrives on that thread, whereas for a missing input it comes at once on the caller's.
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("audio-access"));
    auto* probe = new QObject;
    probe->moveToThread(thread);
    // Nobody waits for this thread, so it deletes itself once it has finished.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    QMetaObject::invokeMethod(
        probe,
        [probe, thread, device = *device, answer = std::move(answer)] {
          bool granted = false;
          {
            // The inner scope destroys the source before the answer goes out, so the probe no
            // longer holds the input when a session opens it.
            QAudioSource source(device, captureFormat(device));
            QIODevice* io = source.start();
            granted = io && source.error() == QAudio::NoError;
            source.stop();
          }
          probe->deleteLater();
          // Takes effect only when control returns to the event loop, so the answer below is still
          // delivered.
          thread->quit();
          answer(granted);
        },
        Qt::QueuedConnection);
  }

  std::unique_ptr<AudioCaptureSession> makeSession(const AudioInputDevice& input, Delivery deliver) override {
    const auto device = findInput(input.uniqueID);
    if (!device)
      throw RizirazavError::message(QStringLiteral("Selected mixer/loopback input is unavailable"));
    // The same format goes to the source and into the layout, so the delivered bytes match their
    // description.
    const QAudioFormat format = captureFormat(*device);
    const auto layout = layoutOf(format);
    if (!layout)
      throw RizirazavError::message(QStringLiteral("Selected device cannot provide recording audio"));
    return std::make_unique<SystemAudioSession>(*device, format, *layout, std::move(deliver));
  }
};

}  // namespace

std::shared_ptr<AudioCaptureSystem> makeSystemAudioCapture() {
  return std::make_shared<SystemAudioCapture>();
}

}  // namespace glowmark
