/*
 * Implements the two ends a PCM source can be played into. One wraps a QAudioSink, which pulls
 * from the source itself; the other reads and discards bytes on a timer, so its position advances
 * in real time with no hardware. Both count position from the latest start(), which first stops
 * whatever ran before. The factories at the end pick the sample format before an output is built,
 * so format() is already valid for setting up a decoder ahead of start().
 */
#include "platform/video/AudioOutput.h"

#include <QAudioSink>
#include <QIODevice>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "platform/layers/MediaClock.h"

namespace glowmark::platform {

namespace {

class DeviceAudioOutput final : public AudioOutput {
 public:
  DeviceAudioOutput(const QAudioDevice& device, const QAudioFormat& format)
      : device_(device), format_(format) {}
  ~DeviceAudioOutput() override { stop(); }

  QAudioFormat format() const override { return format_; }

  bool start(QIODevice* source) override {
    stop();
    source_ = source;
    sink_ = std::make_unique<QAudioSink>(device_, format_);
    // A quarter of a second in hand rides out a busy machine; the clock subtracts the latency.
    sink_->setBufferSize(format_.bytesForDuration(250'000));
    sink_->start(source);
    // A stopped state alone is not a failure; only together with an error does it mean the device
    // did not open. Dropping the sink then leaves the position at 0 and isWorking() false.
    if (sink_->state() == QAudio::StoppedState && sink_->error() != QAudio::NoError) {
      sink_.reset();
      return false;
    }
    return true;
  }
  void suspend() override {
    if (sink_) sink_->suspend();
  }
  void resume() override {
    if (sink_) sink_->resume();
  }
  void stop() override {
    if (sink_) sink_->stop();
    sink_.reset();
  }
  qint64 playedMicroseconds() const override { return sink_ ? sink_->processedUSecs() : 0; }
  // A sink that merely runs out of data goes idle and still counts as working, so the end of a
  // track is not taken for a lost device. Before start() and after stop() there is no sink, which
  // gives false.
  bool isWorking() const override {
    return sink_ && !(sink_->state() == QAudio::StoppedState && sink_->error() != QAudio::NoError);
  }
  bool isAudible() const override { return true; }

 private:
  QAudioDevice device_;
  QAudioFormat format_;
  std::unique_ptr<QAudioSink> sink_;
  QIODevice* source_ = nullptr;
};

class SilentAudioOutput final : public AudioOutput {
 public:
  SilentAudioOutput() {
    format_.setSampleRate(48000);
    format_.setChannelCount(2);
    format_.setSampleFormat(QAudioFormat::Int16);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { pull(); });
  }

  QAudioFormat format() const override { return format_; }

  bool start(QIODevice* source) override {
    stop();
    source_ = source;
    consumedBytes_ = 0;
    ended_ = false;
    playedBefore_ = 0;
    runningSince_ = currentMediaTime();
    running_ = true;
    pull();
    timer_.start(20);
    return true;
  }
  void suspend() override {
    if (!running_) return;
    // Must come before running_ is cleared: elapsed() adds the current stretch only while running,
    // and that time would otherwise be lost.
    playedBefore_ = elapsed();
    running_ = false;
    timer_.stop();
  }
  void resume() override {
    if (running_ || !source_) return;
    runningSince_ = currentMediaTime();
    running_ = true;
    timer_.start(20);
  }
  void stop() override {
    timer_.stop();
    running_ = false;
    source_ = nullptr;
  }
  qint64 playedMicroseconds() const override {
    // Never more than the sound it was given: at the end of the track the clock stops.
    return std::min(qint64(elapsed() * 1e6), consumedMicroseconds());
  }
  bool isWorking() const override { return true; }
  bool isAudible() const override { return false; }

 private:
  // At 48000 Hz with 4 bytes a frame, 19200 bytes make 100000 microseconds.
  qint64 consumedMicroseconds() const {
    return qint64(double(consumedBytes_) * 1e6 / (double(format_.sampleRate()) * format_.bytesPerFrame()));
  }
  double elapsed() const { return playedBefore_ + (running_ ? currentMediaTime() - runningSince_ : 0); }

  // Takes what a device would have taken by now, plus a tenth of a second.
  void pull() {
    if (!source_ || !running_) return;
    // Right after start() elapsed() is about 0, so 19200 bytes are due. The total is measured from
    // the start, not per tick, so a late tick catches up by itself.
    const qint64 due = format_.bytesForDuration(qint64((elapsed() + 0.1) * 1e6));
    while (!ended_ && consumedBytes_ < due) {
      const qint64 chunk = std::min<qint64>(due - consumedBytes_, qint64(scratch_.size()));
      const qint64 got = source_->read(scratch_.data(), chunk);
      if (got <= 0) {
        // An empty read ends the pulling for good only if the source says it is at its end;
        // otherwise the next tick tries again.
        ended_ = source_->atEnd();
        break;
      }
      consumedBytes_ += got;
    }
  }

  QAudioFormat format_;
  QTimer timer_;
  QIODevice* source_ = nullptr;
  std::vector<char> scratch_ = std::vector<char>(64 * 1024);
  qint64 consumedBytes_ = 0;
  double playedBefore_ = 0;
  double runningSince_ = 0;
  bool running_ = false;
  bool ended_ = false;
};

// Keeps the device's preferred format if it has 1 to 8 channels and one of the three sample types;
// an unsigned 8-bit preference, for example, becomes 48000 Hz stereo Int16.
QAudioFormat usableFormat(const QAudioDevice& device) {
  QAudioFormat format = device.preferredFormat();
  const auto sample = format.sampleFormat();
  if (!format.isValid() || format.channelCount() < 1 || format.channelCount() > 8 ||
      (sample != QAudioFormat::Int16 && sample != QAudioFormat::Int32 && sample != QAudioFormat::Float)) {
    format = QAudioFormat();
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
  }
  return format;
}

}  // namespace

std::unique_ptr<AudioOutput> makeDeviceAudioOutput(const QAudioDevice& device) {
  if (device.isNull()) return nullptr;
  return std::make_unique<DeviceAudioOutput>(device, usableFormat(device));
}

std::unique_ptr<AudioOutput> makeSilentAudioOutput() {
  return std::make_unique<SilentAudioOutput>();
}

}  // namespace glowmark::platform
