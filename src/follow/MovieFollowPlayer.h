/*
 * Joins the follow player interface to a platform movie player that it owns, so the engines need
 * not know the platform type. Being a QObject as well gives it the event loop context through
 * which the player's notices are posted and dropped with it. Simple queries forward inline, while
 * calls that need checks or deferral are defined out of line.
 */
#pragma once

#include <QObject>
#include <memory>

#include "follow/FollowPlayer.h"
#include "platform/video/MoviePlayer.h"

namespace glowmark {

// A follow player on the platform's movie player, whose own decoding thread keeps the frames
// of the clock ready.
class MovieFollowPlayer final : public QObject, public FollowPlayer {
 public:
  // Takes sole ownership; the player must not be null, since it is used at once and without a
  // check from then on.
  explicit MovieFollowPlayer(std::unique_ptr<platform::MoviePlayer> player);
  ~MovieFollowPlayer() override;

  bool readyToPlay() const override;
  bool failed() const override;
  double currentTime() const override;
  float rate() const override;
  TimeControlStatus timeControlStatus() const override;
  std::optional<QString> reasonForWaitingToPlay() const override;
  void play(float rate) override;
  void pause() override;
  void setRate(float rate, double itemTime, double hostTime) override;
  void seek(double seconds, std::function<void(bool finished)> completion) override;
  void cancelPendingSeeks() override;
  bool canPlayReverse() const override { return player_->canPlayReverse(); }
  bool canPlaySlowReverse() const override { return player_->canPlaySlowReverse(); }
  bool canPlayFastReverse() const override { return player_->canPlayFastReverse(); }
  double itemTimeForHostTime(double hostTime) const override;
  bool hasNewFrameForItemTime(double itemTime) const override;
  std::optional<TimedFrame> copyFrameForItemTime(double itemTime) override;
  void setEndHandler(std::function<void()> handler) override;
  // Comes straight from the platform player and does not consult the video track switch, which
  // governs only the pulled frames.
  std::shared_ptr<platform::VideoFrameSource> frameSource() const override { return player_->frameSource(); }

  // The flag lives in the platform player, so the copy kept by the base class is neither read nor
  // written through these overrides.
  bool muted() const override { return player_->isMuted(); }
  void setMuted(bool muted) override { player_->setMuted(muted); }
  int soundTracksRead() const override { return player_->soundTracksRead(); }

  int videoTrackCount() const override;
  // Only the flag changes: playback, seeks and the end notice go on, and switching back on lets
  // frames be pulled again at the current time.
  void setVideoTracksEnabled(bool enabled) override { videoEnabled_ = enabled; }
  void setMaximumFrameSize(QSize size) override { player_->setMaximumFrameSize(size); }

  // The reference is valid only as long as this object, which keeps ownership.
  platform::MoviePlayer& moviePlayer() { return *player_; }

 private:
  std::unique_ptr<platform::MoviePlayer> player_;
  // May be empty; the end of the movie then passes without a call.
  std::function<void()> endHandler_;
  bool videoEnabled_ = true;
};

}  // namespace glowmark
