#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <memory>

class QIODevice;

namespace glowmark::platform {

// Where decoded sound goes: a sound device, or nowhere at the pace of the monotonic clock.
// Lives on the audio thread of its player and is used only there.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // The PCM format it takes (Int16, Int32 or Float samples, interleaved).
  virtual QAudioFormat format() const = 0;
  // Starts pulling PCM from `source`. False when the device cannot be opened.
  virtual bool start(QIODevice* source) = 0;
  virtual void suspend() = 0;
  virtual void resume() = 0;
  virtual void stop() = 0;
  // Microseconds of sound heard since start(): what has left the speakers, not what the device
  // still holds. Never decreases until the next start().
  virtual qint64 playedMicroseconds() const = 0;
  // False once the device has failed (unplugged, the sound server gone).
  virtual bool isWorking() const = 0;
  // True when the sound can be heard (a device, not the silent stand-in).
  virtual bool isAudible() const = 0;
};

// An output on `device` through Qt Multimedia; null for a null device (no sound device at all).
std::unique_ptr<AudioOutput> makeDeviceAudioOutput(const QAudioDevice& device);

// Takes the sound and plays it to nobody, in real time by the monotonic clock: the clock of a
// player without a device, so that pictures that follow the sound still move.
std::unique_ptr<AudioOutput> makeSilentAudioOutput();

}  // namespace glowmark::platform
