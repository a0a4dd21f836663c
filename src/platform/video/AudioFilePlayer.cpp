#include "platform/video/AudioFilePlayer.h"

#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/layers/MediaClock.h"
#include "platform/video/AudioDecoder.h"
#include "platform/video/MovieError.h"

namespace glowmark::platform {

namespace {

// How often the audio thread reads the device's position.
constexpr int kSampleIntervalMs = 10;
// The smoothing of device readings (see Clock).
constexpr double kSmoothingWindow = 2.0;
constexpr double kMaxSlew = 0.002;
constexpr double kSnapDistance = 0.15;
constexpr double kMaxLead = 0.15;

AudioDecoder::SampleFormat decoderFormat(QAudioFormat::SampleFormat format) {
  switch (format) {
    case QAudioFormat::Int32:
      return AudioDecoder::SampleFormat::Int32;
    case QAudioFormat::Float:
      return AudioDecoder::SampleFormat::Float;
    default:
      return AudioDecoder::SampleFormat::Int16;
  }
}

}  // namespace

struct AudioFilePlayer::Clock {
  mutable std::mutex mutex;
  bool playing = false;
  quint64 generation = 0;        // every seek makes a new one; older readings are ignored
  double sampled = 0;            // the latest reading of the track's position (the time while paused)
  double sampleHost = 0;         // when it was taken
  mutable double presented = 0;  // keeps currentTime() from going back between seeks
  double end = -1;               // the decoded end, once reached
  double duration = 0;
  std::atomic<bool> muted{false};

  // A device reports its position in steps and with a latency estimate that wanders by tens of
  // milliseconds, while the sound itself leaves at a steady pace. So the clock is a line of
  // slope 1 on the host clock, host − offset, where the offset is the median of the last two
  // seconds of readings; it follows a new median by at most 2 ms a reading and jumps only for
  // a difference too big to be noise.
  std::deque<std::pair<double, double>> offsets;  // (host, host − reading) while advancing
  double offset = 0;
  bool locked = false;

  void addReading(double position, double host) {
    const bool advancing = position > sampled + 1e-6;
    sampled = position;
    sampleHost = host;
    if (!advancing) return;
    offsets.emplace_back(host, host - position);
    while (!offsets.empty() && offsets.front().first < host - kSmoothingWindow) offsets.pop_front();
    std::vector<double> values;
    values.reserve(offsets.size());
    for (const auto& entry : offsets) values.push_back(entry.second);
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    const double median = values[values.size() / 2];
    if (!locked || std::abs(median - offset) > kSnapDistance) {
      offset = median;
      locked = true;
    } else {
      offset += std::clamp(median - offset, -kMaxSlew, kMaxSlew);
    }
  }

  double at(double host) const {
    double t = sampled;
    if (playing && locked) {
      // The line, but never far past the last reading: a device that stalls stops the clock.
      t = std::clamp(host - offset, sampled - kSnapDistance, sampled + kMaxLead);
    }
    if (end >= 0) t = std::min(t, end);
    return std::max(t, 0.0);
  }
  double now() const {
    presented = std::max(presented, at(currentMediaTime()));
    return presented;
  }
  void unlock() {
    offsets.clear();
    locked = false;
  }
  void jumpTo(double t) {
    sampled = t;
    presented = t;
    sampleHost = currentMediaTime();
    unlock();
  }
};

namespace {

// The decoder as the byte stream the output pulls; muted, it hands out silence in place of
// the sound, so the output and the clock go on exactly as before.
class PcmFeed final : public QIODevice {
 public:
  PcmFeed(AudioDecoder* decoder, const std::atomic<bool>* muted, std::function<void(const QString&)> onError,
          QObject* parent)
      : QIODevice(parent), decoder_(decoder), muted_(muted), onError_(std::move(onError)) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }
  bool atEnd() const override { return ended_; }
  qint64 bytesAvailable() const override { return ended_ ? 0 : (1 << 20) + QIODevice::bytesAvailable(); }
  bool ended() const { return ended_; }
  void restart() { ended_ = false; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (ended_) return 0;
    qint64 got = 0;
    try {
      got = decoder_->read(data, maxSize);
    } catch (const MovieError& error) {
      ended_ = true;
      onError_(error.message());
      return 0;
    }
    if (got <= 0) {
      ended_ = true;
      return 0;
    }
    if (muted_->load()) std::memset(data, 0, size_t(got));
    return got;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  AudioDecoder* decoder_;
  const std::atomic<bool>* muted_;
  std::function<void(const QString&)> onError_;
  bool ended_ = false;
};

}  // namespace

// Everything that runs on the audio thread: the decoder, the feed and the output.
class AudioFilePlayer::Engine final : public QObject {
 public:
  Engine(std::unique_ptr<AudioDecoder> decoder, std::function<std::unique_ptr<AudioOutput>()> makeOutput,
         std::shared_ptr<Clock> clock, AudioFilePlayer* player)
      : decoder_(std::move(decoder)),
        makeOutput_(std::move(makeOutput)),
        clock_(std::move(clock)),
        player_(player),
        // Children, so that they move to the audio thread with the engine.
        feed_(
            decoder_.get(), &clock_->muted, [this](const QString& message) { reportFailure(message); }, this),
        sampler_(this) {
    sampler_.setTimerType(Qt::PreciseTimer);
    connect(&sampler_, &QTimer::timeout, this, [this] { sample(); });
  }

  // Makes the output; true when it is a sound device.
  bool open() {
    output_ = makeOutput_ ? makeOutput_() : nullptr;
    if (!output_) {
      useSilence(audio_text::noOutput);
      return false;
    }
    configureDecoder();
    return output_->isAudible();
  }

  void play() {
    running_ = true;
    if (!started_) {
      startOutput();
    } else {
      output_->resume();
    }
    sampler_.start(kSampleIntervalMs);
  }

  void pause() {
    running_ = false;
    if (output_ && started_) output_->suspend();
    sample();
    sampler_.stop();
  }

  void seek(double seconds, quint64 generation) {
    generation_ = generation;
    if (output_) output_->stop();
    started_ = false;
    endSent_ = false;
    try {
      decoder_->seek(seconds);
    } catch (const MovieError& error) {
      reportFailure(error.message());
      return;
    }
    feed_.restart();
    base_ = seconds;
    if (running_) play();
  }

  void shutdown() {
    sampler_.stop();
    if (output_) output_->stop();
    output_.reset();
  }

 private:
  void configureDecoder() {
    const QAudioFormat format = output_->format();
    try {
      decoder_->setOutputFormat(format.sampleRate(), format.channelCount(),
                                decoderFormat(format.sampleFormat()));
    } catch (const MovieError&) {
      // A device format the resampler cannot make: play silently rather than not at all.
      useSilence(audio_text::noOutput);
    }
  }

  void startOutput() {
    started_ = true;
    if (output_->start(&feed_)) return;
    // No device behind the output after all (QAudioSink reports OpenError): silence.
    useSilence(audio_text::noOutput);
    output_->start(&feed_);
  }

  // From here on the sound goes nowhere, at the pace of the monotonic clock, from where the
  // listener was.
  void useSilence(const char* status) {
    double here = base_;
    {
      std::lock_guard lock(clock_->mutex);
      if (clock_->generation == generation_) here = clock_->at(currentMediaTime());
    }
    if (output_) output_->stop();
    output_ = makeSilentAudioOutput();
    const QAudioFormat format = output_->format();
    try {
      decoder_->setOutputFormat(format.sampleRate(), format.channelCount(),
                                decoderFormat(format.sampleFormat()));
      decoder_->seek(here);
    } catch (const MovieError& error) {
      reportFailure(error.message());
    }
    feed_.restart();
    base_ = here;
    if (started_) output_->start(&feed_);
    QMetaObject::invokeMethod(
        player_, [player = player_, text = QString::fromUtf8(status)] { player->onStatus(text); },
        Qt::QueuedConnection);
  }

  void sample() {
    if (!output_) return;
    if (started_ && !output_->isWorking()) {
      useSilence(audio_text::outputLost);
      return;
    }
    const double host = currentMediaTime();
    const double position = base_ + double(started_ ? output_->playedMicroseconds() : 0) / 1e6;
    // The end: the whole track was handed over and has been heard, or the device stopped
    // reporting progress on its last sound.
    bool finished = false;
    double end = -1;
    if (started_ && feed_.ended()) {
      end = decoder_->position();
      if (position > lastPosition_ + 1e-6) stalledSince_ = host;
      finished = position >= end - 0.005 || host - stalledSince_ > 0.5;
    } else {
      stalledSince_ = host;
    }
    lastPosition_ = position;
    {
      std::lock_guard lock(clock_->mutex);
      if (clock_->generation != generation_) return;
      if (end >= 0 && clock_->end < 0) clock_->end = end;
      // Paused, the time stays where pause() put it.
      if (!clock_->playing) return;
      clock_->addReading(finished ? std::max(position, end) : position, host);
    }
    if (finished && !endSent_) {
      endSent_ = true;
      QMetaObject::invokeMethod(
          player_, [player = player_, generation = generation_] { player->onEnded(generation); },
          Qt::QueuedConnection);
    }
  }

  void reportFailure(const QString& message) {
    QMetaObject::invokeMethod(
        player_, [player = player_, message] { player->onFailure(message); }, Qt::QueuedConnection);
  }

  std::unique_ptr<AudioDecoder> decoder_;
  std::function<std::unique_ptr<AudioOutput>()> makeOutput_;
  std::shared_ptr<Clock> clock_;
  AudioFilePlayer* player_;
  PcmFeed feed_;
  std::unique_ptr<AudioOutput> output_;
  QTimer sampler_;
  quint64 generation_ = 0;
  double base_ = 0;  // the track's position where the output started
  bool started_ = false;
  bool running_ = false;
  bool endSent_ = false;
  double lastPosition_ = 0;
  double stalledSince_ = 0;
};

AudioFilePlayer::AudioFilePlayer(const QString& path, AudioFilePlayerOptions options, QObject* parent)
    : QObject(parent),
      path_(path),
      clock_(std::make_shared<Clock>()),
      observers_(this, [this] { return currentTime(); }) {
  auto decoder = std::make_unique<AudioDecoder>(path);
  clock_->duration = decoder->duration();
  auto makeOutput = std::move(options.makeOutput);
  if (!makeOutput) {
    // Devices are listed here, on the main thread; the output itself is made on the audio thread.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    makeOutput = [device] { return makeDeviceAudioOutput(device); };
  }
  engine_ = new Engine(std::move(decoder), std::move(makeOutput), clock_, this);
  engine_->moveToThread(&thread_);
  thread_.setObjectName(QStringLiteral("karaoke audio"));
  thread_.start(QThread::TimeCriticalPriority);
  bool audible = false;
  QMetaObject::invokeMethod(
      engine_, [engine = engine_, &audible] { audible = engine->open(); }, Qt::BlockingQueuedConnection);
  if (!audible) outputStatus_ = QString::fromUtf8(audio_text::noOutput);
}

AudioFilePlayer::~AudioFilePlayer() {
  QMetaObject::invokeMethod(
      engine_,
      [engine = engine_] {
        engine->shutdown();
        delete engine;
      },
      Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

double AudioFilePlayer::duration() const {
  std::lock_guard lock(clock_->mutex);
  return clock_->end >= 0 ? clock_->end : clock_->duration;
}

void AudioFilePlayer::play() {
  {
    std::lock_guard lock(clock_->mutex);
    if (clock_->playing) return;
    // At the end of the track there is nothing to play.
    if (clock_->end >= 0 && clock_->sampled >= clock_->end - 1e-3) return;
    clock_->playing = true;
    clock_->sampleHost = currentMediaTime();
    clock_->unlock();
  }
  QMetaObject::invokeMethod(
      engine_, [engine = engine_] { engine->play(); }, Qt::QueuedConnection);
  afterClockChange();
}

void AudioFilePlayer::pause() {
  {
    std::lock_guard lock(clock_->mutex);
    if (!clock_->playing) return;
    clock_->sampled = clock_->now();
    clock_->sampleHost = currentMediaTime();
    clock_->playing = false;
    clock_->unlock();
  }
  QMetaObject::invokeMethod(
      engine_, [engine = engine_] { engine->pause(); }, Qt::QueuedConnection);
  afterClockChange();
}

bool AudioFilePlayer::isPlaying() const {
  std::lock_guard lock(clock_->mutex);
  return clock_->playing;
}

void AudioFilePlayer::seek(double seconds) {
  quint64 generation = 0;
  {
    std::lock_guard lock(clock_->mutex);
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const double length = clock_->end >= 0 ? clock_->end : clock_->duration;
    if (length > 0) seconds = std::min(seconds, length);
    generation = ++clock_->generation;
    clock_->jumpTo(seconds);
  }
  QMetaObject::invokeMethod(
      engine_, [engine = engine_, seconds, generation] { engine->seek(seconds, generation); },
      Qt::QueuedConnection);
  afterClockChange();
}

bool AudioFilePlayer::isMuted() const {
  return clock_->muted.load();
}

void AudioFilePlayer::setMuted(bool muted) {
  clock_->muted.store(muted);
}

double AudioFilePlayer::currentTime() const {
  std::lock_guard lock(clock_->mutex);
  return clock_->now();
}

int AudioFilePlayer::addPeriodicTimeObserver(double interval, std::function<void(double)> callback) {
  const int token = observers_.add(interval, std::move(callback));
  observers_.setRate(isPlaying() ? 1 : 0);
  return token;
}

void AudioFilePlayer::removeTimeObserver(int token) {
  observers_.remove(token);
}

void AudioFilePlayer::onEnded(quint64 generation) {
  {
    std::lock_guard lock(clock_->mutex);
    if (generation != clock_->generation || !clock_->playing) return;
    clock_->playing = false;
    if (clock_->end >= 0) clock_->sampled = clock_->end;
  }
  QMetaObject::invokeMethod(
      engine_, [engine = engine_] { engine->pause(); }, Qt::QueuedConnection);
  afterClockChange();
  Q_EMIT ended();
}

void AudioFilePlayer::onStatus(const QString& status) {
  if (status == outputStatus_) return;
  outputStatus_ = status;
  Q_EMIT outputStatusChanged(status);
}

void AudioFilePlayer::onFailure(const QString& message) {
  Q_EMIT failed(message);
}

void AudioFilePlayer::afterClockChange() {
  observers_.setRate(isPlaying() ? 1 : 0);
  observers_.notifyAll();
}

}  // namespace glowmark::platform
