/*
 * Builds the shared state of the offline follow checks and drives the scenario groups over it,
 * from synthetic snapshots up to the final summary. A group makes a snapshot with `snapshot` or
 * `both` and hands it to a controller through `feed`, which stamps it with the monotonic clock
 * unless a time is given. The groups share one `Run` and use objects that earlier ones left in it,
 * so the first exception ends the sequence and is recorded as a failure.
 */
#include "checks/FollowOfflineRun.h"

#include "checks/CelebrationTests.h"
#include "checks/CheckPictures.h"
#include "follow/SeratoDeckEngine.h"
#include "media/GuestVideoLoop.h"
#include "output/MediaSourceViews.h"
#include "serato/SeratoSourceReader.h"

namespace glowmark {

namespace follow_offline {

Run::Run()
    : deckA(checks::belowCurrentFolder(QStringLiteral(".build/fixtures/Glowmark-Deck-A.mp4"))),
      deckB(checks::belowCurrentFolder(QStringLiteral(".build/fixtures/Glowmark-Deck-B.mp4"))),
      workFolder(checks::belowCurrentFolder(QStringLiteral(".build/serato-follow-tests"))),
      privateCache(checks::belowCurrentFolder(QStringLiteral(".build/serato-follow-tests/private-cache"))) {}

// Defined here because the header only forward-declares some of the types held by `unique_ptr`,
// and deleting them needs the full definitions included above.
Run::~Run() = default;

SeratoSnapshot Run::snapshot(const DeckFeed& deck0, const DeckFeed& deck1, const SeratoMixState& mix) {
  SeratoSnapshot snapshot;
  snapshot.version = SeratoSnapshot::supportedBuild;
  snapshot.usedBytes = 16;
  snapshot.mix = mix;
  int index = 0;
  // The decks get their indexes from their order, 0 and then 1, and each path serves as both audio
  // and video.
  for (const DeckFeed& deck : {deck0, deck1})
    snapshot.decks.push_back({.index = index++,
                              .audioPath = deck.path,
                              .videoPath = deck.path,
                              .position = deck.position,
                              .velocity = deck.velocity});
  return snapshot;
}

SeratoSnapshot Run::both(double position, double velocity, double crossfader, double left,
                         double right) const {
  return snapshot({deckAPath(), position, velocity}, {deckBPath(), position, velocity},
                  {crossfader, left, right});
}

void Run::feed(SeratoFollowController& controller, const SeratoSnapshot& snapshot, std::optional<double> at) {
  controller.acceptOffline(snapshot, at.value_or(now()));
}

// One clock reading gives both position and receipt time: with a start at 100.0 and a reading of
// 101.5 the decks stand at 3.5. `twoDeck` and `transportStart` must be set before.
void Run::advancingFeed() {
  const double t = now();
  feed(*twoDeck, both(2.0 + (t - transportStart), 1.0, 0.5), t);
}

double now() {
  return seratoMonotonicSeconds();
}

std::unique_ptr<SeratoFollowController> offlineController(
    const std::optional<SeratoFollowCalibration>& calibration) {
  SeratoFollowParameters parameters;
  parameters.calibration = calibration;
  parameters.offlineFixture = true;
  return std::make_unique<SeratoFollowController>(std::move(parameters));
}

// Compares the frame source itself, so another player of the same movie does not count. A missing
// view, player or preview layer gives false.
bool showsPlayer(const OutputView* view, const std::shared_ptr<FollowPlayer>& player) {
  if (!view || !player || !view->deckPreviewLayer()) return false;
  return view->deckPreviewLayer()->source() == player->frameSource();
}

// A missing player counts as not muted. The muted flag alone is not enough, since a silent player
// could still be reading a sound track.
bool muted(const std::shared_ptr<FollowPlayer>& player) {
  return player && player->muted() && player->soundTracksRead() == 0;
}

}  // namespace follow_offline

namespace CelebrationTests {

void runFollowOffline(FinishRun finish) {
  using namespace follow_offline;
  Run run;
  try {
    for (void (*group)(Run&) :
         {realtimeActivity, mediaAuthorization, researchArguments, timingQualification, mixerQualification,
          decoderInterruption, twoDeckProgramme, guestLayer, transitions, advancingTransport,
          researchInspection, stalledTransport, scopeChanges, identityReplacement})
      group(run);
  } catch (...) {
    run.out.fail(QStringLiteral("offline Follow checks ") +
                 checks::thrownDescription(std::current_exception()));
  }
  run.out.countedSummary(
      QStringLiteral(" offline Follow assertions passed. Owned file/video fixtures only; no Serato marker, "
                     "process, shared memory or audience presentation read/opened."));
  finish(0);
}

}  // namespace CelebrationTests

}  // namespace glowmark
