#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <thread>

#include "platform/layers/Layer.h"
#include "platform/video/PeriodicTimeObservers.h"

namespace glowmark::platform {

class MovieDecodeLoop;

struct MoviePlayerOptions {
  // Frames are scaled down to fit within this size, keeping their aspect ratio; an empty size
  // keeps the movie's own upright size. A canvas of 1920×1080 never needs more.
  QSize maximumFrameSize;
  // Decoded frames kept ready ahead of the clock (2…8). Each 1080p frame takes 8 MB.
  int framesAhead = 4;
  // The faster, slightly less exact colour conversion (FrameConverter's `fast`).
  bool fastConversion = false;
};

// Plays the pictures of one local movie file on its own decoding thread. Movie sound is never
// played: every picture this system shows from a movie is shown muted.
//
// The player's clock is the host clock (currentMediaTime()) scaled by the rate: while playing,
// the movie time advances by `rate` seconds per host second. After opening and after each
// seek the clock waits at its target until that frame has been decoded, so playback always
// starts on the frame asked for. A small queue of converted frames (premultiplied ARGB, at
// the frame size) runs ahead of the clock; the drawing thread takes the newest due frame from
// it through frameSource(). Frames that are overtaken by the clock before they are shown are
// dropped, never delayed.
//
// At the end of a one-shot movie the player pauses on the last frame and emits ended(); a
// looping movie continues from its first frame without a gap. Reverse play (a negative rate)
// decodes backwards a group of pictures at a time into a bounded cache, and stops with ended()
// at the start of the movie.
//
// Controls, the observers and the signals belong to the thread that made the player (the main
// thread); currentTime(), currentTimeAt() and the frame source may be used from any thread.
class MoviePlayer : public QObject {
  Q_OBJECT

 public:
  // Opens the movie at `path` and starts decoding its first frame; the player starts paused at
  // time 0. Throws MovieError when the file cannot be played.
  explicit MoviePlayer(const QString& path, const MoviePlayerOptions& options = {},
                       QObject* parent = nullptr);
  ~MoviePlayer() override;
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;

  const QString& path() const { return path_; }
  // Seconds; the exact length of the decoded pictures once the end has been reached.
  double duration() const;
  double frameRate() const { return frameRate_; }
  // The size of the frames handed out: upright (rotation applied) and fitted to the options.
  QSize frameSize() const { return frameSize_; }

  void play();
  void pause();
  bool isPlaying() const;
  // Speed and direction of play: 1 is normal, 0.5 half speed, −1 backwards. A rate that is 0
  // or not finite is ignored; use pause().
  double rate() const;
  void setRate(double rate);
  // Plays at `rate` so that the movie is at `time` at host time `hostTime` (which may lie in
  // the past or the future); rate 0 pauses at `time`. The clock does not wait for frames here:
  // frames that come too late for this schedule are dropped.
  void setRate(double rate, double time, double hostTime);
  // A local movie plays in reverse at any rate; frames are dropped when its groups of
  // pictures are too long to decode backwards in time.
  bool canPlayReverse() const { return true; }
  bool canPlaySlowReverse() const { return true; }
  bool canPlayFastReverse() const { return true; }

  // Moves to the frame on screen at `seconds` (exact: decoded forward from the keyframe before
  // it). `completion` runs on this thread with true once that frame is ready, or with false
  // when another seek or a rate change with a time replaced this one first.
  void seek(double seconds, std::function<void(bool finished)> completion = {});

  bool isLooping() const;
  void setLooping(bool looping);

  // The movie time in seconds now, or at `hostTime` (thread-safe).
  double currentTime() const;
  double currentTimeAt(double hostTime) const;

  // The newest frame due at `hostTime`; the last frame shown while the next one is not ready
  // (so a paused or seeking player keeps its picture); a null image before the first frame.
  // Thread-safe and quick: it never decodes.
  QImage frameForHostTime(double hostTime);
  // The same, as the source of a player layer. It stays valid after the player is gone and
  // then keeps its last frame.
  std::shared_ptr<VideoFrameSource> frameSource() const;

  // Runs `callback` with the current time every `interval` seconds of play time while
  // playing, and whenever the time jumps or play starts or stops. Returns a token.
  int addPeriodicTimeObserver(double interval, std::function<void(double seconds)> callback);
  void removeTimeObserver(int token);

  // What happened to the frames so far (for measurements and diagnostics).
  struct Statistics {
    qint64 framesDecoded = 0;  // converted and queued
    qint64 framesShown = 0;    // handed out at least once
    qint64 framesDropped = 0;  // overtaken by the clock before they were shown
    qint64 lateFrames = 0;     // a frame kept on screen past its time: its successor was not ready
  };
  Statistics statistics() const;

  // The sentence of the failure that stopped decoding, or empty.
  QString errorMessage() const;

  struct Shared;

 Q_SIGNALS:
  // The clock reached the end of the movie in the direction of play; the player has paused.
  void ended();
  // Decoding stopped on a damaged file; the last frame stays on screen.
  void failed(const QString& message);

 private:
  friend class MovieDecodeLoop;
  void reposition(double target, bool holdClock, std::function<void(bool)> completion);
  void onFrameQueued(quint64 generation);
  void onDecodeEnd();
  void onFailure(const QString& message);
  void scheduleEndCheck();
  void checkEnd();
  void afterClockChange();

  QString path_;
  double frameRate_ = 0;
  QSize frameSize_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<VideoFrameSource> source_;
  PeriodicTimeObservers observers_;
  QTimer endTimer_;
  quint64 seekGeneration_ = 0;
  std::function<void(bool)> seekCompletion_;
  std::thread thread_;
};

}  // namespace glowmark::platform
