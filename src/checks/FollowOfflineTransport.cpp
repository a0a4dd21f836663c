// The advancing transport with a private deck preview tile, research inspection, rapid moving
// cues, and the stalled transport with its diagnostics.

#include <cmath>
#include <limits>

#include "checks/CheckPictures.h"
#include "checks/FollowOfflineRun.h"
#include "checks/MainThreadWait.h"
#include "follow/SeratoDeckEngine.h"
#include "follow/SeratoProgrammePreview.h"

namespace glowmark::follow_offline {

namespace {

using checks::pauseFor;
using checks::shownBytes;
using checks::showsPicture;

// Exact comparison is fine for the sizes expected here, since 112.5 and the whole numbers have
// exact binary forms.
bool sizeIs(const QSizeF& size, double width, double height) {
  return size.width() == width && size.height() == height;
}

}  // namespace

void advancingTransport(Run& run) {
  checks::CheckOutput& out = run.out;
  SeratoFollowController& controller = *run.twoDeck;
  // This is the player recorded by transitions(). Comparing the tile with it shows that the
  // preview shares the existing decoder instead of creating another.
  const std::shared_ptr<FollowPlayer>& player0 = run.recorded[0];
  run.transportStart = now();
  // Eight rounds of 120 ms give the decoders roughly a second of event loop time. The decks were
  // held at 2.0 before, so passing 2.3 needs only about a third of that and leaves room for a slow
  // start.
  for (int i = 0; i < 8; ++i) {
    run.advancingFeed();
    pauseFor(120);
  }
  out.check(
      std::all_of(run.recorded.begin(), run.recorded.end(),
                  [](const auto& player) { return player && player->currentTime() > 2.3 && muted(player); }),
      QStringLiteral("both actual decoders follow advancing synthetic transport without audio"));

  // The run owns the tile, so the view outlives this function. The controller gets only its
  // address, and the unregister call below ends that link.
  run.tile = std::make_unique<OutputView>(QRect(0, 0, 320, 180));
  OutputView& tile = *run.tile;
  controller.registerView(&tile, false, SeratoPreviewFeed::deck1);
  // Both halves matter: the tile must show the recorded player, and it must not also hold a
  // picture, which would mean that frames were being copied into images for it.
  out.check(
      showsPlayer(&tile, player0) && !showsPicture(&tile),
      QStringLiteral("raw deck preview borrows the exact existing authorized player without extra CG image "
                     "materialization"));
  const auto layer = tile.deckPreviewLayer();
  // Two coordinate spaces are checked: the deck layer fills the tile's own 320 by 180, while the
  // programme canvas keeps its 1920 by 1080 bounds whatever the size of the view.
  out.check(
      layer && layer->superlayer() == tile.viewLayer() && layer->frame() == QRectF(tile.rect()) &&
          tile.programmeLayer()->bounds().size() == QSizeF(1920, 1080),
      QStringLiteral("private native tile uses its own surface while the programme canvas stays1920x1080"));

  // The source and the seek count are taken before the resize. If both are unchanged afterwards,
  // the new geometry neither replaced the player nor moved it.
  const auto tilePlayer = layer ? layer->source() : nullptr;
  const int seeks = controller.deck(0).seekCount();
  tile.resize(400, 225);
  tile.layoutNow();
  const auto resized = tile.deckPreviewLayer();
  out.check(
      resized && resized->frame() == QRectF(0, 0, 400, 225) && resized->source() == tilePlayer &&
          controller.deck(0).seekCount() == seeks,
      QStringLiteral("resizing a private tile changes only its surface geometry and preserves transport"));

  const auto previewSize = &SeratoProgrammePreview::previewSize;
  // One given side fixes the other at 16:9: width 200 gives 200 * 9 / 16 = 112.5, and height 90
  // gives 90 * 16 / 9 = 160.
  out.check(
      sizeIs(previewSize(200.0, std::nullopt), 200, 112.5) &&
          sizeIs(previewSize(std::nullopt, 90.0), 160, 90),
      QStringLiteral("private preview sizing honours one-axis16:9 layout proposals without measuring video "
                     "layers"));
  // A proposal of zero stays zero, while no proposal at all falls back to 960 by 540.
  out.check(sizeIs(previewSize(0.0, 0.0), 0, 0) && sizeIs(previewSize(std::nullopt, std::nullopt), 960, 540),
            QStringLiteral("private preview sizing keeps minimum and unspecified layout proposals finite"));

  // The layer's identity is kept so that an overlay which tears the layer down and builds an equal
  // one is noticed.
  const auto before = tile.deckPreviewLayer();
  controller.takeOverlay(run.fixtureScene);
  out.check(before && tile.deckPreviewLayer() == before && showsPlayer(&tile, player0) && muted(player0),
            QStringLiteral("overlay changes leave the native raw deck layer and mute state intact"));

  const double clock = player0 ? player0->currentTime() : 0.0;
  const int seeksBefore = controller.deck(0).seekCount();
  controller.unregister(&tile);
  // This is evaluated before any further feed. A feed could start the player again and so hide a
  // pause caused by unregistering.
  const bool detached = !tile.deckPreviewLayer() && player0 && player0->rate() == 1.0f &&
                        controller.deck(0).seekCount() == seeksBefore;
  // Twelve rounds of 50 ms give about 0.6 s, of which the clock has to show more than 0.25 s of
  // progress without one new seek.
  for (int i = 0; i < 12; ++i) {
    run.advancingFeed();
    pauseFor(50);
  }
  out.check(
      detached && player0->rate() == 1.0f && player0->currentTime() > clock + 0.25 &&
          controller.deck(0).seekCount() == seeksBefore,
      QStringLiteral("unregistering a raw preview detaches it without pausing or seeking the shared source; "
                     "supplied transport continues advancing"));
}

void researchInspection(Run& run) {
  checks::CheckOutput& out = run.out;
  SeratoFollowController& controller = *run.twoDeck;
  // The observation is tested before feeding, so no further snapshot is sent once a frame is
  // usable. With 40 attempts and 50 ms pauses the wait allows about two seconds plus the work
  // itself.
  checks::waitUntil(
      [&] {
        const auto observation = controller.researchObservation(0, now());
        if (observation && observation->frameUsable) return true;
        run.advancingFeed();
        return false;
      },
      40, 50);
  // The observation is read afresh after the wait, so a wait that ran out shows up as a failed
  // check here.
  const auto observation = controller.researchObservation(0, now());
  const SeratoDeckEngine& deck0 = controller.deck(0);
  out.check(
      observation && observation->movingProgressObserved && !observation->stalled && observation->frameUsable,
      QStringLiteral("research inspection requires observed moving progress and a current usable decoded "
                     "frame (status=") +
          deck0.status() + QStringLiteral(", frame=") +
          (deck0.frame().isNull() ? QStringLiteral("false") : QStringLiteral("true")) + QStringLiteral(")"));

  const double cue = now();
  // The jump to 12.0 is followed at once by one back to 3.0, with no event loop turn between them.
  // The second cue thus arrives while the first is still unsettled.
  Run::feed(controller, run.both(12.0, 1.0, 0.5), cue);
  Run::feed(controller, run.both(3.0, 1.0, 0.5));
  bool reached = false;
  bool offTarget = false;
  checks::waitUntil(
      [&] {
        const double t = now();
        // The source moves on from 3.0 at rate 1, so 0.5 s after the cue the fed position is 3.5.
        // Repeating a fixed position would look like a stall.
        Run::feed(controller, run.both(3.0 + (t - cue), 1.0, 0.5), t);
        // Only the first moment of readiness is judged. If a clock is off target then, the wait
        // still ends and the check fails, so later catching up cannot hide an early claim.
        if (!controller.frameReady()) return false;
        for (int deck = 0; deck < 2; ++deck) {
          const auto& player = controller.deck(deck).player();
          // The target is computed again with the current time, because the source has moved on
          // while the snapshot was being handled.
          const double target = 3.0 + (now() - cue);
          // A missing player counts as infinitely far away and so fails the 0.16 s tolerance.
          const double distance =
              player ? std::abs(player->currentTime() - target) : std::numeric_limits<double>::infinity();
          if (distance > 0.16) offTarget = true;
        }
        reached = true;
        return true;
      },
      80, 50);
  out.check(
      reached && !offTarget,
      QStringLiteral("rapid moving backward/forward cues qualify pixels only after both decoder clocks reach "
                     "the latest projected source target"));
}

void stalledTransport(Run& run) {
  checks::CheckOutput& out = run.out;
  SeratoFollowController& controller = *run.twoDeck;
  const double stall = run.recorded[0] ? run.recorded[0]->currentTime() : 0.0;
  // Both decks repeat one position while claiming rate 1. New snapshots keep arriving for about
  // 0.84 s, so the stall can only be recognised from the position that does not move.
  for (int i = 0; i < 7; ++i) {
    Run::feed(controller, run.both(stall, 1.0, 0.5));
    pauseFor(120);
  }
  out.check(
      controller.status().contains(QStringLiteral("not advancing")) && !controller.frameReady() &&
          run.recorded[0] && run.recorded[0]->rate() == 0 && run.recorded[1] && run.recorded[1]->rate() == 0,
      QStringLiteral("repeated nonzero-rate state is not a producer heartbeat; stalled transport freezes and "
                     "withdraws readiness"));
  const auto stalled = controller.researchObservation(0, now());
  out.check(
      stalled && stalled->stalled && !stalled->frameUsable,
      QStringLiteral("retained picture after source progress stall cannot count as fresh research decode "
                     "evidence"));
  const QString diagnostics = controller.researchDiagnostics(0, now());
  out.check(
      controller.researchTimings().acceptedReads > 0 && controller.researchTimings().maxRenderSeconds > 0 &&
          diagnostics.contains(QStringLiteral("stalled-deck=0")) &&
          diagnostics.contains(QStringLiteral("read-age=")) &&
          diagnostics.contains(QStringLiteral("seeking=")) && !diagnostics.contains(run.deckAPath()),
      QStringLiteral("failure diagnostics identify actual stalled deck, read/render/seek stages without "
                     "disclosing selected media paths"));
  const int decoded = controller.deck(0).decodedFrames();
  // The trailing space closes the number; without it a count of 12 would also match a text that
  // says 120.
  out.check(decoded > 0 && diagnostics.contains(QStringLiteral("decoded=") + QString::number(decoded) +
                                                QLatin1Char(' ')),
            QStringLiteral(
                "formatted decoder diagnostics preserve actual frame counters after inactive seek timing"));

  // The programme's pixels are kept before the preview deck changes. The later comparison needs a
  // value here, since two empty results would otherwise look like a held picture.
  const std::optional<QByteArray> retained = shownBytes(run.root());
  controller.selectPrivatePreviewDeck(1);
  const double healthyStart = now();
  checks::waitUntil(
      [&] {
        const double t = now();
        // Deck A stays at the stalled position while deck B advances from 2.0 in real time, so a
        // single snapshot carries one failed and one healthy deck.
        Run::feed(controller,
                  Run::snapshot({run.deckAPath(), stall, 1.0},
                                {run.deckBPath(), 2.0 + (t - healthyStart), 1.0}, {0.5, 1.0, 1.0}),
                  t);
        const auto healthy = controller.researchObservation(1, now());
        if (!healthy || !healthy->frameUsable) return false;
        // The wait ends only when deck 1 is usable and deck 0 is still stalled in the same pass,
        // so recovery of one deck cannot come from releasing the other.
        const auto failed = controller.researchObservation(0, now());
        return failed && failed->stalled;
      },
      60, 50);
  const auto healthy = controller.researchObservation(1, now());
  // Usability is taken from a second reading, which shows that the first one did not use the
  // observation up.
  const auto healthyAgain = controller.researchObservation(1, now());
  out.check(
      healthy && !healthy->stalled && healthyAgain && healthyAgain->frameUsable &&
          showsPicture(run.preview.get()),
      QStringLiteral("healthy selected private deck resumes usable pixels independently of another stalled "
                     "deck"));
  out.check(
      !controller.frameReady() && !controller.canShow() && run.recorded[0]->rate() == 0 && retained &&
          shownBytes(run.root()) == retained,
      QStringLiteral("a participating stalled deck keeps programme held and unarmed while healthy private "
                     "deck continues"));
  controller.selectPrivatePreviewDeck(0);
  // There is no feed between the selection and this test, so the selection itself has to clear the
  // picture.
  out.check(!showsPicture(run.preview.get()),
            QStringLiteral("selecting failed deck clears its private candidate instead of reusing retained "
                           "programme pixels"));
  // Neither deck has the index -1, so the preview choice made here does not carry over to later
  // checks.
  controller.selectPrivatePreviewDeck(-1);
}

}  // namespace glowmark::follow_offline
