// The programme picture: the two decks' current pictures (or the fallback loop's for an
// audio-only deck), fitted to 1280×720 and mixed by the crossfader, the channel levels and the
// transition, rendered off the main thread by the latest-wins compositor and published only
// while the proof of what it was made from still holds; the stills of the privately previewed
// deck and of fallback decks; and the gate that says whether the audience may see it.
//
// Each picture is drawn once and reaches the audience canvas at the size that canvas paints it,
// opaque, so that the canvas only copies it to the screen: deck pictures as large as that are
// mixed at its size, smaller ones are mixed at the programme's size and the mix is scaled once,
// off the main thread.

#include <QCoreApplication>
#include <QPointer>

#include "follow/ProgrammeFitting.h"
#include "follow/SeratoFollowController.h"
#include "follow/SeratoFollowRules.h"
#include "output/OutputView.h"
#include "platform/layers/MediaClock.h"
#include "scene/DeckTransitionRenderer.h"

namespace glowmark {

namespace {

// Age limits in seconds: for the fallback loop's frame, for the receipt of the last snapshot, and
// for a composition whose key is no longer the desired one.
constexpr double kFrameAge = 0.5;
constexpr double kReceiptAge = 0.5;
constexpr double kProofAge = 0.15;
QString proofMedia(const SeratoDeckState& deck) {
  return follow_rules::mediaPath(deck).value_or(QString());
}

// The size to mix at for an audience picture of `presentation` (empty: none).
template <class Inputs>
QSize mixSize(QSize presentation, const Inputs& inputs) {
  if (presentation.isEmpty()) return kFollowProgrammeSize;
  bool any = false;
  for (const auto& input : inputs) {
    if (input.image.isNull()) continue;
    any = true;
    // One picture smaller in both directions brings the whole mix down to programme size, whether
    // or not its deck contributes. For a 1920×1080 presentation a 1280×720 input does so, while a
    // 1920×800 input does not, because its width is not smaller.
    if (input.image.width() < presentation.width() && input.image.height() < presentation.height())
      return kFollowProgrammeSize;
  }
  return any ? presentation : kFollowProgrammeSize;
}

}  // namespace

bool SeratoFollowController::fallbackFrameCurrent(double now) const {
  return !fallback_->frame().isNull() && now - fallback_->frameAt() < kFrameAge;
}

SeratoFollowController::DeckInput SeratoFollowController::deckInput(int index, double now) const {
  const SeratoDeckState* state = snapshotDeck(index);
  // A deck that the snapshot does not hold is read from its engine, like one that plays its own
  // movie.
  if (state && follow_rules::usesFallback(*state))
    return DeckInput{.image = fallback_->frame(),
                     .serial = fallback_->serial(),
                     .usable = fallbackFrameCurrent(now),
                     .usesFallback = true};
  const SeratoDeckEngine& deck = *decks_[std::size_t(index)];
  return DeckInput{.image = deck.frame(),
                   .serial = deck.decodedFrames(),
                   .usable = deck.researchFrameUsable(now),
                   .usesFallback = false};
}

// Collects the newest deck and fallback frames, refreshes the stills, then takes one of three
// ways: leave the programme picture alone while the gate is closed, queue the mix on the
// compositor, or draw it here at once. The stills come before the gate, so previews keep moving
// while the programme is held.
void SeratoFollowController::render(const SeratoMixState& mix,
                                    const std::optional<ResolvedMedia>& resolvedMedia) {
  const double t0 = now();
  const double lead = presentationLead();
  const QSize pictureSize = deckPictureSize();
  for (auto& deck : decks_) {
    deck->setPictureSize(pictureSize);
    deck->setPresentationLead(lead);
    deck->copyFrame();
  }
  fallback_->copyFrame();
  // This moment travels with the picture as pickedAt until noteHandOver() reports it, so the
  // measured latency includes the wait for the compositor.
  const double inputsAt = now();
  const std::array<DeckInput, 2> inputs{deckInput(0, inputsAt), deckInput(1, inputsAt)};
  const double t1 = now();
  updateStills(inputs);

  // Runs on each way out, so the timings also cover passes that compose nothing. With the
  // compositor they hold the main thread's share; the drawing time arrives separately in
  // finishComposition().
  const auto finish = [this, t0] {
    researchTimings_.lastRenderSeconds = now() - t0;
    researchTimings_.maxRenderSeconds =
        std::max(researchTimings_.maxRenderSeconds, researchTimings_.lastRenderSeconds);
  };

  // The programme gate; while it is closed programme views keep the picture they have.
  const bool open = lastSnapshot_ && contributingDecks(mix) && !requiredDeckStalled() && mixAdmitted(mix) &&
                    programmeFramesUsable(t1);
  // The code below dereferences the three mixer values without a check, so it relies on the gate
  // having refused a mix that lacks one.
  if (!open) {
    setFrameReady(false);
    updateDeckAndPreviewViews(resolvedMedia);
    return finish();
  }

  // The mix.
  const double c = *mix.crossfader, l = *mix.leftLevel, r = *mix.rightLevel;
  const DeckTransitionRenderer::MixPosition position = DeckTransitionRenderer::mixPosition(c, l, r);
  // Without a progress the last effect stays in force, which also keeps the key below unchanged
  // from one pass to the next.
  const DeckTransitionEffect effect =
      position.progress ? transitionCycle_.effect(*position.progress) : activeTransition_;
  publish(activeTransition_, effect);
  const QSize presentation = presentationSize();
  const QSize mixed = mixSize(presentation, inputs);
  // Empty means that no separate scaling step follows. With a 1920×1080 canvas and 1280×720 decks
  // the mix is made at 1280×720 and presentAt is 1920×1080; with 1920×1080 decks the mix already
  // has the canvas size and presentAt is empty.
  const QSize presentAt = mixed == presentation ? QSize() : presentation;
  const QRect bounds(QPoint(0, 0), mixed);
  // The sizes belong to the key: a canvas that changes size gets its picture drawn anew.
  const std::vector<double> key{double(inputs[0].serial),
                                double(inputs[1].serial),
                                inputs[0].usesFallback ? 1.0 : 0.0,
                                inputs[1].usesFallback ? 1.0 : 0.0,
                                c,
                                l,
                                r,
                                double(ordinal(effect)),
                                double(mixed.width()),
                                double(mixed.height()),
                                double(presentAt.width()),
                                double(presentAt.height())};
  // The recipe holds the two pictures by value: it may be drawn on any thread.
  LatestVideoCompositor::Picture picture = [left = inputs[0].image, right = inputs[1].image, c, l, r, effect,
                                            drawing = drawing_](const QRect& area) {
    return composedProgramme(left, right, c, l, r, effect, area.size(), drawing->pictures);
  };

  if (asynchronousComposition_) {
    // Has to be set before the proof is checked, because permitsCompositionProof() compares
    // against it. A published picture with another key then passes just while its proof is at most
    // 0.15 s old.
    desiredCompositionKey_ = key;
    const bool valid =
        publishedCompositionProof_ && permitsCompositionProof(*publishedCompositionProof_, now());
    setFrameReady(valid);
    // Needs a valid proof as well as an equal key, so an unchanged picture is composed again once
    // its proof has lapsed.
    const bool current =
        !frame_.isNull() && lastProgrammeRenderKey_ && valid && *lastProgrammeRenderKey_ == key;
    // The same key is not queued twice while its result is pending; a different key goes out at
    // once and takes over submittedComposition_.
    const bool inFlight = submittedComposition_ && submittedComposition_->key == key;
    if (!current && !inFlight) {
      // Without a proof nothing is queued, and the next pass tries again.
      if (const std::optional<CompositionProof> proof = captureCompositionProof(now(), key))
        enqueueComposition(std::move(picture), bounds, presentAt, key, *proof, inputsAt);
    }
    updateDeckAndPreviewViews(resolvedMedia);
    return finish();
  }

  // The direct way records no proof. An equal key reuses frame_, and a failed drawing leaves the
  // old key in place, so the next pass draws again.
  if (frame_.isNull() || lastProgrammeRenderKey_ != key) {
    const QImage bitmap = LatestVideoCompositor::renderPicture(picture, bounds);
    if (bitmap.isNull()) {
      setFrameReady(false);
      return finish();
    }
    frame_ = bitmap;
    presented_ = presentAt.isEmpty() ? QImage() : drawing_->present(frame_, presentAt);
    lastProgrammeRenderKey_ = key;
    ++publishedCompositions_;
  }
  setFrameReady(true);
  for (OutputView* view : views_.views())
    if (!views_.isSuspended(view)) updateViewFrame(view, resolvedMedia);
  noteHandOver(inputsAt);
  finish();
}

void SeratoFollowController::updateStills(const std::array<DeckInput, 2>& inputs) {
  // The privately previewed deck, for views registered without a feed.
  const bool preview = privatePreviewDeck_ == 0 || privatePreviewDeck_ == 1;
  const DeckInput* previewed = preview ? &inputs[std::size_t(privatePreviewDeck_)] : nullptr;
  if (previewed && previewed->usable && !previewed->image.isNull()) {
    // Deck engines and the fallback loop count their serials separately, so equal numbers mean the
    // same picture only when the source is the same too. The composition key carries the fallback
    // flags for the same reason.
    const bool same = !privateFrame_.isNull() && lastPrivateFrameSerial_ == previewed->serial &&
                      lastPrivateUsesFallback_ == previewed->usesFallback;
    if (!same) {
      privateFrame_ = fittedFollowPicture(previewed->image, kFollowProgrammeSize);
      lastPrivateFrameSerial_ = previewed->serial;
      lastPrivateUsesFallback_ = previewed->usesFallback;
    }
  } else {
    // An unusable input clears the still, so the preview goes empty instead of holding an old
    // picture.
    privateFrame_ = QImage();
  }

  // Stills of fallback decks for the deck monitors; two decks on the one loop share one still.
  for (std::size_t p = 0; p < 2; ++p) {
    const DeckInput& input = inputs[p];
    bool monitored = false;
    for (OutputView* view : views_.views())
      if (views_.isDeckView(view) && views_.feed(view) == int(p)) monitored = true;
    // Clearing the flag as well as the still keeps the other deck from borrowing from this one.
    if (!monitored || !input.usable || !input.usesFallback || input.image.isNull()) {
      deckFrames_[p] = QImage();
      lastDeckUsesFallback_[p] = false;
      continue;
    }
    const std::size_t q = 1 - p;
    // Deck 0 compares with what deck 1 held after the previous pass, deck 1 with what deck 0 got
    // just now. When the loop moves from serial 7 to 8, deck 0 finds 7 at its neighbour and draws;
    // deck 1 then finds 8 and shares that still.
    if (lastDeckUsesFallback_[q] && lastDeckFrameSerial_[q] == input.serial && !deckFrames_[q].isNull()) {
      deckFrames_[p] = deckFrames_[q];
    } else if (deckFrames_[p].isNull() || lastDeckFrameSerial_[p] != input.serial ||
               !lastDeckUsesFallback_[p]) {
      deckFrames_[p] = fittedFollowPicture(input.image, kFollowDeckStillSize);
    }
    lastDeckFrameSerial_[p] = input.serial;
    lastDeckUsesFallback_[p] = true;
  }
}

void SeratoFollowController::setFrameReady(bool ready) {
  publish(frameReady_, ready);
}

void SeratoFollowController::updateDeckAndPreviewViews(const std::optional<ResolvedMedia>& resolvedMedia) {
  for (OutputView* view : views_.views())
    if (!views_.isSuspended(view) && !views_.isAudience(view) && previewDeckOf(view) >= 0)
      updateViewFrame(view, resolvedMedia);
}

void SeratoFollowController::enqueueComposition(LatestVideoCompositor::Picture picture, const QRect& bounds,
                                                QSize presentAt, const std::vector<double>& key,
                                                const CompositionProof& proof, double pickedAt) {
  // A fresh id for each submission lets finishComposition() tell a late result from the pending
  // one, even when both have the same key.
  const QUuid id = QUuid::createUuid();
  submittedComposition_ = SubmittedComposition{id, key};
  // Runs on the compositor's queue, which also scales the picture for the audience canvas; the
  // result crosses to the main thread, where it is dropped when the controller has gone meanwhile.
  const std::weak_ptr<int> life = life_;
  compositor_->submit(std::move(picture), bounds,
                      [life, controller = this, id, proof, key, presentAt, drawing = drawing_, pickedAt](
                          QImage bitmap, double seconds) {
                        QCoreApplication* application = QCoreApplication::instance();
                        // Here the check merely saves needless scaling. The controller is a bare
                        // pointer and is not touched on this queue.
                        if (!application || life.expired()) return;
                        QImage presented;
                        if (!presentAt.isEmpty() && !bitmap.isNull()) {
                          const double started = platform::currentMediaTime();
                          presented = drawing->present(bitmap, presentAt);
                          // The scaling counts towards the reported seconds, which
                          // finishComposition() stores as the worker's time.
                          seconds += platform::currentMediaTime() - started;
                        }
                        // The application serves as the context object because the controller may
                        // be gone by the time the worker posts.
                        QMetaObject::invokeMethod(
                            application,
                            [life, controller, id, proof, key, bitmap = std::move(bitmap),
                             presented = std::move(presented), seconds, pickedAt] {
                              // Has to be repeated here, as the controller may have gone while the
                              // call was queued. Check and use both run on the main thread, so a
                              // controller destroyed on that thread cannot vanish between them.
                              if (life.expired()) return;
                              controller->finishComposition(id, proof, key, bitmap, presented, seconds,
                                                            pickedAt);
                            },
                            Qt::QueuedConnection);
                      });
}

// Main-thread end of a queued composition. The proof was captured at submission and is tested
// again against the present state, since a deck, the mix or the connection may have changed during
// the drawing. A refused result leaves the published picture, its key and its proof as they were.
void SeratoFollowController::finishComposition(const QUuid& id, const CompositionProof& proof,
                                               const std::vector<double>& key, QImage bitmap,
                                               QImage presented, double renderSeconds, double pickedAt) {
  // A late result must not clear the entry of a newer submission, or render() would take that one
  // for not in flight and queue it again.
  if (submittedComposition_ && submittedComposition_->id == id) submittedComposition_.reset();
  lastWorkerSeconds_ = renderSeconds;
  if (bitmap.isNull() || !permitsCompositionProof(proof, now())) {
    ++rejectedCompositions_;
    return;
  }
  frame_ = std::move(bitmap);
  presented_ = std::move(presented);
  lastProgrammeRenderKey_ = key;
  // Picture, key and proof change together, because render() and image() judge frame_ by the other
  // two. The proof must be in place before the views are served: image() hands out an empty
  // picture when the published proof does not hold.
  publishedCompositionProof_ = proof;
  ++publishedCompositions_;
  setFrameReady(true);
  publishToProgrammeViews();
  noteHandOver(pickedAt);
}

QSize SeratoFollowController::presentationSize() const {
  // Stays a default QSize, which counts as empty, when no visible audience view needs more than
  // the programme size; mixSize() and deckPictureSize() then fall back to that size.
  QSize largest;
  for (OutputView* view : views_.audienceViews()) {
    if (views_.isSuspended(view) || !view->isVisible()) continue;
    const QSize painted = view->programmePixelSize().boundedTo(kFollowLargestPicture);
    // Both directions must exceed the programme: 1920×1080 qualifies, 1920×720 does not. Among
    // several canvases the widest wins, whatever its height.
    if (painted.width() > kFollowProgrammeSize.width() && painted.height() > kFollowProgrammeSize.height() &&
        painted.width() > largest.width())
      largest = painted;
  }
  return largest;
}

QSize SeratoFollowController::deckPictureSize() const {
  const QSize presentation = presentationSize();
  return presentation.isEmpty() ? kFollowProgrammeSize : presentation;
}

void SeratoFollowController::composeAgain() {
  // Only where an accepted snapshot would be composed too; render()'s own gates decide the rest.
  if (!lastSnapshot_ || (!connected_ && !offlineFixture_)) return;
  const std::optional<SeratoFollowCalibration> inForce = calibration();
  if (!inForce || !inForce->permitsPosition()) return;
  render(lastSnapshot_->mix, lastResolvedMedia_);
}

void SeratoFollowController::composeBetweenTicks(double tickAt, bool accepted) {
  // Advanced before the gate, so that a tick whose snapshot was refused also cancels the
  // composition still pending from the tick before.
  const int token = ++betweenTicksToken_;
  // The research runs count their compositions per snapshot and keep that cadence.
  if (!accepted || !automaticFollowing_ || !picturesOutpaceTicks()) return;
  const double receipt = receipt_;
  const QPointer<SeratoFollowController> self(this);
  // The wait is counted from tickAt, so time already spent in this tick is taken off: 4 ms of work
  // shortens it by 4 ms.
  betweenTicks_(tickAt + kTickSeconds / 2 - now(), [self, token, receipt] {
    // A later tick, a snapshot accepted meanwhile or a stopped connection composes for itself.
    if (!self || token != self->betweenTicksToken_ || self->receipt_ != receipt) return;
    self->composeAgain();
  });
}

// True when a contributing deck's own movie changes its picture more often than ticks arrive, so
// that one composition per tick would skip pictures. A deck on the fallback loop does not count.
bool SeratoFollowController::picturesOutpaceTicks() const {
  if (!lastSnapshot_) return false;
  const std::optional<std::set<int>> needed = contributingDecks(lastSnapshot_->mix);
  if (!needed) return false;
  for (const SeratoDeckState& deck : lastSnapshot_->decks)
    if (needed->contains(deck.index) && follow_rules::playsOwnMovie(deck) &&
        decks_[std::size_t(deck.index)]->pictureChangesPerSecond() > 1 / kTickSeconds)
      return true;
  return false;
}

// Reads the picture's key back from each view, so it must run after the views have received their
// new picture. The pair of times is completed when audiencePainted() reports the same view.
void SeratoFollowController::noteHandOver(double pickedAt) {
  const double handedAt = now();
  for (OutputView* view : views_.audienceViews())
    if (!views_.isSuspended(view))
      presentationLatency_.handedOver(view, view->backdropImage().cacheKey(), pickedAt, handedAt);
}

void SeratoFollowController::audiencePainted() {
  // sender() is set only while a signal is being delivered; a direct call finds no view and
  // records nothing.
  const auto* view = qobject_cast<const OutputView*>(sender());
  if (view && views_.isAudience(view)) presentationLatency_.painted(view, now());
}

// Closes the loop of the latency measurement: painted pictures yield a pick-to-paint time, and the
// next render() passes it to the decks, with half a tick added, before it copies their frames. It
// is 0 until a measurement exists.
double SeratoFollowController::presentationLead() const {
  const std::optional<double> paint = presentationLatency_.pickToPaint();
  return paint ? *paint + kTickSeconds / 2 : 0;
}

void SeratoFollowController::publishToProgrammeViews() {
  for (OutputView* view : views_.views()) {
    if (views_.isSuspended(view)) continue;
    const int feed = views_.feed(view).value_or(SeratoViewRegistry::kNoFeed);
    // Views with a deck feed are left out unless they are audience views;
    // updateDeckAndPreviewViews() serves those. A view without a feed may still get the private
    // preview, as image() decides.
    if (feed < 0 || views_.isAudience(view)) view->setFollowFrame(image(view));
  }
}

// Records what a composition is about to be made from, for permitsCompositionProof() to compare
// later. It is all or nothing: one needed engine, or a needed fallback loop, that cannot vouch for
// its frame leaves no proof.
std::optional<SeratoFollowController::CompositionProof> SeratoFollowController::captureCompositionProof(
    double now, const std::vector<double>& key) const {
  if (!lastSnapshot_) return std::nullopt;
  const std::optional<std::set<int>> needed = contributingDecks(lastSnapshot_->mix);
  if (!needed) return std::nullopt;
  CompositionProof proof{
      .generation = compositionGeneration_, .needed = *needed, .key = key, .capturedAt = now};
  // Both decks may be on the one loop, so its proof is taken once, after the decks.
  bool fallbackNeeded = false;
  for (const SeratoDeckState& deck : lastSnapshot_->decks) {
    if (!needed->contains(deck.index)) continue;
    proof.media[deck.index] = proofMedia(deck);
    if (follow_rules::playsOwnMovie(deck)) {
      const std::optional<SeratoDeckEngine::RenderProof> engine =
          decks_[std::size_t(deck.index)]->captureRenderProof(now);
      if (!engine) return std::nullopt;
      proof.decks[deck.index] = *engine;
    } else if (follow_rules::usesFallback(deck)) {
      fallbackNeeded = true;
    }
  }
  if (fallbackNeeded) {
    proof.fallback = fallback_->captureRenderProof();
    if (!proof.fallback) return std::nullopt;
  }
  return proof;
}

// Holds while the state that the picture was made from still stands. It is asked when a result
// arrives, on each asynchronous render, and again whenever a picture is handed out, so a proof
// accepted once can still lapse.
bool SeratoFollowController::permitsCompositionProof(const CompositionProof& proof, double now) const {
  if (proof.generation != compositionGeneration_) return false;
  if (!offlineFixture_ && !connected_) return false;
  if (!lastSnapshot_ || !mixAdmitted(lastSnapshot_->mix)) return false;
  // A receipt time later than `now` is refused as well, instead of passing as very fresh.
  if (now - receipt_ < 0 || now - receipt_ > kReceiptAge) return false;
  if (contributingDecks(lastSnapshot_->mix) != proof.needed) return false;
  if (requiredDeckStalled()) return false;
  if (!programmeFramesUsable(now)) return false;
  const bool keyCurrent = desiredCompositionKey_ && *desiredCompositionKey_ == proof.key;
  // A result for an outdated key is still accepted for a short while, so a crossfader in motion
  // shows pictures on the way: one captured 0.1 s ago passes, one captured 0.2 s ago does not.
  if (!keyCurrent && now - proof.capturedAt > kProofAge) return false;
  for (const SeratoDeckState& deck : lastSnapshot_->decks) {
    if (!proof.needed.contains(deck.index)) continue;
    const auto media = proof.media.find(deck.index);
    if (media == proof.media.end() || media->second != proofMedia(deck)) return false;
  }
  for (const auto& [index, engine] : proof.decks)
    if (!decks_[std::size_t(index)]->permitsRenderProof(engine, now)) return false;
  return !proof.fallback || fallback_->permitsRenderProof(*proof.fallback, now);
}

bool SeratoFollowController::programmeFramesUsable(double now) const {
  if (!lastSnapshot_) return false;
  const std::optional<std::set<int>> contributing = contributingDecks(lastSnapshot_->mix);
  if (!contributing) return false;
  bool anyMedia = false;
  for (const SeratoDeckState& deck : lastSnapshot_->decks) {
    // An empty deck never holds the programme back. A loaded deck counts as media even when it
    // does not contribute, but a usable frame is asked of contributing decks alone. With no media
    // on either deck the answer is false.
    if (!deck.audioPath && !deck.videoPath) continue;
    anyMedia = true;
    if (!contributing->contains(deck.index)) continue;
    if (follow_rules::usesFallback(deck)) {
      if (!fallbackFrameCurrent(now) || !fallbackURL_) return false;
    } else {
      const SeratoDeckEngine& engine = *decks_[std::size_t(deck.index)];
      if (!engine.path() || !engine.researchFrameUsable(now)) return false;
    }
  }
  return anyMedia;
}

// Asks more than render() does. An offline fixture may compose, yet it is never shown, because a
// live connection is required here.
bool SeratoFollowController::canShow() const {
  if (!connected_) return false;
  const std::optional<SeratoFollowCalibration> inForce = calibration();
  if (!inForce || !inForce->permitsPosition() || !lastSnapshot_ || !mixAdmitted(lastSnapshot_->mix))
    return false;
  const std::optional<std::set<int>> contributing = contributingDecks(lastSnapshot_->mix);
  if (!contributing) return false;
  if (requiredDeckStalled() || !frameReady_) return false;
  for (const SeratoDeckState& deck : lastSnapshot_->decks) {
    if (!contributing->contains(deck.index) || !follow_rules::playsOwnMovie(deck)) continue;
    const std::optional<SeratoFollowCalibration> deckProfile = profile(deck);
    // A contributing deck with its own movie also needs a rate that its profile qualifies; decks
    // on the fallback loop are exempt.
    if (!deckProfile || !deckProfile->normalizedRate(deck.velocity)) return false;
  }
  const double t = now();
  // frameReady_ dates from the last render or result, so the ages and the proof are tested again
  // at this moment. When snapshots stop, the answer turns false after 0.5 s without another
  // render.
  if (t - receipt_ < 0 || t - receipt_ > kReceiptAge) return false;
  if (!programmeFramesUsable(t)) return false;
  return !asynchronousComposition_ ||
         (publishedCompositionProof_ && permitsCompositionProof(*publishedCompositionProof_, t));
}

QImage SeratoFollowController::image(const OutputView* view) const {
  const int entry = views_.feed(view).value_or(SeratoViewRegistry::kNoFeed);
  if (!views_.isAudience(view)) {
    // A view without a feed follows the private preview: with deck 1 previewed it gets
    // privateFrame_, and with no deck previewed it goes on to the programme picture. A view with a
    // deck feed gets that deck's still, which is empty unless the deck is on the fallback loop.
    const int shown = entry == SeratoViewRegistry::kNoFeed ? privatePreviewDeck_ : entry;
    if (shown >= 0) return entry >= 0 ? deckFrames_[std::size_t(entry)] : privateFrame_;
  }
  if (asynchronousComposition_ &&
      !(publishedCompositionProof_ && permitsCompositionProof(*publishedCompositionProof_, now())))
    return QImage();
  // The scaled picture fits one exact canvas size. An audience view of another size gets the
  // unscaled mix instead.
  if (!presented_.isNull() && views_.isAudience(view) && view->programmePixelSize() == presented_.size())
    return presented_;
  return frame_;
}

}  // namespace glowmark
