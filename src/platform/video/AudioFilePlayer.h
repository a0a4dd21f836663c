#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

#include "platform/video/AudioOutput.h"
#include "platform/video/PeriodicTimeObservers.h"

namespace glowmark::platform {

struct AudioFilePlayerOptions {
  // Makes the output, on the player's audio thread; a null result means no sound device.
  // Unset: the system's default output device as it is when the player is made.
  std::function<std::unique_ptr<AudioOutput>()> makeOutput;
};

// Plays one local sound file (the karaoke MP3) on the default sound device, decoding on an audio
// thread of its own so that a busy main thread never starves the device.
//
// Its time is the clock that pictures following the sound (CD+G graphics) are drawn by: the
// sound the device has played, without what it still holds in its buffers; monotonic and
// smooth between the device's reports. A muted player keeps playing to the device, in silence,
// so that its clock runs and unmuting is heard in step. Without a device, or when the device
// fails, the player plays silently on the monotonic clock and says so in outputStatus(): never
// an error, a crash or a hang.
//
// Controls, observers and signals belong to the thread that made the player (the main thread);
// currentTime() may be read from any thread.
class AudioFilePlayer : public QObject {
  Q_OBJECT

 public:
  // Opens the file at `path`; the player starts paused at time 0. Throws MovieError when the
  // file cannot be played.
  explicit AudioFilePlayer(const QString& path, AudioFilePlayerOptions options = {},
                           QObject* parent = nullptr);
  ~AudioFilePlayer() override;
  AudioFilePlayer(const AudioFilePlayer&) = delete;
  AudioFilePlayer& operator=(const AudioFilePlayer&) = delete;

  const QString& path() const { return path_; }
  // Seconds: as the file states it, exact once the end has been decoded.
  double duration() const;

  void play();
  void pause();
  bool isPlaying() const;
  // Moves to `seconds` (exact) and goes on playing when it played.
  void seek(double seconds);

  bool isMuted() const;
  void setMuted(bool muted);

  // Seconds of the track heard so far (thread-safe).
  double currentTime() const;

  // True while the sound goes to a sound device (muted or not); false when it plays silently
  // for want of one.
  bool hasOutputDevice() const { return outputStatus_.isEmpty(); }
  // Empty while a device plays; otherwise why the sound is silent.
  const QString& outputStatus() const { return outputStatus_; }

  // Runs `callback` with the current time every `interval` seconds while playing, and whenever
  // the time jumps or play starts or stops. Returns a token.
  int addPeriodicTimeObserver(double interval, std::function<void(double seconds)> callback);
  void removeTimeObserver(int token);

  struct Clock;
  class Engine;

 Q_SIGNALS:
  // All of the track has been played; the player has paused at its end.
  void ended();
  void outputStatusChanged(const QString& status);
  // The file could not be decoded further; the clock stops where it is.
  void failed(const QString& message);

 private:
  void onEnded(quint64 generation);
  void onStatus(const QString& status);
  void onFailure(const QString& message);
  void afterClockChange();

  QString path_;
  std::shared_ptr<Clock> clock_;
  QThread thread_;
  Engine* engine_ = nullptr;
  PeriodicTimeObservers observers_;
  QString outputStatus_;
};

}  // namespace glowmark::platform
