/*
 * Adapts the platform movie player to the follow player interface, mostly by forwarding. Its own
 * work is timing and gating: end notices and seek answers are posted to this object's event loop,
 * so they never run inside the call that caused them and are discarded if the object is destroyed
 * first. A switch for the video tracks holds back pictures here without touching the player's
 * clock.
 */
#include "follow/MovieFollowPlayer.h"

#include <cmath>

namespace glowmark {

using platform::MoviePlayer;

MovieFollowPlayer::MovieFollowPlayer(std::unique_ptr<MoviePlayer> player) : player_(std::move(player)) {
  connect(player_.get(), &MoviePlayer::ended, this, [this] {
    // Queued: the handler may replace or drop this very player.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Looked up when the posted call runs, so a handler replaced or cleared after the end
          // was reported is the one that counts.
          if (endHandler_) endHandler_();
        },
        Qt::QueuedConnection);
  });
}

MovieFollowPlayer::~MovieFollowPlayer() = default;

bool MovieFollowPlayer::readyToPlay() const {
  return player_->status() == MoviePlayer::Status::ReadyToPlay;
}

bool MovieFollowPlayer::failed() const {
  return player_->status() == MoviePlayer::Status::Failed;
}

double MovieFollowPlayer::currentTime() const {
  return player_->currentTime();
}

float MovieFollowPlayer::rate() const {
  // The platform player's rate is passed on only while it plays, which gives the 0 that the
  // interface promises for a paused player.
  return player_->isPlaying() ? float(player_->rate()) : 0.0f;
}

FollowPlayer::TimeControlStatus MovieFollowPlayer::timeControlStatus() const {
  switch (player_->timeControlStatus()) {
    case MoviePlayer::TimeControlStatus::Paused:
      return TimeControlStatus::paused;
    case MoviePlayer::TimeControlStatus::WaitingToPlayAtSpecifiedRate:
      return TimeControlStatus::waitingToPlayAtSpecifiedRate;
    case MoviePlayer::TimeControlStatus::Playing:
      return TimeControlStatus::playing;
  }
  // Reached only by a value outside the listed ones, which then reads as paused.
  return TimeControlStatus::paused;
}

std::optional<QString> MovieFollowPlayer::reasonForWaitingToPlay() const {
  const QString reason = player_->reasonForWaitingToPlay();
  // The platform player says "no reason" with an empty string, the interface with an empty
  // optional.
  if (reason.isEmpty()) return std::nullopt;
  return reason;
}

void MovieFollowPlayer::play(float rate) {
  // A rate of 0, NaN or infinity pauses instead of reaching the player's clock. Negative rates
  // such as −1 pass through as reverse play.
  if (!std::isfinite(rate) || rate == 0) {
    player_->pause();
    return;
  }
  // The rate is set before playing starts, so playback does not begin at the previous rate.
  player_->setRate(rate);
  player_->play();
}

void MovieFollowPlayer::pause() {
  player_->pause();
}

void MovieFollowPlayer::setRate(float rate, double itemTime, double hostTime) {
  player_->setRate(double(rate), itemTime, hostTime);
}

void MovieFollowPlayer::seek(double seconds, std::function<void(bool)> completion) {
  // A seek without a completion is still carried out; only its answer is ignored.
  player_->seek(seconds, [this, completion = std::move(completion)](bool finished) {
    if (!completion) return;
    // The movie player may answer a replaced seek inside the call that replaced it.
    QMetaObject::invokeMethod(
        this, [completion, finished] { completion(finished); }, Qt::QueuedConnection);
  });
}

void MovieFollowPlayer::cancelPendingSeeks() {
  // The waiting seeks answer through the wrapper made in seek(), so their completions arrive after
  // this call has returned.
  player_->cancelPendingSeeks();
}

double MovieFollowPlayer::itemTimeForHostTime(double hostTime) const {
  return player_->itemTimeForHostTime(hostTime);
}

bool MovieFollowPlayer::hasNewFrameForItemTime(double itemTime) const {
  // With the tracks off no frame is ever announced as new, in step with copyFrameForItemTime(),
  // which then gives none.
  return videoEnabled_ && player_->hasNewFrameForItemTime(itemTime);
}

std::optional<FollowPlayer::TimedFrame> MovieFollowPlayer::copyFrameForItemTime(double itemTime) {
  if (!videoEnabled_) return std::nullopt;
  auto frame = player_->copyFrameForItemTime(itemTime);
  if (!frame) return std::nullopt;
  // The image is moved out of the local frame, which avoids another reference that could force a
  // copy on a later write.
  return TimedFrame{.image = std::move(frame->image), .displayTime = frame->displayTime};
}

int MovieFollowPlayer::videoTrackCount() const {
  // The platform player opens a movie's one picture stream or fails.
  return player_->frameSize().isEmpty() ? 0 : 1;
}

void MovieFollowPlayer::setEndHandler(std::function<void()> handler) {
  endHandler_ = std::move(handler);
}

}  // namespace glowmark
