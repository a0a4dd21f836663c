#pragma once

// A sound device for tests of what plays sound: it takes PCM at the pace of a real one, keeps
// count of what it was given and can refuse to open or break down on the test's word. Header
// only; the test links the video layer.

#include <QAudioFormat>
#include <QIODevice>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/layers/MediaClock.h"
#include "platform/video/AudioFilePlayer.h"
#include "platform/video/AudioOutput.h"

namespace glowmark::test {

// What a fake sound device saw, shared with the test, and what the test asks of it.
struct FakeSoundRecord {
  std::atomic<qint64> bytes{0};
  std::atomic<qint64> soundingBytes{0};  // bytes that were not silence
  std::atomic<bool> refuseStart{false};
  std::atomic<bool> breakDown{false};
};

// A sound device that takes 44.1 kHz stereo PCM in real time, a tenth of a second ahead, and
// plays it out `latency` seconds after it took it, as a device with buffers does.
class FakeSoundDevice final : public platform::AudioOutput {
 public:
  FakeSoundDevice(std::shared_ptr<FakeSoundRecord> record, double latency,
                  QAudioFormat::SampleFormat sampleFormat)
      : record_(std::move(record)), latency_(latency) {
    format_.setSampleRate(44100);
    format_.setChannelCount(2);
    format_.setSampleFormat(sampleFormat);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { pull(); });
  }
  QAudioFormat format() const override { return format_; }
  bool start(QIODevice* source) override {
    if (record_->refuseStart) return false;
    source_ = source;
    consumed_ = 0;
    before_ = 0;
    since_ = platform::currentMediaTime();
    running_ = true;
    pull();
    timer_.start(10);
    return true;
  }
  void suspend() override {
    before_ = elapsed();
    running_ = false;
    timer_.stop();
  }
  void resume() override {
    since_ = platform::currentMediaTime();
    running_ = true;
    timer_.start(10);
  }
  void stop() override {
    timer_.stop();
    running_ = false;
    source_ = nullptr;
  }
  qint64 playedMicroseconds() const override {
    return qint64(std::clamp(elapsed() - latency_, 0.0, consumedSeconds()) * 1e6);
  }
  bool isWorking() const override { return !record_->breakDown; }
  bool isAudible() const override { return true; }

 private:
  double elapsed() const { return before_ + (running_ ? platform::currentMediaTime() - since_ : 0); }
  double consumedSeconds() const { return double(consumed_) / (44100.0 * format_.bytesPerFrame()); }
  void pull() {
    if (!source_ || !running_) return;
    const qint64 due = qint64((elapsed() + 0.1) * 44100) * format_.bytesPerFrame();
    char buffer[8192];
    while (consumed_ < due) {
      const qint64 got = source_->read(buffer, std::min<qint64>(sizeof buffer, due - consumed_));
      if (got <= 0) break;
      consumed_ += got;
      record_->bytes += got;
      record_->soundingBytes += std::count_if(buffer, buffer + got, [](char c) { return c != 0; });
    }
  }

  std::shared_ptr<FakeSoundRecord> record_;
  double latency_;
  QAudioFormat format_;
  QTimer timer_;
  QIODevice* source_ = nullptr;
  qint64 consumed_ = 0;
  double before_ = 0;
  double since_ = 0;
  bool running_ = false;
};

// Player options with no sound device at all: the player plays in silence.
inline platform::AudioFilePlayerOptions noSoundDevice() {
  return {.makeOutput = [] { return std::unique_ptr<platform::AudioOutput>(); }};
}

// Player options whose device is a FakeSoundDevice reporting to `record`.
inline platform::AudioFilePlayerOptions fakeSoundDevice(
    std::shared_ptr<FakeSoundRecord> record, double latency = 0.02,
    QAudioFormat::SampleFormat sampleFormat = QAudioFormat::Int16) {
  return {.makeOutput = [record, latency, sampleFormat] {
    return std::make_unique<FakeSoundDevice>(record, latency, sampleFormat);
  }};
}

}  // namespace glowmark::test
