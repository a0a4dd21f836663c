#pragma once

// The offline follow check run: one strictly ordered sequence of scenario
// groups over the real follow engine, media access, research grants, audience
// output and guest video loop, with the owned fixture movies and synthetic
// snapshots of the DJ software's state, never its live source. Each group
// starts where the one before stopped; the objects that later groups go on
// using live in the run.

#include <QString>
#include <QUrl>
#include <array>
#include <memory>
#include <optional>

#include "checks/CheckOutput.h"
#include "follow/FollowPlayer.h"
#include "follow/SeratoFollowCalibration.h"
#include "follow/SeratoFollowController.h"
#include "output/AudienceOutput.h"
#include "output/OutputView.h"
#include "scene/Scene.h"
#include "serato/SeratoSnapshot.h"

namespace glowmark {
class GuestVideoLoop;
class GuestLoopFeed;
class SeratoDeckEngine;
}  // namespace glowmark

namespace glowmark::follow_offline {

// One deck of a synthetic snapshot.
struct DeckFeed {
  std::optional<QString> path;  // audio and video path alike
  double position = 0;
  double velocity = 0;
};

struct Run {
  checks::CheckOutput out;
  // The fixture movies and the work folder, below the current folder.
  QUrl deckA;
  QUrl deckB;
  QUrl workFolder;
  QUrl privateCache;

  // From the rate group on: positions in seconds from the movie start, rates 0 and 1.
  SeratoFollowCalibration synthetic;

  // Controllers first, so that every canvas goes before the controller it is registered with.
  std::unique_ptr<SeratoFollowController> uncalibrated;
  std::unique_ptr<SeratoFollowController> secondsScale;
  std::unique_ptr<SeratoFollowController> singleDeck;
  std::unique_ptr<SeratoFollowController> endpoint;
  std::unique_ptr<SeratoFollowController> twoDeck;
  std::unique_ptr<SeratoFollowController> identity;
  std::unique_ptr<SeratoDeckEngine> loose;
  std::unique_ptr<AudienceOutput> audience;
  std::unique_ptr<GuestVideoLoop> guest;
  std::unique_ptr<GuestLoopFeed> guestFeed;

  std::unique_ptr<OutputView> privateView;
  std::unique_ptr<OutputView> audienceView;
  std::unique_ptr<OutputView> endpointPreview;
  std::unique_ptr<OutputView> endpointProgramme;
  std::unique_ptr<OutputView> preview;
  std::unique_ptr<OutputView> tile;
  std::unique_ptr<OutputView> lateCanvas;
  std::unique_ptr<OutputView> lateTile;
  std::unique_ptr<OutputView> newScopeCanvas;
  std::unique_ptr<OutputView> identityTile;

  // The two-deck controller's overlay scene, and its deck players as last recorded.
  Scene fixtureScene;
  std::array<std::shared_ptr<FollowPlayer>, 2> recorded;
  // When the advancing synthetic transport started.
  double transportStart = 0;

  Run();
  ~Run();
  QString deckAPath() const { return deckA.toLocalFile(); }
  QString deckBPath() const { return deckB.toLocalFile(); }
  // The audience output's root canvas; none before it exists.
  OutputView* root() const { return audience ? audience->root() : nullptr; }

  // A snapshot of the supported build with 16 used bytes.
  static SeratoSnapshot snapshot(const DeckFeed& deck0, const DeckFeed& deck1, const SeratoMixState& mix);
  // Deck A on deck 0 and deck B on deck 1, both at `position` with `velocity`.
  SeratoSnapshot both(double position, double velocity, double crossfader, double left = 1.0,
                      double right = 1.0) const;
  // Hands `snapshot` to `controller` as received now (or at `at`).
  static void feed(SeratoFollowController& controller, const SeratoSnapshot& snapshot,
                   std::optional<double> at = std::nullopt);
  // The advancing transport of both decks at rate 1 from `transportStart`, crossfader in the middle.
  void advancingFeed();
};

// The monotonic clock of receipt times.
double now();
// A controller that only ever takes synthetic snapshots and composes on the main thread.
std::unique_ptr<SeratoFollowController> offlineController(
    const std::optional<SeratoFollowCalibration>& calibration);
// Whether the canvas shows `player` itself in its deck preview layer.
bool showsPlayer(const OutputView* view, const std::shared_ptr<FollowPlayer>& player);
// Follow movies never play sound: their players decode no sound track at all.
bool muted(const std::shared_ptr<FollowPlayer>& player);

// The groups, in run order. Each throws where an operation that should
// succeed does not; the run turns that into its one FAIL line.
void realtimeActivity(Run& run);
void mediaAuthorization(Run& run);
void researchArguments(Run& run);
void timingQualification(Run& run);
void mixerQualification(Run& run);
void decoderInterruption(Run& run);
void twoDeckProgramme(Run& run);
void guestLayer(Run& run);
void transitions(Run& run);
void advancingTransport(Run& run);
void researchInspection(Run& run);
void stalledTransport(Run& run);
void scopeChanges(Run& run);
void identityReplacement(Run& run);

}  // namespace glowmark::follow_offline
