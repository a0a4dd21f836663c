/*
 * Plays one muted movie in a loop and keeps its latest picture with the time it was copied.
 * configure() starts a load, finishLoad() makes and starts the player, and each end of the movie
 * leads through playedToEnd() and restart() to finishRestart(), which plays again. stop() renews
 * the token, and callbacks carrying an older one do nothing. copyFrame() must be called regularly,
 * because it refreshes the picture and retries a failed restart. A render proof records which
 * player, pass and picture were current, so that it can be checked again later.
 */
#include "follow/FallbackLoopEngine.h"

#include <QPointer>
#include <cmath>

#include "follow/FollowMovieOpening.h"
#include "scene/RizirazavError.h"
#include "serato/SeratoSourceReader.h"

namespace glowmark {

namespace {

constexpr double kUsableSeconds = 0.5;
constexpr double kProofSeconds = 0.15;

const QString& playingStatus() {
  static const QString text = QStringLiteral("Independent fallback loop · muted");
  return text;
}

const QString& unavailableStatus() {
  static const QString text = QStringLiteral("Fallback video unavailable");
  return text;
}

}  // namespace

FallbackLoopEngine::FallbackLoopEngine(std::shared_ptr<FollowMovieLoader> loader, Clock clock,
                                       QObject* parent)
    : QObject(parent),
      loader_(loader ? std::move(loader) : defaultFollowMovieLoader()),
      clock_(clock ? std::move(clock) : Clock(seratoMonotonicSeconds)) {}

FallbackLoopEngine::~FallbackLoopEngine() = default;

void FallbackLoopEngine::configure(const std::optional<QUrl>& url) {
  // Asking for the same movie again leaves a running loop undisturbed, and does not retry a failed
  // one.
  if (url == url_) return;
  stop();
  if (!url) return;
  url_ = url;
  status_ = QStringLiteral("Preparing fallback loop");
  // Taken after stop(), which has just renewed the token, so this load's result is told apart from
  // those of earlier loads.
  const QUuid token = token_;
  const QPointer<FallbackLoopEngine> self(this);
  task_ = loader_->load(*url, [self, token](FollowLoadResult result) {
    if (self) self->finishLoad(token, std::move(result));
  });
}

void FallbackLoopEngine::finishLoad(const QUuid& token, FollowLoadResult result) {
  if (token != token_) return;
  task_.reset();
  auto* prepared = std::get_if<std::unique_ptr<FollowPreparedMovie>>(&result);
  if (!prepared) {
    // No retry: the loop stays failed until it is given another movie or none.
    status_ = unavailableStatus();
    return;
  }
  std::shared_ptr<FollowPlayer> player;
  try {
    player = (*prepared)->makePlayer();
  } catch (const RizirazavError&) {
    status_ = unavailableStatus();
    return;
  }
  player->setMuted(true);
  player_ = player;
  orientation_ = (*prepared)->facts().rotation;
  // The handler is given to the player itself, so a strong pointer in it could keep the player
  // alive forever.
  const std::weak_ptr<FollowPlayer> weakPlayer = player;
  const QPointer<FallbackLoopEngine> self(this);
  player->setEndHandler([self, token, weakPlayer] {
    if (self) self->playedToEnd(token, weakPlayer);
  });
  player->play(1.0f);
  status_ = playingStatus();
}

void FallbackLoopEngine::playedToEnd(const QUuid& token, const std::weak_ptr<FollowPlayer>& weakPlayer) {
  const auto player = weakPlayer.lock();
  if (token != token_ || !player) return;
  // Counted before the seek, so proofs from the finished pass stop matching at once.
  ++loops_;
  restart(player);
}

void FallbackLoopEngine::restart(const std::shared_ptr<FollowPlayer>& player) {
  // Keeps copyFrame() from starting a second seek while this one is pending.
  restartInFlight_ = true;
  const QUuid token = token_;
  const std::weak_ptr<FollowPlayer> weakPlayer = player;
  const QPointer<FallbackLoopEngine> self(this);
  player->seek(0, [self, token, weakPlayer](bool finished) {
    if (self) self->finishRestart(token, weakPlayer, finished);
  });
}

void FallbackLoopEngine::finishRestart(const QUuid& token, const std::weak_ptr<FollowPlayer>& weakPlayer,
                                       bool finished) {
  const auto player = weakPlayer.lock();
  if (token != token_ || !player || player != player_) return;
  restartInFlight_ = false;
  if (!finished) {
    // The loop stands paused at its end: it must not be reported as playing. copyFrame() tries
    // the restart again at the next frame.
    restartFailed_ = true;
    status_ = unavailableStatus();
    return;
  }
  restartFailed_ = false;
  player->setMuted(true);
  player->play(1.0f);
  status_ = playingStatus();
}

void FallbackLoopEngine::stop() {
  // Renewed first, so a callback that arrives during or after the steps below is already out of
  // date.
  token_ = QUuid::createUuid();
  if (task_) task_->cancel();
  task_.reset();
  if (player_) {
    player_->setEndHandler(nullptr);
    player_->pause();
  }
  player_.reset();
  frame_ = QImage();
  url_.reset();
  // framePTS_ keeps its old value, but the null frame_ makes usable() false, so no proof is made
  // from it.
  frameAt_ = 0;
  ++serial_;
  restartInFlight_ = false;
  restartFailed_ = false;
  status_ = QStringLiteral("No fallback loop");
}

void FallbackLoopEngine::copyFrame() {
  if (!player_) return;
  player_->setMuted(true);
  if (restartFailed_ && !restartInFlight_) restart(player_);
  const double itemTime = player_->itemTimeForHostTime(clock_());
  // Until there is a first picture, a copy is tried every time. Later, the old picture stays when
  // nothing new is ready, and ages until usable() turns false.
  if (!frame_.isNull() && !player_->hasNewFrameForItemTime(itemTime)) return;
  if (auto copied = player_->copyFrameForItemTime(itemTime)) {
    frame_ = std::move(copied->image);
    // Two times are kept: the clock's, for the picture's age, and the movie's own, for comparison
    // with the player's position.
    frameAt_ = clock_();
    framePTS_ = copied->displayTime;
    ++serial_;
  }
}

bool FallbackLoopEngine::usable() const {
  return !frame_.isNull() && clock_() - frameAt_ < kUsableSeconds;
}

std::optional<FallbackLoopEngine::RenderProof> FallbackLoopEngine::captureRenderProof() const {
  if (!usable() || !player_ || !url_ || !std::isfinite(framePTS_)) return std::nullopt;
  return RenderProof{
      .player = player_, .url = *url_, .token = token_, .loops = loops_, .pts = framePTS_, .at = frameAt_};
}

// The identity checks come first, since times from another movie or pass could match by chance.
// With a proof at 10.00 s for movie time 2.00, a check at 10.10 with the player at 2.12 passes;
// one at 10.20 fails on age. The current picture must still be usable too.
bool FallbackLoopEngine::permitsRenderProof(const RenderProof& proof, double now) const {
  const auto proofPlayer = proof.player.lock();
  if (!player_ || proofPlayer != player_) return false;
  if (!url_ || *url_ != proof.url) return false;
  if (token_ != proof.token || loops_ != proof.loops) return false;
  if (!usable()) return false;
  if (now - proof.at > kProofSeconds) return false;
  return std::abs(player_->currentTime() - proof.pts) <= kProofSeconds;
}

}  // namespace glowmark
