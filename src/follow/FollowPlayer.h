#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/layers/Layer.h"

namespace glowmark {

// The player of one follow movie together with the video output that the composition pulls
// decoded frames from: what the deck engines and the fallback loop need of a player. Every
// follow movie is shown muted (audio stays with the DJ software): the player reads no sound at
// all, and its muted flag is the engine's say, which the engines set on every load and keep set,
// so that a check can see it was never forgotten. Times are movie ("item") seconds, host times
// seconds of the monotonic clock.
//
// Main thread only. Seek completions and the end handler run later on the main thread, never
// inside the call that caused them, and never after the player is gone.
class FollowPlayer {
 public:
  enum class TimeControlStatus { paused = 0, waitingToPlayAtSpecifiedRate = 1, playing = 2 };
  struct TimedFrame {
    QImage image;            // upright, premultiplied
    double displayTime = 0;  // movie seconds at which the frame is displayed
  };

  FollowPlayer() : itemToken_(nextItemToken()) {}
  virtual ~FollowPlayer() = default;
  FollowPlayer(const FollowPlayer&) = delete;
  FollowPlayer& operator=(const FollowPlayer&) = delete;

  // The movie item loaded into the player, as a token of its own that no other load ever gets
  // (a player holds one load): the same file loaded again is another item.
  quint64 itemToken() const { return itemToken_; }

  // Players start unmuted.
  virtual bool muted() const { return muted_; }
  virtual void setMuted(bool muted) { muted_ = muted; }
  // Sound tracks of the movie that the player reads at all: none for a follow player.
  virtual int soundTracksRead() const { return 0; }

  // The player and its item can play (its first frame has been decoded).
  virtual bool readyToPlay() const = 0;
  // The player or its item has failed; it stays failed.
  virtual bool failed() const = 0;

  virtual double currentTime() const = 0;
  // 0 while paused.
  virtual float rate() const = 0;
  virtual TimeControlStatus timeControlStatus() const = 0;
  // None unless it waits.
  virtual std::optional<QString> reasonForWaitingToPlay() const = 0;

  // Plays from where it is at `rate`.
  virtual void play(float rate) = 0;
  virtual void pause() = 0;
  // Plays at `rate` so that the movie is at `itemTime` at host time `hostTime`.
  virtual void setRate(float rate, double itemTime, double hostTime) = 0;
  // An exact seek (no tolerance either side); `completion` says whether it finished.
  virtual void seek(double seconds, std::function<void(bool finished)> completion) = 0;
  // Every seek still waiting completes unfinished.
  virtual void cancelPendingSeeks() = 0;

  virtual bool canPlayReverse() const = 0;      // at −1
  virtual bool canPlaySlowReverse() const = 0;  // between −1 and 0
  virtual bool canPlayFastReverse() const = 0;  // below −1

  // The video output.
  virtual double itemTimeForHostTime(double hostTime) const = 0;
  virtual bool hasNewFrameForItemTime(double itemTime) const = 0;
  virtual std::optional<TimedFrame> copyFrameForItemTime(double itemTime) = 0;

  // `handler` runs each time the movie plays to its end in the direction of play.
  virtual void setEndHandler(std::function<void()> handler) = 0;

  // The player's pictures for a player layer (a deck monitor shows the deck's player live);
  // the same object for the player's whole life.
  virtual std::shared_ptr<platform::VideoFrameSource> frameSource() const = 0;

  // The item's video tracks, and their switch: with them off the clock runs on but no new
  // picture is decoded for the video output (a decoder that stops delivering mid-set).
  // A player without tracks of its own reports none.
  virtual int videoTrackCount() const { return 0; }
  virtual void setVideoTracksEnabled(bool) {}

  // The largest picture the video output hands out from now on (empty: the movie's own size),
  // so that frames are decoded and converted once, at the size they are composed at.
  virtual void setMaximumFrameSize(QSize) {}

 private:
  static quint64 nextItemToken() {
    static std::atomic<quint64> last{0};
    return ++last;
  }

  quint64 itemToken_;
  bool muted_ = false;
};

}  // namespace glowmark
