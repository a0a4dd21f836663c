/*
 * Takes one movie through a complete standalone session: import, Show, playback, overlay Take,
 * blackout, Show again and return to DJ. The workspace receives the commands and owns the audience
 * output through an adapter, while a reference kept aside lets each step compare what the
 * workspace reports with what the output really does. The steps build on each other and must stay
 * in this order, because the player and window obtained at the first Show are the identities that
 * later steps expect to find again. Waits turn the event loop so that loading and playback can
 * proceed between the checks.
 */
#include <QFileInfo>
#include <memory>

#include "checks/CelebrationTests.h"
#include "checks/CheckOutput.h"
#include "checks/CheckPictures.h"
#include "checks/MainThreadWait.h"
#include "output/AudienceOutput.h"
#include "platform/layers/MediaClock.h"
#include "workspace/Workspace.h"
#include "workspace/ports/AudienceOutputAdapter.h"

namespace glowmark::CelebrationTests {

namespace {

using checks::CheckOutput;

const QString kMovie = QStringLiteral(".build/fixtures/Glowmark-Deck-A.mp4");

// Status lines are confirmed only once the saves they may have started are written.
const QString& settledStatus(Workspace& workspace) {
  workspace.flushSaves();
  return workspace.status();
}

QImage programmeNow(const AudienceOutput& audience) {
  // Without a root view the result is a null image, which the playback check rejects explicitly.
  // The programme is rendered for the present media time, so two calls some time apart can show
  // different frames.
  const OutputView* root = audience.root();
  return root ? root->renderProgramme(platform::currentMediaTime(), QSize(480, 270)) : QImage();
}

}  // namespace

void runPlayback(FinishRun finish) {
  CheckOutput out;
  const QString movie = checks::belowCurrentFolder(kMovie).toLocalFile();
  out.check(QFileInfo(movie).isFile(), QStringLiteral("owned playback movie exists"));

  auto owned = std::make_unique<AudienceOutput>();
  // Moving the unique pointer into the adapter hands over ownership but leaves the object where it
  // is, so this reference stays usable while its new owner keeps it.
  AudienceOutput& audience = *owned;
  WorkspaceComponents components;
  components.output = std::make_unique<AudienceOutputAdapter>(std::move(owned));
  Workspace workspace(false, std::move(components));
  workspace.setMode(PerformanceMode::standalone);

  workspace.importMedia(movie, false);
  // Allows up to 400 pauses of 25 ms, about ten seconds. The answer is not kept, because an import
  // that did not finish shows in the draft and status checked next.
  checks::waitUntil([&workspace] { return !workspace.busy(); }, 400, 25);
  out.check(
      workspace.draft().videoPath == movie && workspace.draft().posterPNG &&
          !workspace.draft().posterPNG->isEmpty() &&
          settledStatus(workspace) ==
              QStringLiteral("Video ready. Draft uses a still poster; audience video plays after Show.") &&
          !workspace.outputOpen(),
      QStringLiteral("movie prepared privately as the draft with its poster"));

  workspace.show(false);
  // These pointers do not own anything. They record which player and window the first Show
  // produced, so that later steps can detect a replacement.
  const platform::MoviePlayer* player = audience.videoPlayer();
  const ProgrammeWindow* window = audience.window();
  out.check(workspace.outputOpen() && workspace.live() && workspace.live()->videoPath == movie && player &&
                window && !window->isVisible() &&
                settledStatus(workspace) ==
                    QStringLiteral("Standalone live. Same-media Show preserves the player and clock; Take "
                                   "changes only text/photo."),
            QStringLiteral("Show puts the movie on the hidden programme window"));
  if (!player) out.fail(QStringLiteral("scene video player exists"));

  // The clock has to pass 0.2 s before the first picture is taken, so the comparison starts from a
  // movie that is really running and not from its opening delay.
  const bool started = checks::waitUntil([player] { return player->currentTime() > 0.2; }, 200, 25);
  const double before = player->currentTime();
  const QImage earlier = programmeNow(audience);
  checks::pauseFor(400);
  const QImage later = programmeNow(audience);
  // The 400 ms pause has to move the clock by more than 0.2 s, which leaves half of it as slack.
  // Different pixels are required too, since a clock can run over a frozen picture.
  out.check(started && audience.playerRate() == 1.0 && player->currentTime() > before + 0.2 &&
                !earlier.isNull() && checks::pixelBytes(earlier) != checks::pixelBytes(later),
            QStringLiteral("scene video plays on the programme and its pictures move"));

  // Only the name changes in this copy, so the movie path stays the same and the Take has no new
  // media to bring in.
  Scene draft = workspace.draft();
  draft.name = QStringLiteral("PLAYBACK TAKE");
  workspace.setDraft(draft);
  // Taken right before the Take. An equal clock afterwards is accepted, a smaller one would mean
  // that the movie was restarted.
  const double beforeTake = player->currentTime();
  workspace.takeOverlay();
  out.check(
      audience.videoPlayer() == player && audience.window() == window && workspace.live() &&
          workspace.live()->name == QStringLiteral("PLAYBACK TAKE") && player->currentTime() >= beforeTake &&
          audience.playerRate() == 1.0 &&
          settledStatus(workspace) ==
              QStringLiteral("Text/photo layer taken. Video, audio state and audience window are preserved."),
      QStringLiteral("Take changes the text and keeps the player, its clock and the window"));

  workspace.clear();
  // The rate must be 0 on the output itself, so a movie that ran on unseen behind the black would
  // fail.
  out.check(workspace.blackout() && audience.blackedOut() && audience.playerRate() == 0.0 &&
                settledStatus(workspace) ==
                    QStringLiteral("Blackout. Output is opaque black; use Show or Return to DJ."),
            QStringLiteral("Blackout pauses the movie behind opaque black"));

  // The blackout position is the lower bound for the next Show: resuming may continue from it but
  // not begin again at zero.
  const double paused = player->currentTime();
  workspace.show(false);
  out.check(!workspace.blackout() && audience.videoPlayer() == player && audience.playerRate() == 1.0 &&
                player->currentTime() >= paused,
            QStringLiteral("Show of the same media plays on with the same player"));

  workspace.returnToDJ();
  // Both sides are asked anew here: the workspace must have no live scene, and the output must
  // have given up its window and player. The pointers from the first Show are not used again after
  // this step.
  out.check(
      !workspace.outputOpen() && !workspace.live() && !audience.window() && !audience.videoPlayer() &&
          settledStatus(workspace) == QStringLiteral("Glowmark audience output closed; overlay cleared. DJ "
                                                     "software stays under your control."),
      QStringLiteral("Return to DJ closes the output and forgets the movie"));

  out.summary(QStringLiteral("composition playback"));
  finish(0);
}

}  // namespace glowmark::CelebrationTests
