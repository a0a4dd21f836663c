#pragma once

// What the benchmarks of pictures that follow the sound share: a sound device whose heard
// position is known exactly, and the summary of how far a clock strayed from it.

#include <benchmark/benchmark.h>

#include <QAudioFormat>
#include <QIODevice>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "platform/layers/MediaClock.h"
#include "platform/video/AudioOutput.h"

namespace glowmark::bench {

// A device that takes sound a tenth of a second ahead and has played it `latency` later. It
// notes in `startedAt` when it began to play, on the monotonic clock (written on the audio
// thread), so that the truth of any moment is the time since then less the latency.
class LatentAudioOutput final : public platform::AudioOutput {
 public:
  LatentAudioOutput(double latency, std::atomic<double>& startedAt)
      : latency_(latency), startedAt_(startedAt) {
    format_.setSampleRate(48000);
    format_.setChannelCount(2);
    format_.setSampleFormat(QAudioFormat::Int16);
    QObject::connect(&timer_, &QTimer::timeout, [this] { pull(); });
    timer_.setTimerType(Qt::PreciseTimer);
  }
  QAudioFormat format() const override { return format_; }
  bool start(QIODevice* source) override {
    source_ = source;
    since_ = platform::currentMediaTime();
    startedAt_ = since_;
    pull();
    timer_.start(10);
    return true;
  }
  void suspend() override {}
  void resume() override {}
  void stop() override {
    timer_.stop();
    source_ = nullptr;
  }
  qint64 playedMicroseconds() const override {
    const double consumed = double(consumed_) / (48000.0 * 4);
    return qint64(std::clamp(platform::currentMediaTime() - since_ - latency_, 0.0, consumed) * 1e6);
  }
  bool isWorking() const override { return true; }
  bool isAudible() const override { return true; }

 private:
  void pull() {
    if (!source_) return;
    const qint64 due = qint64((platform::currentMediaTime() - since_ + 0.1) * 48000) * 4;
    char buffer[16384];
    while (consumed_ < due) {
      const qint64 got = source_->read(buffer, std::min<qint64>(sizeof buffer, due - consumed_));
      if (got <= 0) break;
      consumed_ += got;
    }
  }
  double latency_;
  std::atomic<double>& startedAt_;
  QAudioFormat format_;
  QTimer timer_;
  QIODevice* source_ = nullptr;
  qint64 consumed_ = 0;
  double since_ = 0;
};

// The sizes of signed errors, smallest first.
inline std::vector<double> sortedMagnitudes(const std::vector<double>& errors) {
  std::vector<double> sorted(errors.size());
  std::transform(errors.begin(), errors.end(), sorted.begin(), [](double e) { return std::abs(e); });
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// The worst errors, in milliseconds, and how many were more than one picture `tick`.
inline void reportWorstErrors(benchmark::State& state, const std::vector<double>& sorted, double tick) {
  state.counters["max_error_ms"] = sorted.empty() ? 0 : sorted.back() * 1000;
  state.counters["p99_error_ms"] =
      sorted.empty() ? 0 : sorted[size_t(0.99 * double(sorted.size() - 1))] * 1000;
  state.counters["over_one_tick"] =
      double(std::count_if(sorted.begin(), sorted.end(), [tick](double e) { return e > tick; }));
}

}  // namespace glowmark::bench
