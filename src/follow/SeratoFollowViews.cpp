// The canvases the follow controller feeds and what each of them shows: the programme picture,
// a still of one deck or the deck's live player; and the overlay it keeps on the programme views
// (text and photo layer, DJ logo, text switch, blackout), the privately previewed deck and the
// transitions.

#include "follow/SeratoFollowController.h"
#include "follow/SeratoFollowRules.h"
#include "output/AudienceOutput.h"
#include "output/OutputView.h"

namespace glowmark {

Scene SeratoFollowController::blankOverlay() {
  return blankOverlayScene();
}

Scene SeratoFollowController::overlayOf(const Scene& scene) {
  return AudienceOutput::followOverlay(scene);
}

// A view without a registry entry and one registered without a feed are treated alike: both follow
// the privately previewed deck.
int SeratoFollowController::previewDeckOf(const OutputView* view) const {
  const int entry = views_.feed(view).value_or(SeratoViewRegistry::kNoFeed);
  return entry == SeratoViewRegistry::kNoFeed ? privatePreviewDeck_ : entry;
}

// Deck views are left out, because they show a bare deck with a blank overlay. Text and overlay
// changes pass over suspended views; blackout and logo reach them as well.
QList<OutputView*> SeratoFollowController::overlayViews(bool includeSuspended) const {
  QList<OutputView*> list;
  for (OutputView* view : views_.views())
    if (!views_.isDeckView(view) && (includeSuspended || !views_.isSuspended(view))) list.append(view);
  return list;
}

void SeratoFollowController::registerView(OutputView* view, bool audience,
                                          std::optional<SeratoPreviewFeed> feed) {
  if (!view) return;
  // The audience role wins over a feed given with it.
  const int entry = audience ? SeratoViewRegistry::kAudienceFeed
                    : feed   ? rawValue(*feed)
                             : SeratoViewRegistry::kNoFeed;
  views_.add(view, entry, audience);
  // The audience canvas says when its pictures are painted, for the aim of the next ones.
  if (audience) {
    // Registering the same view twice must not connect it twice, or one painted picture would be
    // reported two times.
    QObject::connect(view, &OutputView::painted, this, &SeratoFollowController::audiencePainted,
                     Qt::UniqueConnection);
  } else {
    // Also covers a view that was the audience canvas before and is now registered as something
    // else: its paint reports and latency record go.
    QObject::disconnect(view, &OutputView::painted, this, &SeratoFollowController::audiencePainted);
    presentationLatency_.forget(view);
  }
  const bool deckView = views_.isDeckView(view);
  // Brings a new view up to date from the stored overlay, logo and text switch, since earlier
  // changes went just to the views registered then. A deck view gets neutral values instead.
  view->commit(deckView ? blankOverlay() : committedOverlay_, true);
  updateViewFrame(view, std::nullopt);
  view->setDJLogo(deckView ? LogoOverlaySettings{} : brandLogo_);
  view->setTextVisible(deckView ? true : textVisible_);
  refreshAudienceHeld();
}

void SeratoFollowController::unregister(OutputView* view) {
  if (!view) return;
  // Player, signal and latency record are released while the view is still registered. The held
  // state is worked out afterwards, as this may have been the last suspended audience view.
  view->setDeckPreviewPlayer(nullptr, true);
  QObject::disconnect(view, &OutputView::painted, this, &SeratoFollowController::audiencePainted);
  presentationLatency_.forget(view);
  views_.remove(view);
  refreshAudienceHeld();
}

void SeratoFollowController::refreshAudienceHeld() {
  publish(audienceHeld_, connected_ && views_.anyAudienceSuspended());
}

// Settles on one source for the view: the programme picture, the fallback still or the deck's live
// player. A deck view for which none of these holds gets an empty image, so no picture of an
// earlier track stays up.
void SeratoFollowController::updateViewFrame(OutputView* view,
                                             const std::optional<ResolvedMedia>& resolvedMedia) {
  if (!views_.isDeckView(view)) {
    view->setFollowFrame(image(view));
    return;
  }
  const int d = *views_.feed(view);
  const double t = now();
  const SeratoDeckState* state = snapshotDeck(d);
  if (!state) {
    view->setFollowFrame(QImage());
    return;
  }
  if (follow_rules::usesFallback(*state)) {
    const bool current = fallbackFrameCurrent(t) && fallbackURL_;
    view->setFollowFrame(current ? deckFrames_[std::size_t(d)] : QImage());
    return;
  }
  const SeratoDeckEngine& engine = *decks_[std::size_t(d)];
  // The path is tested before the comparison, because an engine without a path would otherwise
  // equal a deck without permitted media. The comparison also keeps a player that still holds the
  // previous track off the view.
  if (engine.path() && engine.player() && engine.path() == authorizedPreviewMedia(*state, resolvedMedia)) {
    view->setDeckPreviewPlayer(engine.player()->frameSource(), engine.researchFrameUsable(t));
    return;
  }
  view->setFollowFrame(QImage());
}

std::optional<QUrl> SeratoFollowController::authorizedPreviewMedia(
    const SeratoDeckState& state, const std::optional<ResolvedMedia>& resolvedMedia) const {
  // A map that is passed in is final: a deck missing from it has no media, and access is not asked
  // again. Without a map the path is resolved here.
  if (resolvedMedia) {
    const auto entry = resolvedMedia->find(state.index);
    return entry == resolvedMedia->end() ? std::nullopt : std::optional<QUrl>(entry->second);
  }
  return access_.resolve(follow_rules::sourceVideoPath(state));
}

void SeratoFollowController::selectPrivatePreviewDeck(int deck) {
  // Takes -1, 0 and 1; any other number changes nothing.
  if (deck < -1 || deck > 1) return;
  publish(privatePreviewDeck_, deck);
  // Cleared before rendering, so the former deck's picture does not remain when there is no
  // snapshot to render from.
  privateFrame_ = QImage();
  if (lastSnapshot_) render(lastSnapshot_->mix, std::nullopt);
  for (OutputView* view : views_.views())
    if (!views_.isSuspended(view)) updateViewFrame(view, std::nullopt);
}

void SeratoFollowController::configureTransitions(const DeckTransitionSettings& settings) {
  // Normalized once, so the stored settings and the cycle work with the same values.
  transitionSettings_ = settings.normalized();
  transitionCycle_.configure(transitionSettings_);
}

void SeratoFollowController::setTextVisible(bool visible) {
  // Stored before it is passed on, because registerView hands this value to views that join later.
  textVisible_ = visible;
  for (OutputView* view : overlayViews(false)) view->setTextVisible(visible);
}

void SeratoFollowController::takeOverlay(const Scene& scene) {
  committedOverlay_ = overlayOf(scene);
  for (OutputView* view : overlayViews(false)) view->commit(committedOverlay_, true);
}

void SeratoFollowController::setBlackout(bool on) {
  for (OutputView* view : overlayViews(true)) view->setBlackout(on);
}

void SeratoFollowController::setDJLogo(const LogoOverlaySettings& settings) {
  brandLogo_ = settings;
  for (OutputView* view : overlayViews(true)) view->setDJLogo(settings);
}

}  // namespace glowmark
