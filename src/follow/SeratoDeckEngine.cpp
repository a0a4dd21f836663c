/*
 * Keeps one deck's movie in step with the sampled deck state. apply stores position, rate and
 * receipt time as the target, then loads the movie, waits for a retry or synchronizes the player.
 * copyFrame takes the picture for the player's time and keeps it only if its display time is close
 * enough to the player's clock. The usability test and the render proofs judge that shared state,
 * and clear and freeze void earlier proofs by changing the generation.
 */
#include "follow/SeratoDeckEngine.h"

#include <QPointer>
#include <cmath>

#include "follow/DeckEngineTolerances.h"
#include "follow/FollowMovieOpening.h"
#include "serato/SeratoSourceReader.h"

namespace glowmark {

using namespace deck_tolerance;

SeratoDeckEngine::SeratoDeckEngine(std::shared_ptr<FollowMovieLoader> loader, Clock clock, QObject* parent)
    : QObject(parent),
      loader_(loader ? std::move(loader) : defaultFollowMovieLoader()),
      clock_(clock ? std::move(clock) : Clock(seratoMonotonicSeconds)) {}

SeratoDeckEngine::~SeratoDeckEngine() = default;

// An unverified origin or missing media unloads everything, while an unqualified rate only freezes
// and drops the picture, so that a loaded player is still there for the next good sample.
void SeratoDeckEngine::apply(const SeratoDeckState& state, const std::optional<QUrl>& media, double receipt,
                             const SeratoFollowCalibration& profile) {
  if (!profile.permitsPosition()) {
    clear();
    status_ = QStringLiteral("File-position origin unverified");
    return;
  }
  const std::optional<double> rate = profile.normalizedRate(state.velocity);
  if (!rate) {
    freeze();
    dropFrame();
    status_ = QStringLiteral("This playback rate is not qualified");
    return;
  }
  if (!media) {
    clear();
    status_ = state.videoPath || state.audioPath
                  ? QStringLiteral("Choose this exact local file or its video folder")
                  : QStringLiteral("No video loaded");
    return;
  }

  desiredPosition_ = state.position;
  desiredRate_ = *rate;
  desiredReceipt_ = receipt;
  reverseStrategy_ = profile.reverseStrategy;

  const bool failed = playerFailed();
  // Zero means that no retry is set. A lasting failure is therefore handled once, and later calls
  // do not keep pushing the retry time back.
  if (failed && nextLoadRetryAt_ == 0) {
    player_->pause();
    dropFrame();
    transportUsable_ = false;
    nextLoadRetryAt_ = clock_() + kRetrySeconds;
    status_ = QStringLiteral("Video decoder failed; bounded retry pending");
  }

  // Different media load at once, even while a retry for the previous movie is pending.
  if (!path_ || *path_ != *media) {
    startLoad(*media);
    return;
  }
  if (player_ && !failed) {
    transportUsable_ = true;
    synchronize(clock_());
    return;
  }
  // A load is already under way, so no second one is started; the transport is not marked usable
  // while a failed player is still in place.
  if (load_) {
    if (failed) return;
    transportUsable_ = true;
    synchronize(clock_());
    return;
  }
  // Reached with no load running and either no player or a failed one. With no retry set the time
  // is 0, so the load starts immediately.
  if (clock_() >= nextLoadRetryAt_) {
    startLoad(*media);
    return;
  }
  if (failed) return;
  transportUsable_ = true;
  synchronize(clock_());
}

void SeratoDeckEngine::clear() {
  generation_ = QUuid::createUuid();
  if (load_) load_->cancel();
  load_.reset();
  nextLoadRetryAt_ = 0;
  if (player_) {
    player_->pause();
    player_->cancelPendingSeeks();
  }
  player_.reset();
  playerShowedFrame_ = false;
  path_.reset();
  frame_ = QImage();
  seeking_ = false;
  awaitingSampledFrame_ = false;
  transportUsable_ = false;
  primedPausedFrame_ = false;
  seekCompletedAt_ = -std::numeric_limits<double>::infinity();
  durationSeconds_.reset();
  frameInterval_.reset();
  // NaN fails the finite test in researchFrameUsable, so no old frame time can pass for a current
  // one.
  frameItemSeconds_ = std::numeric_limits<double>::quiet_NaN();
  frameDecodedAt_ = 0;
  status_ = QStringLiteral("No media");
}

// Unlike clear, this keeps a loaded player, its path and the last picture. The next apply with the
// same media can then go straight to synchronize, and until then the picture does not count as
// usable.
void SeratoDeckEngine::freeze() {
  generation_ = QUuid::createUuid();
  if (load_) load_->cancel();
  load_.reset();
  seeking_ = false;
  awaitingSampledFrame_ = false;
  primedPausedFrame_ = false;
  transportUsable_ = false;
  if (player_) {
    player_->pause();
    player_->cancelPendingSeeks();
  } else {
    // Nothing was loaded yet: the next apply loads the movie again.
    path_.reset();
  }
}

void SeratoDeckEngine::rejectTransport(const QString& text) {
  freeze();
  dropFrame();
  status_ = text;
}

void SeratoDeckEngine::setPictureSize(QSize size) {
  if (size == pictureSize_) return;
  pictureSize_ = size;
  // An empty size is remembered but not passed on, so the player keeps the limit it had.
  if (player_ && !size.isEmpty()) player_->setMaximumFrameSize(size);
}

void SeratoDeckEngine::dropFrame() {
  frame_ = QImage();
}

bool SeratoDeckEngine::playerFailed() const {
  return player_ && player_->failed();
}

// A paused picture stays right for its whole frame interval, so a long interval widens the
// tolerance to itself plus a slack. A short or unknown one gets the fixed tolerance.
double SeratoDeckEngine::pausedTolerance() const {
  return frameInterval_ && *frameInterval_ >= kPausedFrameTolerance ? *frameInterval_ + kTimingSlack
                                                                    : kPausedTolerance;
}

void SeratoDeckEngine::copyFrame() {
  const double t0 = clock_();
  // Called on every way out, so early returns are timed as well.
  const auto finish = [&] {
    lastCopySeconds_ = clock_() - t0;
    maxCopySeconds_ = std::max(maxCopySeconds_, lastCopySeconds_);
  };
  if (!player_ || seeking_ || !transportUsable_) return finish();

  const double itemTime = aimedItemTime(player_->currentTime(), t0);
  // A held picture is kept when the player has nothing newer; without one the player is asked for
  // a copy regardless.
  if (!frame_.isNull() && !player_->hasNewFrameForItemTime(itemTime)) return finish();

  if (auto copied = player_->copyFrameForItemTime(itemTime)) {
    // The clock is read again because copying takes time and the picture must match where the
    // player is now.
    const double p = player_->currentTime();
    const double d = copied->displayTime;
    const double tolerance = desiredRate_ != 0 ? kMovingTolerance : pausedTolerance();
    if (std::isfinite(p) && std::isfinite(d) && std::abs(p - d) <= tolerance) {
      frame_ = std::move(copied->image);
      frameDecodedAt_ = clock_();
      frameItemSeconds_ = d;
      ++decodedFrames_;
      playerShowedFrame_ = true;
    } else {
      // A mistimed copy also discards the picture held before it, so that neither is shown as
      // current.
      frame_ = QImage();
      frameItemSeconds_ = std::numeric_limits<double>::quiet_NaN();
      status_ = QStringLiteral("Waiting for correctly timed video frame");
      return finish();
    }
  }
  // Also reached when the player gave no copy; the picture already held is then judged by its age
  // and position.
  if (researchFrameUsable(clock_()))
    awaitingSampledFrame_ = false;
  else
    status_ = QStringLiteral("Waiting for current video frame");
  finish();
}

double SeratoDeckEngine::pictureChangesPerSecond() const {
  if (!player_ || seeking_ || !transportUsable_ || desiredRate_ == 0 || !frameInterval_ ||
      !(*frameInterval_ > 0))
    return 0;
  // Reverse play counts like forward play: an interval of 0.04 s at rate 1.2 or -1.2 gives 30
  // changes a second.
  return std::abs(desiredRate_) / *frameInterval_;
}

bool SeratoDeckEngine::researchFrameUsable(double now) const {
  const double age = now - desiredReceipt_;
  // Written as a negation so that a NaN age is refused too, along with a receipt later than `now`.
  if (!(age >= 0 && age <= kStaleSeconds)) return false;
  if (!transportUsable_ || seeking_ || frame_.isNull()) return false;
  const double p = player_ ? player_->currentTime() : std::numeric_limits<double>::quiet_NaN();
  if (!std::isfinite(p) || !std::isfinite(frameItemSeconds_)) return false;
  const std::optional<double> target = projectedTarget(now);
  if (!target) return false;
  // The player must be near the target and the picture near the player, since either can lag
  // alone. In motion the picture must also be recently decoded; a paused one may be of any age.
  if (desiredRate_ != 0)
    return std::abs(p - *target) <= kMovingTolerance && std::abs(p - frameItemSeconds_) <= kMovingTolerance &&
           now - frameDecodedAt_ <= kFrameAgeSeconds;
  return std::abs(p - *target) <= kPausedTolerance && std::abs(p - frameItemSeconds_) <= pausedTolerance();
}

std::optional<SeratoDeckEngine::RenderProof> SeratoDeckEngine::captureRenderProof(double now) const {
  if (!researchFrameUsable(now) || !player_ || !path_) return std::nullopt;
  // The proof holds the player weakly, so keeping a proof does not keep a replaced player alive.
  return RenderProof{.player = player_,
                     .path = *path_,
                     .generation = generation_,
                     .seek = seekCount_,
                     .pts = frameItemSeconds_,
                     .rate = desiredRate_,
                     .decodedAt = frameDecodedAt_};
}

bool SeratoDeckEngine::permitsRenderProof(const RenderProof& proof, double now) const {
  if (generation_ != proof.generation) return false;
  const auto proofPlayer = proof.player.lock();
  // player_ is tested first because an expired proof locks to null, and two null players must not
  // count as a match.
  if (!player_ || proofPlayer != player_) return false;
  if (!path_ || *path_ != proof.path) return false;
  if (seekCount_ != proof.seek || desiredRate_ != proof.rate) return false;
  if (!transportUsable_ || seeking_) return false;
  const std::optional<double> target = projectedTarget(now);
  const double p = player_->currentTime();
  if (!target || !std::isfinite(p)) return false;
  // Measured against the proof's own picture time and decode time, so a newer picture copied in
  // the meantime does not void it.
  if (desiredRate_ != 0)
    return std::abs(p - *target) <= kMovingTolerance && std::abs(p - proof.pts) <= kMovingTolerance &&
           now - proof.decodedAt <= kFrameAgeSeconds;
  return std::abs(p - *target) <= kPausedTolerance && std::abs(p - proof.pts) <= pausedTolerance();
}

QString SeratoDeckEngine::researchDiagnostics(double now) const {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double clock = player_ ? player_->currentTime() : nan;
  const int timeControl = player_ ? int(player_->timeControlStatus()) : -1;
  QString waiting = QStringLiteral("none");
  if (player_) {
    if (const auto reason = player_->reasonForWaitingToPlay()) waiting = *reason;
  }
  // An overdue retry and no retry at all both print as 0.
  const double retryIn = nextLoadRetryAt_ - now >= 0 ? nextLoadRetryAt_ - now : 0;
  return QString::asprintf(
      "status=%s clock=%.6f target=%.6f seeking=%s seek-age=%.3f last-seek=%.3f frame-age=%.3f decoded=%d "
      "copy-last=%.3f copy-max=%.3f player-setup=%.3f seeks=%d seek-max=%.3f time-control=%d waiting=%s "
      "anchors=%d frame-item=%.6f nominal-frame-interval=%.6f video-end=%.6f load-attempts=%d retry-in=%.3f",
      qUtf8Printable(status_), clock, lastTarget_, seeking_ ? "true" : "false",
      seeking_ ? now - seekStartedAt_ : 0.0, lastSeekSeconds_,
      frameDecodedAt_ > 0 ? now - frameDecodedAt_ : -1.0, decodedFrames_, lastCopySeconds_, maxCopySeconds_,
      lastPlayerSetupSeconds_, seekCount_, maxSeekSeconds_, timeControl, qUtf8Printable(waiting),
      hostAnchorCount_, frameItemSeconds_, frameInterval_.value_or(-1.0), durationSeconds_.value_or(nan),
      loadAttempts_, retryIn);
}

}  // namespace glowmark
