// The owned 1080p25 follow check: one full-HD movie followed at rate 1 for ten seconds under
// synthetic snapshots, then paused at an exact position.

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <cmath>
#include <memory>

#include "checks/CelebrationTests.h"
#include "checks/CheckOutput.h"
#include "checks/CheckPictures.h"
#include "checks/MainThreadWait.h"
#include "follow/SeratoDeckEngine.h"
#include "follow/SeratoFollowController.h"
#include "output/OutputView.h"
#include "serato/SeratoSourceReader.h"

namespace glowmark::CelebrationTests {

namespace {

using checks::CheckOutput;

constexpr double kMovingSeconds = 10.0;
// Ticks come every 33 ms at best while a 25 fps frame lasts 40 ms, so neighbouring ticks can see
// the same frame.
constexpr double kTickSeconds = 1.0 / 30.0;
// The position lies inside a frame on purpose of the test's tolerance: 3.031 * 25 = 75.775, so the
// frame on show begins at 3.00, which is 31 ms earlier.
constexpr double kPausedPosition = 3.031;

const QString kFixture = QStringLiteral(".build/fixtures/Glowmark-Owned1080p25-with-cover.mp4");
const QString kPausedText = QStringLiteral(
    "paused25fps frame quantization remains valid while exact source-clock seek stays within25ms");

// Only deck 0 has a file. The mix puts the fader at its first end with that deck's level at 1 and
// the other at 0, so deck 1 takes no part.
SeratoSnapshot deck0At(const QString& path, double position, double velocity) {
  SeratoSnapshot snapshot;
  snapshot.version = SeratoSnapshot::supportedBuild;
  snapshot.usedBytes = 16;
  snapshot.decks = {
      {.index = 0, .audioPath = path, .videoPath = path, .position = position, .velocity = velocity},
      {.index = 1}};
  snapshot.mix = {0.0, 1.0, 0.0};
  return snapshot;
}

// Sleeps until `deadline` on the monotonic clock; a deadline already passed returns at once.
void sleepUntil(double deadline) {
  const double left = deadline - seratoMonotonicSeconds();
  // Rounding up keeps the pause from ending before the deadline: 10.1 ms left becomes 11 ms.
  if (left > 0) checks::pauseFor(int(std::ceil(left * 1000)));
}

// State of one run, used in the order setUp, moving, paused. Times are in seconds, the maxima grow
// from 0, and a firstFrame of -1 means that no usable frame has been seen yet.
struct Owned1080 {
  CheckOutput out;
  QString path;
  std::unique_ptr<SeratoFollowController> controller;
  std::unique_ptr<OutputView> canvas;

  double start = 0;
  int ticks = 0;
  double firstFrame = -1.0;
  QSet<QByteArray> digests;
  double hashMax = 0;
  double workAgeMax = 0;
  double clockErrorMax = 0;
  int overlays = 0;
  bool mutedThroughout = true;

  const SeratoDeckEngine& deck0() const { return controller->deck(0); }
  QString diagnostics(double at) const { return controller->researchDiagnostics(0, at); }

  void setUp();
  void moving();
  void tick();
  void overlay(double now2);
  void paused();
};

void Owned1080::setUp() {
  path = checks::belowCurrentFolder(kFixture).toLocalFile();
  out.check(QFileInfo(path).isFile(),
            QStringLiteral("explicit synthetic 1080p25 fixture with silent AAC and attached cover exists"));
  SeratoFollowParameters parameters;
  // The qualified rates are the two that this check feeds: 1 while moving and 0 while paused.
  parameters.calibration = SeratoFollowCalibration{
      .positionIsSeconds = true,
      .positionOriginVerified = true,
      .qualifiedRates = {0.0, 1.0},
      .normalizedMixerControls = false,
      .evidence = QStringLiteral("Synthetic owned 1080p25 cold/moving decoder test only")};
  parameters.offlineFixture = true;
  controller = std::make_unique<SeratoFollowController>(std::move(parameters));
  try {
    controller->authorizeSelections({QUrl::fromLocalFile(path)});
  } catch (...) {
    out.fail(QStringLiteral("owned fixture authorization: ") +
             checks::thrownDescription(std::current_exception()));
  }
  controller->selectPrivatePreviewDeck(0);
  canvas = std::make_unique<OutputView>(QRect(0, 0, 960, 540));
  controller->registerView(canvas.get(), false, std::nullopt);
  // The clock starts after all preparation, so authorization and view creation count neither
  // towards the ten seconds nor towards the first-frame time.
  start = seratoMonotonicSeconds();
}

void Owned1080::tick() {
  // One receipt time serves for the position, the delivery and the age of the work. At 1.5 s after
  // the start the deck is reported at 3.5.
  const double receipt = seratoMonotonicSeconds();
  const SeratoSnapshot snapshot = deck0At(path, 2.0 + (receipt - start), 1.0);
  controller->acceptOffline(snapshot, receipt);
  const auto observation = controller->researchObservation(0, seratoMonotonicSeconds());
  const QImage picture = checks::shownPicture(canvas.get());
  const std::shared_ptr<FollowPlayer> player = deck0().player();
  // Until a usable picture and a player exist, the tick measures nothing and takes no overlay. The
  // caller counts it all the same, so the schedule is kept.
  if (!observation || !observation->frameUsable || picture.isNull() || !player) return;

  if (firstFrame < 0) firstFrame = seratoMonotonicSeconds() - start;
  // Hashing a whole picture is costly, so only every eighth tick does it, about 267 ms apart. The
  // set drops repeated pictures, so its size counts distinct ones.
  if (ticks % 8 == 0) {
    QElapsedTimer hashing;
    hashing.start();
    const QByteArray bytes = checks::pixelBytes(picture);
    if (!bytes.isEmpty()) digests.insert(checks::pixelDigest(bytes));
    hashMax = std::max(hashMax, hashing.nsecsElapsed() / 1e9);
  }
  // Read after the hashing, so the work age includes that cost as well as the feed and the
  // picture.
  const double now2 = seratoMonotonicSeconds();
  const double workAge = now2 - receipt;
  workAgeMax = std::max(workAgeMax, workAge);
  // The source kept moving during the work, so the age is added to the reported position: 4.0 with
  // 0.02 s of work expects a clock of 4.02.
  clockErrorMax =
      std::max(clockErrorMax, std::abs(player->currentTime() - (snapshot.decks[0].position + workAge)));
  // Once false, the flag is never tested again, so a single audible sample is remembered to the
  // end.
  if (mutedThroughout) mutedThroughout = player->muted() && player->soundTracksRead() == 0;
  overlay(now2);
  // Written as a negated comparison so that an age that is not a number fails as well.
  if (!(workAge <= 0.5))
    out.fail(QStringLiteral("owned cold/moving work exceeded source freshness bound: ") + diagnostics(now2) +
             QStringLiteral(" hash-max=") + checks::shortestDecimal(hashMax));
}

void Owned1080::overlay(double now2) {
  // Overlay n is due n + 1 seconds after the start, so the six fall due at 1 to 6 s. If the first
  // picture comes late, the overdue ones follow one per tick.
  if (overlays >= 6 || now2 - start < overlays + 1) return;
  const std::shared_ptr<FollowPlayer> player = deck0().player();
  // The tick has already returned if there is no player. The clock may run on during the Take but
  // must not go back.
  const double clock = player->currentTime();
  const quint64 item = player->itemToken();
  Scene scene;
  scene.name = QStringLiteral("OWNED COLD TEST ") + QString::number(overlays);
  CelebrationStyle style = scene.visualStyle();
  style.motion = QStringLiteral("Marquee");
  scene.setVisualStyle(style);
  controller->takeOverlay(scene);
  const std::shared_ptr<FollowPlayer> after = deck0().player();
  out.check(after && after == player && after->itemToken() == item && after->currentTime() >= clock,
            QStringLiteral("owned moving overlay preserves decoder/item and clock"));
  ++overlays;
}

void Owned1080::moving() {
  while (seratoMonotonicSeconds() - start < kMovingSeconds) {
    tick();
    ++ticks;
    // Deadlines are counted from the start, not from the previous tick, so small delays do not add
    // up: tick 30 is always due at 1.0 s.
    sleepUntil(start + ticks * kTickSeconds);
  }
  out.note(QString::asprintf("OWNED1080 TIMINGS: first-frame=%.3f hashes=%d iterations=%d work-age-max=%.3f "
                             "clock-error-max=%.3f hash-max=%.3f ",
                             firstFrame, int(digests.size()), ticks, workAgeMax, clockErrorMax, hashMax) +
           diagnostics(seratoMonotonicSeconds()));

  // A still cover would leave a single digest however often it was sampled, so four different ones
  // prove moving video.
  out.check(firstFrame >= 0 && digests.size() >= 4,
            QStringLiteral("owned 1080p25 main video yields changing decoded pixels rather than its static "
                           "attached cover"));
  out.check(
      deck0().seekCount() == 0 && deck0().hostAnchorCount() > 0,
      QStringLiteral("continuous qualified moving transport uses a host anchor without exact-seek chasing"));
  out.check(mutedThroughout,
            QStringLiteral("owned moving decoder remains muted throughout sampled acquisition"));
  out.check(overlays == 6 && !controller->connected() && !controller->canShow(),
            QStringLiteral("six local overlay commits stay offscreen and cannot claim live source/output"));
}

void Owned1080::paused() {
  const auto settled = [this] {
    const auto observation = controller->researchObservation(0, seratoMonotonicSeconds());
    const std::shared_ptr<FollowPlayer>& player = deck0().player();
    const double distance = player ? std::abs(player->currentTime() - kPausedPosition) : kPausedPosition;
    // The limit is shorter than a 40 ms frame, so a clock rounded down to the frame start at 3.00
    // would fail; only a seek close to the exact position passes.
    return observation && observation->frameUsable && player && distance < 0.025;
  };
  checks::waitUntil(
      [&] {
        controller->acceptOffline(deck0At(path, kPausedPosition, 0.0), seratoMonotonicSeconds());
        return settled();
      },
      80, 50);
  const std::shared_ptr<FollowPlayer>& player = deck0().player();
  // The condition is evaluated again after the wait, and since it requires a player, the rate is
  // read only when there is one.
  out.check(settled() && player->rate() == 0, kPausedText);
  controller->disconnect(false);
}

}  // namespace

void runOwned1080Follow(FinishRun finish) {
  Owned1080 run;
  run.setUp();
  run.moving();
  run.paused();
  run.out.countedSummary(QStringLiteral(
      " owned 1080p25 Follow checks passed. Synthetic transport/file only; no source connection, "
      "actual selected media, audience window or audio output."));
  finish(0);
}

}  // namespace glowmark::CelebrationTests
