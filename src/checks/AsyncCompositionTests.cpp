/*
 * Feeds an offline follow controller hand-made two-deck snapshots and compares the pixels its
 * programme view shows with the picture the controller has published. A feed only hands in state,
 * and the composed picture arrives later on the main thread, so the steps poll and settle before
 * they compare. The steps build on each other: the pictures kept for crossfader 0, 1 and 0.5 are
 * the references for later checks.
 */
#include "checks/AsyncCompositionTests.h"

#include <QFileInfo>
#include <memory>

#include "checks/CheckOutput.h"
#include "checks/CheckPictures.h"
#include "checks/MainThreadWait.h"
#include "follow/LatestVideoCompositor.h"
#include "follow/SeratoFollowController.h"
#include "output/OutputView.h"
#include "serato/SeratoSourceReader.h"

namespace glowmark::AsyncCompositionTests {

namespace {

using checks::shownBytes;
using checks::showsPicture;

// Members are destroyed in reverse order, so the views go first, then the controller they were
// registered with, then this reference to the compositor. Keep that order when adding members.
struct Run {
  checks::CheckOutput out;
  QString deckA =
      checks::belowCurrentFolder(QStringLiteral(".build/fixtures/Glowmark-Deck-A.mp4")).toLocalFile();
  QString deckB =
      checks::belowCurrentFolder(QStringLiteral(".build/fixtures/Glowmark-Deck-B.mp4")).toLocalFile();
  std::shared_ptr<LatestVideoCompositor> compositor = std::make_shared<LatestVideoCompositor>();
  std::unique_ptr<SeratoFollowController> controller;
  std::unique_ptr<OutputView> programme;
  std::unique_ptr<OutputView> late;

  // Both decks paused at 2.0 s, deck 0 showing `deck0`.
  void feed(double crossfader, const QString& deck0) {
    // The position stays at 2.0 in every feed, so a changed picture can only come from the
    // crossfader or from another movie on deck 0. The time stamp is taken anew for each snapshot.
    SeratoSnapshot snapshot;
    snapshot.version = SeratoSnapshot::supportedBuild;
    snapshot.usedBytes = 16;
    snapshot.decks = {{.index = 0, .audioPath = deck0, .videoPath = deck0, .position = 2.0},
                      {.index = 1, .audioPath = deckB, .videoPath = deckB, .position = 2.0}};
    snapshot.mix = {crossfader, 1.0, 1.0};
    controller->acceptOffline(snapshot, seratoMonotonicSeconds());
  }
  void feed(double crossfader) { feed(crossfader, deckA); }

  // Nothing is rendering or waiting, and every finished render has come back to the main thread.
  void settle() {
    checks::waitUntil(
        [this] {
          // One reading serves both tests, so the running flag and the pending count belong to the
          // same moment.
          const LatestVideoCompositor::Statistics statistics = compositor->statistics();
          return !statistics.running && statistics.pending == 0;
        },
        100, 20);
    // An idle compositor has finished rendering, but its result may still be queued for the main
    // thread; the pause gives it time to arrive.
    checks::pauseFor(50);
  }

  // Two missing pictures would compare equal as empty optionals, so the checks first test that a
  // picture is there and only then compare.
  std::optional<QByteArray> published() const {
    const QImage& picture = controller->programmeImage();
    if (picture.isNull()) return std::nullopt;
    return checks::pixelBytes(picture);
  }
};

}  // namespace

void run(FinishRun finish) {
  Run run;
  checks::CheckOutput& out = run.out;
  out.check(QFileInfo(run.deckA).isFile() && QFileInfo(run.deckB).isFile(),
            QStringLiteral("owned deck movies exist"));

  SeratoFollowParameters parameters;
  parameters.calibration = SeratoFollowCalibration{
      .positionIsSeconds = true,
      .positionOriginVerified = true,
      .qualifiedRates = {0.0, 1.0},
      .normalizedMixerControls = true,
      .evidence = QStringLiteral("Explicit synthetic test semantics, not a live Serato measurement")};
  parameters.offlineFixture = true;
  parameters.asynchronousComposition = true;
  // The compositor is shared with the run because settle() reads its statistics.
  parameters.compositor = run.compositor;
  run.controller = std::make_unique<SeratoFollowController>(std::move(parameters));
  SeratoFollowController& controller = *run.controller;
  out.check(
      controller.asynchronousComposition() && !controller.canOpenProgramme(),
      QStringLiteral("an offline controller can compose off the main thread and still opens no output"));

  controller.authorizeSelections({QUrl::fromLocalFile(run.deckA), QUrl::fromLocalFile(run.deckB)});
  run.programme = std::make_unique<OutputView>(QRect(0, 0, 960, 540));
  controller.registerView(run.programme.get(), false, SeratoPreviewFeed::programme);
  checks::waitUntil(
      [&] {
        // Every attempt feeds again, because the decks may have no decoded frame yet when the
        // first snapshot arrives.
        run.feed(0.0);
        return showsPicture(run.programme.get());
      },
      100, 50);
  run.settle();
  const std::optional<QByteArray> atDeck0 = shownBytes(run.programme.get());
  out.check(atDeck0 && atDeck0 == run.published() && controller.publishedCompositions() > 0 &&
                controller.frameReady() && !controller.canShow(),
            QStringLiteral("the worker's composition reaches the programme view on the main thread"));

  run.feed(1.0);
  // Nothing may wait between this feed and the comparison: the result can then not have been
  // delivered yet, and the old picture must still be there.
  out.check(shownBytes(run.programme.get()) == atDeck0,
            QStringLiteral("a new mix is not shown before its composition comes back"));
  // A view that lost its picture would also end this wait, which is why the check below asks for a
  // picture first.
  checks::waitUntil([&] { return shownBytes(run.programme.get()) != atDeck0; }, 80, 25);
  const std::optional<QByteArray> atDeck1 = shownBytes(run.programme.get());
  out.check(atDeck1 && atDeck1 != atDeck0 && atDeck1 == run.published(),
            QStringLiteral("the composition of the new mix replaces the picture once its proof still holds"));

  // The burst ends at 0.5, a mix not fed before. A stale result for 0.0 or 1.0 would match one of
  // the two kept pictures and be noticed.
  for (const double crossfader : {0.0, 1.0, 0.0, 1.0, 0.5}) run.feed(crossfader);
  run.settle();
  const std::optional<QByteArray> middle = shownBytes(run.programme.get());
  out.check(middle && middle == run.published() && middle != atDeck0 && middle != atDeck1,
            QStringLiteral("after a burst of mixes only the newest one stays on the programme"));

  // Rejections may already have been counted during the burst, so only an increase over this value
  // says something about the next two feeds.
  const int rejected = controller.rejectedCompositions();
  // The first feed asks for a composition with movie A on deck 0, and the second puts movie B
  // there before that result can come back. Waiting between them would let the first one be
  // published.
  run.feed(0.0);
  run.feed(0.0, run.deckB);
  run.settle();
  out.check(
      controller.rejectedCompositions() > rejected && shownBytes(run.programme.get()) == middle &&
          !controller.frameReady(),
      QStringLiteral("a composition whose deck changed its movie meanwhile is dropped and the programme "
                     "keeps its picture"));

  run.late = std::make_unique<OutputView>(QRect(0, 0, 960, 540));
  controller.registerView(run.late.get(), false, SeratoPreviewFeed::programme);
  out.check(!showsPicture(run.late.get()),
            QStringLiteral("a view registered while no composition holds gets no programme picture"));
  checks::waitUntil(
      [&] {
        // This feed also puts movie A back on deck 0, so a composition can hold again.
        run.feed(0.0);
        return showsPicture(run.late.get());
      },
      100, 50);
  run.settle();
  out.check(showsPicture(run.late.get()) && shownBytes(run.late.get()) == shownBytes(run.programme.get()),
            QStringLiteral("the next composition reaches the view registered meanwhile"));

  controller.disconnect(false);
  out.summary(QStringLiteral("follow async composition"));
  finish(0);
}

}  // namespace glowmark::AsyncCompositionTests
