// Timing and mixer qualification, and a decoder interruption under a moving transport.

#include "checks/CheckPictures.h"
#include "checks/FollowOfflineRun.h"
#include "checks/MainThreadWait.h"
#include "follow/SeratoDeckEngine.h"
#include "scene/RizirazavError.h"

namespace glowmark::follow_offline {

namespace {

using checks::pauseFor;
using checks::shownBytes;
using checks::showsPicture;

constexpr QRect kCanvas(0, 0, 960, 540);

bool noDeckPlayer(const SeratoFollowController& controller) {
  return !controller.deck(0).player() && !controller.deck(1).player();
}

// Deck A on deck 0, deck B on deck 1, both paused at 2.0; crossfader at deck 0, both levels up.
SeratoSnapshot standard(const Run& run) {
  return run.both(2.0, 0.0, 0.0);
}

// The controller is handed only the raw pointer, so the caller has to keep the returned view
// alive; the callers store it in the run. No preview feed is named, so the view follows the
// programme unless a private deck is selected.
std::unique_ptr<OutputView> registeredView(SeratoFollowController& controller, bool audience) {
  auto view = std::make_unique<OutputView>(kCanvas);
  controller.registerView(view.get(), audience, std::nullopt);
  return view;
}

// Feeds `next()` and tests `done`, up to `attempts` times with 50 ms between.
void feedUntil(SeratoFollowController& controller, const std::function<SeratoSnapshot()>& next,
               const std::function<bool()>& done, int attempts) {
  // `done` is tested right after a feed, so it sees the state that this snapshot produced. The
  // outcome of the wait is not passed on, so a caller has to look at the state again afterwards.
  checks::waitUntil(
      [&] {
        Run::feed(controller, next());
        return done();
      },
      attempts, 50);
}

}  // namespace

// Three controllers with step by step better calibrations, each fed the same paused snapshot. The
// last one, `singleDeck`, and its two views stay in the run, because mixerQualification starts
// from the picture they hold.
void timingQualification(Run& run) {
  checks::CheckOutput& out = run.out;
  // Both movies are authorized before the feed, so the absent calibration is what keeps the decks
  // without a player, not a missing grant.
  run.uncalibrated = offlineController(std::nullopt);
  run.uncalibrated->authorizeSelections({run.deckA, run.deckB});
  Run::feed(*run.uncalibrated, standard(run));
  out.check(noDeckPlayer(*run.uncalibrated) && !run.uncalibrated->canShow(),
            QStringLiteral("unknown timing units cannot start a decoder or arm Follow output"));

  // Position 2.0 is known here to mean seconds, but not to count from the start of the file, so it
  // gives no place to seek to.
  run.secondsScale =
      offlineController(SeratoFollowCalibration{.positionIsSeconds = true,
                                                .positionOriginVerified = false,
                                                .qualifiedRates = {0.0, 1.0},
                                                .normalizedMixerControls = false,
                                                .evidence = QStringLiteral("Synthetic seconds scale only")});
  run.secondsScale->authorizeSelections({run.deckA});
  Run::feed(*run.secondsScale, standard(run));
  out.check(noDeckPlayer(*run.secondsScale),
            QStringLiteral("seconds scale without file-position origin cannot seek or decode media"));

  // Only the verified origin is new against the calibration above. It is enough to place one
  // deck's movie, while the mixer controls stay unqualified and so no programme can be composed.
  run.singleDeck = offlineController(
      SeratoFollowCalibration{.positionIsSeconds = true,
                              .positionOriginVerified = true,
                              .qualifiedRates = {0.0, 1.0},
                              .normalizedMixerControls = false,
                              .evidence = QStringLiteral("Synthetic single-deck timing only")});
  run.singleDeck->authorizeSelections({run.deckA});
  // Without a usable mixer the programme has nothing to show, so the private view gets its picture
  // from deck 0 directly. mixerQualification takes this selection back with -1.
  run.singleDeck->selectPrivatePreviewDeck(0);
  run.privateView = registeredView(*run.singleDeck, false);
  // Registered next to the private view and fed by the same snapshots, so that the next group can
  // show that the picture reaches one and not the other.
  run.audienceView = registeredView(*run.singleDeck, true);
  // Decoding takes time, so the paused snapshot is repeated until the first picture arrives, with
  // 80 tries 50 ms apart, or about four seconds.
  feedUntil(
      *run.singleDeck, [&run] { return standard(run); },
      [&run] { return showsPicture(run.privateView.get()); }, 80);
}

// Needs the fed `singleDeck` of timingQualification and the `synthetic` calibration of
// researchArguments. It leaves `endpoint` connected, with deck 0 still selected for private
// preview, and decoderInterruption goes on from there.
void mixerQualification(Run& run) {
  checks::CheckOutput& out = run.out;
  // The private picture is part of the condition because it proves that the decoder has delivered;
  // an empty audience view alone could just mean that no frame had arrived yet.
  out.check(showsPicture(run.privateView.get()) && !showsPicture(run.audienceView.get()) &&
                !run.singleDeck->frameReady() && !run.singleDeck->canShow(),
            QStringLiteral("unqualified mixer permits labeled private single-deck pixels but no programme or "
                           "audience frame"));
  run.singleDeck->selectPrivatePreviewDeck(-1);
  out.check(!showsPicture(run.privateView.get()),
            QStringLiteral("returning to unqualified programme preview clears the unmixed private picture"));
  run.singleDeck->disconnect(false);
  run.secondsScale->disconnect(false);

  // A copy, so that the mixer domain set here does not reach the other users of `run.synthetic`,
  // such as identityReplacement.
  SeratoFollowCalibration endpoints = run.synthetic;
  endpoints.mixerDomain = SeratoMixerDomain::observedEndpoints;
  run.endpoint = offlineController(endpoints);
  SeratoFollowController& controller = *run.endpoint;
  controller.authorizeSelections({run.deckA, run.deckB});
  run.endpointPreview = registeredView(controller, false);
  feedUntil(
      controller, [&run] { return standard(run); }, [&controller] { return controller.frameReady(); }, 80);
  const std::optional<QByteArray> held = shownBytes(run.endpointPreview.get());
  // Two empty optionals compare equal, so without this stop the hold check below would also pass
  // on a canvas that never showed anything.
  if (!held)
    throw RizirazavError::message(QStringLiteral("Endpoint programme fixture must acquire actual pixels"));

  // Only the crossfader moves, from 0.0 to 0.5, with both levels still at 1.0. The endpoint domain
  // admits 0 and 1 alone, so this mix cannot be composed and the bytes in `held` must stay on the
  // canvas.
  Run::feed(controller, run.both(2.0, 0.0, 0.5));
  out.check(
      !controller.frameReady() && shownBytes(run.endpointPreview.get()) == held,
      QStringLiteral("unmeasured intermediate mixer value holds the last qualified programme and withdraws "
                     "readiness"));

  const QString unselected = run.workFolder.toLocalFile() + QStringLiteral("/unselected.mp4");
  // The mix is crossfader, left level, right level. Crossfader 0.0 gives deck 0 the whole picture,
  // so the ungranted path on deck 1 has no weight although its level is 1.0.
  const SeratoSnapshot withUnselected =
      Run::snapshot({run.deckAPath(), 2.0, 0.0}, {unselected, 2.0, 0.0}, {0.0, 1.0, 1.0});
  controller.selectPrivatePreviewDeck(0);
  Run::feed(controller, withUnselected);
  out.check(
      showsPicture(run.endpointPreview.get()) && !controller.deck(1).path() && controller.frameReady() &&
          !controller.canShow(),
      QStringLiteral("an exactly zero-weight unauthorized second deck cannot freeze authorized first-deck "
                     "pixels or acquire output authority"));
  SeratoSnapshot entering = withUnselected;
  // Crossfader 1.0 moves the whole weight to deck 1, which has no grant. Deck 0 is still
  // authorized and privately selected, so this also tests that its pixels do not stand in for the
  // programme.
  entering.mix = {1.0, 1.0, 1.0};
  Run::feed(controller, entering);
  out.check(!controller.frameReady() && !controller.deck(1).path(),
            QStringLiteral("an unauthorized deck entering the actual mix still withdraws readiness and never "
                           "substitutes private pixels"));
}

// Cuts the video of deck 0 while its clock runs on, to separate a stale picture from a stalled
// source. It relies on the private selection of deck 0 left by mixerQualification, since the last
// check expects that private picture to vanish.
void decoderInterruption(Run& run) {
  checks::CheckOutput& out = run.out;
  SeratoFollowController& controller = *run.endpoint;
  run.endpointProgramme = registeredView(controller, true);
  const double t0 = now();
  // Position and receipt time come from one clock reading: 0.35 s after `t0` both decks stand at
  // 2.35 with rate 1. Reading the clock again for the receipt would make the transport seem to lag
  // behind its own timestamps.
  const auto moving = [&run, t0] {
    const double n = now();
    return std::make_pair(Run::snapshot({run.deckAPath(), 2.0 + (n - t0), 1.0},
                                        {run.deckBPath(), 2.0 + (n - t0), 1.0}, {0.0, 1.0, 1.0}),
                          n);
  };
  checks::waitUntil(
      [&] {
        const auto [snapshot, at] = moving();
        Run::feed(controller, snapshot, at);
        return controller.frameReady() && controller.deck(0).researchFrameUsable(now()) &&
               controller.deck(1).researchFrameUsable(now());
      },
      100, 50);
  out.check(controller.frameReady() && showsPicture(run.endpointProgramme.get()),
            QStringLiteral("owned moving programme is healthy before a video-track interruption"));

  // Holding the pointer keeps this very player alive and readable during the wait, even if the
  // controller were to let go of it.
  const std::shared_ptr<FollowPlayer> player = controller.deck(0).player();
  out.check(player && player->videoTrackCount() > 0,
            QStringLiteral("owned fixture exposes its actual video track for a decoder interruption"));
  player->setVideoTracksEnabled(false);

  const std::optional<QByteArray> lastHealthy = shownBytes(run.endpointProgramme.get());
  const double interruptedAt = player->currentTime();
  // Feeding goes on, so the source itself never looks stopped. If the cut falls at player time
  // 3.2, the loop ends once the clock passes 3.9, which leaves a margin over the 0.5 s tested
  // below; it gives up after 40 tries.
  checks::waitUntil(
      [&] {
        const auto [snapshot, at] = moving();
        Run::feed(controller, snapshot, at);
        return player->currentTime() - interruptedAt > 0.7;
      },
      40, 50);

  // Fetched again from the deck, because the check is about the player that the controller uses
  // now, not the one kept above.
  const std::shared_ptr<FollowPlayer> current = controller.deck(0).player();
  const auto observation = controller.researchObservation(0, now());
  out.check(
      !controller.deck(0).frame().isNull() && current && current->currentTime() - interruptedAt > 0.5 &&
          observation && !observation->stalled && !controller.deck(0).researchFrameUsable(now()),
      QStringLiteral("retained nonnil video frame fails presentation-time freshness while source and muted "
                     "player clocks advance"));
  // The two views must differ: the private one goes blank, while the audience one keeps the bytes
  // taken after the cut. `lastHealthy` has to hold a value, or two blank canvases would count as
  // equal.
  out.check(!controller.frameReady() && !controller.canShow() && !showsPicture(run.endpointPreview.get()) &&
                lastHealthy && shownBytes(run.endpointProgramme.get()) == lastHealthy,
            QStringLiteral("stale video PTS clears selected private pixels and readiness while only the last "
                           "published programme is held"));
  controller.disconnect(false);
}

}  // namespace glowmark::follow_offline
