// Scope revocation and reassignment, reverse invalidation, exact-file identity replacement and
// the end of the run.

#include "checks/CheckFiles.h"
#include "checks/CheckPictures.h"
#include "checks/FollowOfflineRun.h"
#include "checks/MainThreadWait.h"
#include "follow/SeratoDeckEngine.h"

namespace glowmark::follow_offline {

namespace {

using checks::shownBytes;
using checks::showsPicture;

// The view is registered as private, at a moment when the controller already has a history, to see
// what a newcomer is shown. Feeds count from one and decks from zero: `SeratoPreviewFeed::deck1`
// shows `deck(0)`.
std::unique_ptr<OutputView> lateView(SeratoFollowController& controller, const QRect& frame,
                                     std::optional<SeratoPreviewFeed> feed) {
  auto view = std::make_unique<OutputView>(frame);
  controller.registerView(view.get(), false, feed);
  return view;
}

// Clears what an earlier run may have left behind; in a fresh work folder there is nothing to
// remove, which must not end the group.
void removeIgnoringFailure(const QString& path) {
  try {
    checks::removeFile(path);
  } catch (const std::exception&) {
    // What stays there makes the copy that follows fail, and that says why.
  }
}

}  // namespace

// Takes over `twoDeck`, its preview and the audience root as the groups before left them. It goes
// through a passive revocation first and an explicit reassignment second, because the first must
// keep the audience picture that the later checks compare.
void scopeChanges(Run& run) {
  checks::CheckOutput& out = run.out;
  SeratoFollowController& controller = *run.twoDeck;
  // Gives the controller a named overlay to lose; without it, the empty overlay name tested below
  // would prove nothing.
  controller.takeOverlay(run.fixtureScene);
  const std::optional<QByteArray> armed = shownBytes(run.root());

  // The last argument makes the change passive: the operator's preview goes blank while the
  // audience keeps its armed picture. The second `setScope` below passes false and drops the
  // players and grants too.
  controller.setScope(QStringLiteral("owned-offline-revoked"), {run.privateCache}, true);
  out.check(!showsPicture(run.preview.get()) && showsPicture(run.root()),
            QStringLiteral(
                "passive scope revocation clears operator preview but retains only armed audience pixels"));
  run.lateCanvas = lateView(controller, QRect(0, 0, 960, 540), std::nullopt);
  out.check(controller.committedOverlay().name.isEmpty() && !showsPicture(run.lateCanvas.get()),
            QStringLiteral(
                "passive retention never exposes prior frame or guest layer to a newly registered view"));
  run.lateTile = lateView(controller, QRect(0, 0, 320, 180), SeratoPreviewFeed::deck1);
  out.check(
      !run.lateTile->deckPreviewLayer(),
      QStringLiteral("a new private raw-deck view cannot bind a retained decoder from the previous workspace "
                     "or disconnected snapshot"));

  controller.authorizeSelections({run.deckA, run.deckB});
  Run::feed(controller, run.both(2.0, 0.0, 0.0));
  // The pause gives the newly authorized movies time to decode, and the second feed gives the
  // controller a chance to use their frames. Without both, unchanged audience bytes could just
  // mean that nothing new was ready.
  checks::pauseFor(150);
  Run::feed(controller, run.both(2.0, 0.0, 0.0));
  out.check(
      armed && shownBytes(run.root()) == armed,
      QStringLiteral("new source preparation cannot rearm the retained audience consumer without Show"));

  controller.setScope(QStringLiteral("owned-offline-B"), {run.privateCache}, false);
  out.check(
      controller.committedOverlay().name.isEmpty() && controller.authorizedSelections() == 0 &&
          !controller.deck(0).player() && !controller.deck(1).player(),
      QStringLiteral("explicit scope reassignment clears guest layer, decoder references and file grants"));
  run.newScopeCanvas = lateView(controller, QRect(0, 0, 960, 540), std::nullopt);
  out.check(!showsPicture(run.newScopeCanvas.get()),
            QStringLiteral("new workspace view cannot receive an old programme frame"));
}

// Tests a bare deck engine first, then a controller whose granted file is swapped on disk. It also
// shuts down objects of earlier groups, so it has to come last.
void identityReplacement(Run& run) {
  checks::CheckOutput& out = run.out;
  run.loose = std::make_unique<SeratoDeckEngine>();
  SeratoDeckEngine& loose = *run.loose;
  const double receipt = now();
  SeratoDeckState state{.index = 0,
                        .audioPath = run.deckAPath(),
                        .videoPath = run.deckAPath(),
                        .position = 2.0,
                        .velocity = 1.0};
  loose.apply(state, run.deckA, receipt, run.synthetic);
  // The second state has the same receipt time and follows at once, while the load started by the
  // first may still be under way. Rate -1.0 is not among the qualified 0.0 and 1.0, so that load
  // must be dropped.
  state.velocity = -1.0;
  loose.apply(state, run.deckA, receipt, run.synthetic);
  // A load that was not dropped would have time to finish here, and `copyFrame` would then pick up
  // its picture.
  checks::pauseFor(400);
  loose.copyFrame();
  out.check(!loose.player() && loose.frame().isNull(),
            QStringLiteral("unsupported reverse invalidates an outstanding positive-rate video load"));

  const QString folder = run.workFolder.toLocalFile();
  const QString replacement = folder + QStringLiteral("/owned-authority-replacement.mp4");
  const QString newFile = folder + QStringLiteral("/owned-authority-new.mp4");
  removeIgnoringFailure(replacement);
  // A copy is used because the file is deleted and replaced below, and the fixture movie must
  // survive. It has to exist before the grant, which is for this exact file and not merely for its
  // path.
  checks::copyFile(run.deckAPath(), replacement);
  run.identity = offlineController(run.synthetic);
  SeratoFollowController& identity = *run.identity;
  identity.authorizeSelections({QUrl::fromLocalFile(replacement)});
  run.identityTile = std::make_unique<OutputView>(QRect(0, 0, 320, 180));
  identity.registerView(run.identityTile.get(), false, SeratoPreviewFeed::deck1);

  // Deck 1 has no path and its level is 0.0, so the outcome depends on the replaceable file alone.
  const SeratoSnapshot replacementSnapshot =
      Run::snapshot({replacement, 2.0, 0.0}, {std::nullopt, 0.0, 0.0}, {0.0, 1.0, 0.0});
  checks::waitUntil(
      [&] {
        Run::feed(identity, replacementSnapshot);
        return run.identityTile->deckPreviewLayer() != nullptr;
      },
      40, 50);
  out.check(identity.deck(0).player() && showsPlayer(run.identityTile.get(), identity.deck(0).player()),
            QStringLiteral("an exact-file grant prepares a native preview before identity replacement"));

  removeIgnoringFailure(newFile);
  // Deck B's movie is written under another name and then moved to the granted path, so the path
  // stays the same while the file behind it is a different one. Overwriting the old file in place
  // might have kept its identity.
  checks::copyFile(run.deckBPath(), newFile);
  checks::removeFile(replacement);
  checks::moveFile(newFile, replacement);
  // The snapshot is the same as before, so only the disk has changed. It is fed once and without
  // waiting, because the permission must be gone with the very next snapshot.
  Run::feed(identity, replacementSnapshot);
  out.check(
      !run.identityTile->deckPreviewLayer() && !identity.deck(0).player() && !identity.frameReady(),
      QStringLiteral("the next snapshot rejects replaced exact-file identity and clears the existing native "
                     "preview instead of reusing prior permission"));

  identity.disconnect(false);
  run.twoDeck->disconnect(false);
  run.audience->close();
  run.uncalibrated->disconnect(false);
}

}  // namespace glowmark::follow_offline
