// Keeping a deck's player in step with the deck.

#include <QPointer>
#include <algorithm>
#include <cmath>

#include "follow/DeckEngineTolerances.h"
#include "follow/SeratoDeckEngine.h"

namespace glowmark {

using namespace deck_tolerance;

namespace {

// Movie times go to the player on the 1/600 s grid.
double onTimescale(double seconds) {
  // Rounds to the nearest step, so 1.001 s becomes 601/600, about 1.00167 s, and a time moves by
  // at most half a step.
  return std::round(seconds * kTimescale) / kTimescale;
}

}  // namespace

std::optional<double> SeratoDeckEngine::projectedTarget(double now) const {
  const double elapsed = now - desiredReceipt_;
  // The test is written as a negation so that an elapsed time that is not a number gives no target
  // either.
  if (!(elapsed >= 0 && elapsed <= kStaleSeconds)) return std::nullopt;
  double target = desiredPosition_ + elapsed * desiredRate_;
  if (!(target >= 0)) target = 0;
  // Stops one grid step before the end, where there is still a picture. With a 10 s movie,
  // position 9.9 s, rate 1 and 0.3 s elapsed, 10.2 s becomes about 9.9983 s. The inner maximum
  // keeps a movie shorter than one step at 0.
  if (durationSeconds_) target = std::min(target, std::max(0.0, *durationSeconds_ - 1 / kTimescale));
  return target;
}

void SeratoDeckEngine::synchronize(double now) {
  if (!player_ || !transportUsable_) return;
  player_->setMuted(true);
  const std::optional<double> target = projectedTarget(now);
  // Without a recent deck state the player would run on unguided, so it is paused. Clearing
  // transportUsable_ makes further calls return at the top until it is set again.
  if (!target) {
    player_->pause();
    transportUsable_ = false;
    status_ = QStringLiteral("Transport stale");
    return;
  }
  lastTarget_ = *target;

  if (desiredRate_ != 0) {
    // The target above is already clamped and cannot tell that the deck has left the movie, so the
    // position is projected again without limits. For a 10 s movie, 9.8 s at rate 1 is 10.1 s
    // after 0.3 s, which is outside. A moving deck at exactly 0 counts as outside too.
    const double unclamped = desiredPosition_ + (now - desiredReceipt_) * desiredRate_;
    if (unclamped <= 0 || (durationSeconds_ && unclamped >= *durationSeconds_)) {
      freeze();
      dropFrame();
      status_ = QStringLiteral("Moving source outside video bounds · programme held");
      return;
    }
  }

  // Kept alive here: a step below may freeze or clear the engine.
  const std::shared_ptr<FollowPlayer> player = player_;
  const double current = player->currentTime();
  // A player time that is not finite counts as infinitely far off, so it exceeds the drift limits
  // below and leads to a correction.
  const double drift =
      std::isfinite(current) ? std::abs(current - *target) : std::numeric_limits<double>::infinity();

  if (desiredRate_ < 0 && reverseStrategy_ == SeratoReverseStrategy::sampledSeeks) {
    player->pause();
    if (seeking_ || !player->readyToPlay()) {
      status_ = QStringLiteral("Waiting for sampled scrub decoder");
      return;
    }
    // The picture of the last sampled seek gets a moment to be taken by copyFrame().
    if (awaitingSampledFrame_ && now - seekCompletedAt_ < kSampledHold) return;
    if (drift > kSampledDrift) {
      // Ahead of the deck in its direction by as long as the last seek took.
      const double lead = lastSeekSeconds_ > 0 ? std::min(lastSeekSeconds_, kSampledLeadLimit) : 0;
      // The rate is negative here, so the lead moves the seek further back: a target of 20 s with
      // a lead of 0.05 s at rate -1 becomes 19.95 s. Both ends are clamped again because the lead
      // can carry it past the start.
      double seekTo = std::max(0.0, *target + lead * desiredRate_);
      if (durationSeconds_) seekTo = std::min(seekTo, std::max(0.0, *durationSeconds_ - 1 / kTimescale));
      beginSeek(player, seekTo, now, true);
    }
    status_ = QStringLiteral("Experimental sampled reverse frames");
    return;
  }

  if (desiredRate_ != 0) {
    // A rate set now would compete with the running seek. When the seek lands, finishSeek() calls
    // this method again.
    if (seeking_) return;
    if (!player->readyToPlay()) {
      status_ = QStringLiteral("Waiting for authorized video decoder");
      return;
    }
    if (desiredRate_ < 0) {
      // The player is asked separately about exactly -1, faster than that and slower than that, so
      // -1.5 needs fast reverse and -0.5 slow reverse.
      const bool capable = desiredRate_ == -1  ? player->canPlayReverse()
                           : desiredRate_ < -1 ? player->canPlayFastReverse()
                                               : player->canPlaySlowReverse();
      if (!capable) {
        freeze();
        dropFrame();
        status_ = QStringLiteral("Authorized video decoder cannot play this qualified reverse rate");
        return;
      }
    }
    // The rate is narrowed as it is for setRate(). A rate such as 1.1 has no exact float, and
    // comparing it as a double could re-anchor the player on each call.
    if (drift > kMovingDrift || player->rate() != float(desiredRate_)) {
      dropFrame();
      frameItemSeconds_ = std::numeric_limits<double>::quiet_NaN();
      player->setRate(float(desiredRate_), onTimescale(*target), clock_());
      ++hostAnchorCount_;
    }
    status_ = desiredRate_ < 0 ? QStringLiteral("Following qualified reverse transport")
                               : QStringLiteral("Following Serato");
    return;
  }

  player->pause();
  // beginSeek() drops the picture and finishSeek() calls back here, so without primedPausedFrame_
  // the still empty picture would start seek after seek.
  if (frame_.isNull() && !primedPausedFrame_ && !seeking_ && player->readyToPlay()) {
    // A paused deck without a picture gets one seek to its position, however near it stands.
    primedPausedFrame_ = true;
    beginSeek(player, *target, now, false);
    return;
  }
  if (!seeking_) {
    if (drift > kPausedDrift) {
      // Marked as primed too, so that the landing of this seek is not followed by a second one for
      // the missing picture.
      primedPausedFrame_ = true;
      beginSeek(player, *target, now, false);
    } else {
      player->pause();
    }
  }
  // The target was clamped to just before the end, so the player rests on the last picture while
  // the deck stands beyond it.
  status_ = durationSeconds_ && desiredPosition_ >= *durationSeconds_
                ? QStringLiteral("Paused beyond video end · holding last valid frame")
                : QStringLiteral("Paused · following Serato");
}

void SeratoDeckEngine::beginSeek(const std::shared_ptr<FollowPlayer>& player, double seconds, double now,
                                 bool sampled) {
  seeking_ = true;
  awaitingSampledFrame_ = false;
  dropFrame();
  seekStartedAt_ = now;
  ++seekCount_;
  // The completion holds neither the engine nor the player alive. It carries the generation of
  // this moment, by which finishSeek() recognises a seek from before a clear() or freeze().
  const QUuid generation = generation_;
  const std::weak_ptr<FollowPlayer> weakPlayer = player;
  const QPointer<SeratoDeckEngine> self(this);
  player->seek(onTimescale(seconds), [self, generation, weakPlayer, sampled](bool finished) {
    if (self) self->finishSeek(generation, weakPlayer, sampled, finished);
  });
}

void SeratoDeckEngine::finishSeek(const QUuid& generation, const std::weak_ptr<FollowPlayer>& weakPlayer,
                                  bool sampled, bool finished) {
  const std::shared_ptr<FollowPlayer> player = weakPlayer.lock();
  // A late completion changes nothing, not even seeking_, which may by now belong to another seek.
  if (generation != generation_ || !player || player != player_) return;
  seeking_ = false;
  seekCompletedAt_ = clock_();
  // Also the lead that the next sampled reverse seek takes, within its limit.
  lastSeekSeconds_ = seekCompletedAt_ - seekStartedAt_;
  maxSeekSeconds_ = std::max(maxSeekSeconds_, lastSeekSeconds_);
  if (!finished) {
    player->pause();
    dropFrame();
    status_ = QStringLiteral("Video seek canceled");
    return;
  }
  // Does not synchronize at once, since that could start the next seek and drop this picture
  // before it is taken. A deck that has changed direction or strategy since the seek began goes on
  // to the ordinary path below.
  if (sampled && desiredRate_ < 0 && reverseStrategy_ == SeratoReverseStrategy::sampledSeeks) {
    player->pause();
    awaitingSampledFrame_ = true;
    return;
  }
  // May freeze the engine or start another seek, which is why the state is checked again before
  // the handler runs.
  synchronize(clock_());
  // Still paused on the frame it was sent to (not frozen, cleared or sent on again meanwhile).
  if (pausedSeekLanded_ && playerShowedFrame_ && desiredRate_ == 0 && generation == generation_ &&
      player == player_ && !seeking_ && transportUsable_)
    pausedSeekLanded_();
}

}  // namespace glowmark
