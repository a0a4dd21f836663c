#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/layers/Layer.h"
#include "platform/video/FrameConverter.h"
#include "platform/video/MovieSource.h"
#include "platform/video/PeriodicTimeObservers.h"

namespace glowmark::platform {

class MovieDecodeLoop;
class VideoDecoder;

struct MoviePlayerOptions {
  // Frames are scaled down to fit within this size, keeping their aspect ratio; an empty size
  // keeps the movie's own upright size. A canvas of 1920×1080 never needs more.
  QSize maximumFrameSize;
  // Decoded frames kept ready ahead of the clock (2…8). Each 1080p frame takes 8 MB.
  int framesAhead = 4;
  // Fast scaling for frames that are mixed and scaled again anyway (the follow programme).
  FrameScaling scaling = FrameScaling::best;
  // Told on the decoding thread of the rows of each picture as they are converted, before the
  // picture is queued (FrameConverter::observeRows()).
  FrameConverter::RowsObserver rowsConverted{};
  // Decode on one thread while the movie plays forward at about its own speed with its frames in
  // time, for a player that plays long stretches (frame threads cost more processor time per
  // frame); moves still decode with all the threads.
  bool oneThreadWhilePlaying = false;
};

// Plays the pictures of one local movie file on its own decoding thread. Movie sound is never
// played: every picture this system shows from a movie is shown muted.
//
// The player's clock is the host clock (currentMediaTime()) scaled by the rate: while playing,
// the movie time advances by `rate` seconds per host second. After opening and after each
// seek the clock waits at its target until that frame has been decoded, so playback always
// starts on the frame asked for. A small queue of converted frames (RGB32, or premultiplied
// ARGB for a movie with alpha, at the frame size) runs ahead of the clock; the drawing thread
// takes the newest due frame from it through frameSource(). Frames that are overtaken by the clock before
// they are shown are dropped, never delayed.
//
// At the end of a one-shot movie the player pauses on the last frame and emits ended(); a
// looping movie continues from its first frame without a gap. Reverse play (a negative rate)
// decodes a group of pictures forward from its keyframe into a bounded cache and hands the
// frames out latest first; it stops with ended() at the start of the movie.
//
// Moving a paused player costs as little decoding as the movie allows: a target ahead within
// the group of pictures the decoder is in is decoded on from where it stands (no seek, no
// flush), and the frames decoded round the position the player was last moved to stay kept, so
// that a move onto one of them (behind or ahead) needs no decoding at all; any other target is
// decoded from the keyframe before it, without the frames before it that nothing refers to.
//
// The player holds decoded frames (in the movie's own format) in one cache, used by reverse
// play or by the frames kept round a position, never both at once: at most 48 MiB of them (15
// frames of 1080p 4:2:0, each 3.1 MB) and never more than 64. The converted frames ahead of the
// clock add framesAhead pictures at the frame size (8.3 MB each at 1920×1080, 3.7 MB at 1280×720).
//
// Controls, the observers and the signals belong to the thread that made the player (the main
// thread); currentTime(), currentTimeAt() and the frame source may be used from any thread.
// The decoding thread holds the player's lock only for short steps, never while it decodes,
// reads or waits, and the frame source never waits for it at all. Destroying the player does
// not wait for the decoding thread either: it ends by itself.
class MoviePlayer : public QObject {
  Q_OBJECT

 public:
  // Opens the movie at `path` and starts decoding its first frame; the player starts paused at
  // time 0. Throws MovieError when the file cannot be played.
  explicit MoviePlayer(const QString& path, const MoviePlayerOptions& options = {},
                       QObject* parent = nullptr);
  // The same for a movie file that is open already.
  explicit MoviePlayer(const MovieSource& source, const MoviePlayerOptions& options = {},
                       QObject* parent = nullptr);
  // Plays with a decoder that was opened (and inspected) already, maybe on another thread;
  // `source` is the open file it reads, read again from its start when it cannot seek.
  MoviePlayer(std::unique_ptr<VideoDecoder> decoder, const MovieSource& source,
              const MoviePlayerOptions& options = {}, QObject* parent = nullptr);
  ~MoviePlayer() override;
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;

  const QString& path() const { return path_; }
  // Seconds; the exact length of the decoded pictures once the end has been reached.
  double duration() const;
  double frameRate() const { return frameRate_; }
  // The size of the frames handed out: upright (rotation applied) and fitted to the options.
  QSize frameSize() const { return frameSize_; }
  // Fits the frames decoded from now on within `size` instead (empty: the movie's own size), for
  // an owner whose pictures are shown at another size than before. Frames already decoded keep
  // theirs until they are replaced.
  void setMaximumFrameSize(QSize size);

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

  // Moves to the frame on screen at `seconds` (exact: the very frame the movie shows there,
  // however it is reached). `completion` runs on this thread with true once that frame is
  // ready, or with false when another seek or a rate change with a time replaced this one
  // first, or decoding failed (a file written to since it was opened fails every seek).
  void seek(double seconds, std::function<void(bool finished)> completion = {});

  bool isLooping() const;
  void setLooping(bool looping);

  // The player never plays sound, muted or not: the flag is the owner's say, kept so that it
  // can be checked. Players start unmuted.
  bool isMuted() const { return muted_; }
  void setMuted(bool muted) { muted_ = muted; }
  // Sound tracks of the movie that are read at all (their packets are skipped unread): 0.
  int soundTracksRead() const { return soundTracksRead_; }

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
    qint64 keyframeSeeks = 0;  // times the decoder was sent to a keyframe
    qint64 framesReused = 0;   // handed on again from the frames kept round a position, undecoded
    qint64 framesKept = 0;     // decoded frames the cache holds now, and their bytes
    qint64 keptBytes = 0;
    int frameThreads = 0;  // the decoder's frame threads as it last decoded on while playing
  };
  Statistics statistics() const;

  // The sentence of the failure that stopped decoding, or empty. A file written to while it is
  // open (saved over, cut short, grown) stops decoding with movie_text::changed.
  QString errorMessage() const;

  // Whether the player can play: ready once its first frame has been decoded, failed for good
  // once decoding has failed (a later seek may show pictures again, but the movie is damaged).
  enum class Status { Unknown, ReadyToPlay, Failed };
  Status status() const;

  // What the clock does: paused, asked to play but holding at its target until that frame has
  // been decoded (after a seek, or at the start), or playing.
  enum class TimeControlStatus { Paused = 0, WaitingToPlayAtSpecifiedRate = 1, Playing = 2 };
  TimeControlStatus timeControlStatus() const;
  // Why a player that was asked to play is waiting, as one word; empty when it is not waiting.
  QString reasonForWaitingToPlay() const;

  // Answers a seek still waiting for its frame with false at once. The clock stays where that
  // seek put it.
  void cancelPendingSeeks();

  // The output of decoded frames by movie time, for a caller that pulls one frame at a time and
  // wants to know exactly which frame it got (the follow engine). It shares the decoded frames
  // with frameSource().
  struct TimedFrame {
    QImage image;
    double displayTime = 0;  // movie seconds at which the frame starts to be shown
  };
  // The movie time that the clock shows at `hostTime` (as currentTimeAt()).
  double itemTimeForHostTime(double hostTime) const { return currentTimeAt(hostTime); }
  // True when the latest decoded frame that starts at or before `itemTime` is not the one that
  // copyFrameForItemTime() handed out last.
  bool hasNewFrameForItemTime(double itemTime) const;
  // That frame with its display time, or none when no decoded frame starts at or before
  // `itemTime` (the decoder is still on its way there). An older frame may come back when the
  // decoder is behind: its display time says so.
  std::optional<TimedFrame> copyFrameForItemTime(double itemTime);

  struct Shared;

 Q_SIGNALS:
  // The clock reached the end of the movie in the direction of play; the player has paused.
  void ended();
  // Decoding stopped on a damaged file; the last frame stays on screen.
  void failed(const QString& message);

 private:
  friend class MovieDecodeLoop;
  friend std::unique_lock<std::mutex> holdPlayerLockForTesting(MoviePlayer& player);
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
  QSize uprightSize_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<VideoFrameSource> source_;
  PeriodicTimeObservers observers_;
  QTimer endTimer_;
  quint64 seekGeneration_ = 0;
  std::function<void(bool)> seekCompletion_;
  bool muted_ = false;
  int soundTracksRead_ = 0;
};

// Takes the lock that the decoding thread holds for its short steps and keeps it while the
// result lives, as a decoding thread put off the processor in such a step would: for tests of
// what the frame source gives a painter meanwhile.
std::unique_lock<std::mutex> holdPlayerLockForTesting(MoviePlayer& player);

}  // namespace glowmark::platform
