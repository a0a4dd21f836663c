// Loading a deck's movie: inspected off the main thread, then a muted player for it.

#include <QPointer>
#include <cmath>

#include "follow/DeckEngineTolerances.h"
#include "follow/SeratoDeckEngine.h"
#include "scene/RizirazavError.h"

namespace glowmark {

using namespace deck_tolerance;

void SeratoDeckEngine::startLoad(const QUrl& media) {
  // clear() keeps the transport that apply() has just recorded.
  clear();
  path_ = media;
  ++loadAttempts_;
  transportUsable_ = true;
  status_ = QStringLiteral("Preparing authorized video");
  const QUuid generation = generation_;
  const QPointer<SeratoDeckEngine> self(this);
  load_ = loader_->load(media, [self, generation, media](FollowLoadResult result) {
    if (self) self->finishLoad(generation, media, std::move(result));
  });
}

void SeratoDeckEngine::finishLoad(const QUuid& generation, const QUrl& media, FollowLoadResult result) {
  if (generation != generation_) return;
  if (const auto* failure = std::get_if<FollowLoadFailure>(&result)) {
    failLoad(generation, *failure);
    return;
  }
  // Another movie, a clear or a freeze since: the prepared movie is released unused.
  if (!path_ || *path_ != media) return;
  auto& prepared = std::get<std::unique_ptr<FollowPreparedMovie>>(result);
  const FollowMovieFacts facts = prepared->facts();

  // The playable end: the video track's, unless the movie as a whole ends sooner.
  double end = facts.trackEnd;
  if (std::isfinite(facts.duration) && facts.duration > 0) end = std::min(facts.duration, end);

  const double t0 = clock_();
  std::shared_ptr<FollowPlayer> player;
  try {
    player = prepared->makePlayer();
  } catch (const RizirazavError& error) {
    failLoad(generation, FollowLoadFailure{.domain = QString::fromUtf8(kGeneralErrorDomain),
                                           .code = 0,
                                           .message = error.errorDescription()});
    return;
  }
  player->setMuted(true);
  if (!pictureSize_.isEmpty()) player->setMaximumFrameSize(pictureSize_);
  player_ = std::move(player);
  playerShowedFrame_ = false;
  orientation_ = facts.rotation;
  durationSeconds_ = end > 0 && std::isfinite(end) ? std::optional<double>(end) : std::nullopt;
  status_ = QStringLiteral("Following observed transport");
  lastPlayerSetupSeconds_ = clock_() - t0;
  frameInterval_ = facts.nominalFrameRate > 0 && std::isfinite(facts.nominalFrameRate)
                       ? std::optional<double>(1.0 / facts.nominalFrameRate)
                       : std::nullopt;
  load_.reset();
  nextLoadRetryAt_ = 0;
  synchronize(clock_());
}

void SeratoDeckEngine::failLoad(const QUuid& generation, const FollowLoadFailure& failure) {
  if (generation != generation_) return;
  // The reason in words (never a path): a domain and a number tell the operator nothing.
  status_ = QStringLiteral("Video unavailable (%1); retry pending").arg(failure.message);
  dropFrame();
  load_.reset();
  nextLoadRetryAt_ = clock_() + kRetrySeconds;
}

}  // namespace glowmark
