// The workspace in the follow mode with the real follow controller and the real audience output:
// Show hands the audience window to the follow engine, which shows the mixed programme under the
// draft's text and the DJ logo; Take changes only that overlay; a lost source holds the picture.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "FakePorts.h"
#include "follow/FollowControllerRig.h"
#include "follow/SeratoFollowRules.h"
#include "output/AudienceOutput.h"
#include "output/OutputView.h"
#include "support/TestSupport.h"
#include "workspace/Workspace.h"
#include "workspace/ports/AudienceOutputAdapter.h"
#include "workspace/ports/FollowEngineAdapter.h"

namespace glowmark::test {
namespace {

class WorkspaceFollow : public ::testing::Test {
 protected:
  void SetUp() override {
    WorkspaceComponents components = ports.take();
    output = new AudienceOutputAdapter(std::make_unique<AudienceOutput>());
    components.output.reset(output);
    components.follow.reset(follow = new FollowEngineAdapter(std::move(rig.controller)));
    ports.follow = nullptr;
    workspace = std::make_unique<Workspace>(false, std::move(components), folder.filePath("workspace.json"));
    left = rig.grantedMovieFor(controller(), "left.mp4");
    right = rig.grantedMovieFor(controller(), "right.mp4");
  }
  void TearDown() override {
    workspace.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  SeratoFollowController& controller() const { return follow->controller(); }
  OutputView* root() const { return output->output().root(); }
  SeratoSnapshot state(double cross) const {
    return seratoSnapshot(seratoDeck(0, left, 1, 0), seratoDeck(1, right, 2, 0), {cross, 1, 1});
  }
  // Following, with both decks' pictures composed.
  void follows(double cross) {
    rig.source.snapshot = state(cross);
    controller().startAutomaticFollowing(true);
    rig.settle();
    rig.poll(state(cross));
  }

  FollowControllerRig rig{
      FollowRigOptions{.offlineFixture = false, .withSource = true, .asynchronous = false}};
  FakePorts ports;
  AudienceOutputAdapter* output = nullptr;
  FollowEngineAdapter* follow = nullptr;
  QTemporaryDir folder;
  std::unique_ptr<Workspace> workspace;
  QString left, right;
};

TEST_F(WorkspaceFollow, ShowPutsTheMixUnderTheTextAndLogoAndTakeChangesOnlyTheOverlay) {
  workspace->setMode(PerformanceMode::follow);
  follows(0);
  ASSERT_TRUE(controller().canShow()) << controller().status().toStdString();

  LogoOverlaySettings logo = workspace->logo();
  QImage mark(40, 40, QImage::Format_ARGB32_Premultiplied);
  mark.fill(Qt::white);
  logo.png = pngOf(mark);
  logo.enabled = true;
  workspace->setLogo(logo);
  workspace->applyLogo();
  Scene draft = workspace->draft();
  draft.headline = "WELCOME";
  draft.videoPath = "/clips/ignored.mp4";  // the follow mode plays no scene media
  workspace->setDraft(draft);

  workspace->show(false);
  ASSERT_TRUE(workspace->outputOpen()) << workspace->status().toStdString();
  EXPECT_EQ(workspace->status(),
            "Experimental Serato programme live · video muted · overlay Take preserves both decks");
  EXPECT_TRUE(output->isFollowing());
  EXPECT_FALSE(output->output().hasPlayer());
  ASSERT_NE(root(), nullptr);
  EXPECT_EQ(root()->backdropImage().cacheKey(), controller().programmeImage().cacheKey());
  EXPECT_TRUE(controller().views().isAudience(root()));
  EXPECT_EQ(controller().committedOverlay().headline, "WELCOME");
  EXPECT_FALSE(root()->typographyLayer()->isHidden());
  EXPECT_FALSE(root()->logoLayer()->isHidden());
  EXPECT_FALSE(root()->logoLayer()->contents().isNull());
  EXPECT_EQ(workspace->live()->headline, "WELCOME");
  EXPECT_FALSE(workspace->live()->videoPath);

  // The rendered programme: deck 1's picture, the text above it, the logo on top.
  const QImage picture = root()->renderProgramme(0, QSize(1920, 1080));
  const QRectF logoRect = root()->logoLayer()->frame();
  const QPoint logoCentre(int(logoRect.center().x()), 1080 - int(logoRect.center().y()));
  EXPECT_EQ(picture.pixelColor(logoCentre), QColor(Qt::white));
  const QColor deck = controller().deck(0).frame().pixelColor(0, 0);
  EXPECT_TRUE(nearColor(picture.pixelColor(960, 1060), deck, 4)) << "below the text";

  // Take: a new overlay over the running mix; the picture and the players stay.
  const qint64 backdrop = root()->backdropImage().cacheKey();
  const auto* player = controller().deck(0).player().get();
  const int typography = root()->redrawCounts().typography;
  draft.headline = "ENCORE";
  workspace->setDraft(draft);
  workspace->takeOverlay();
  EXPECT_EQ(workspace->status(),
            "Text/photo layer taken. Video, audio state and audience window are preserved.");
  EXPECT_EQ(controller().committedOverlay().headline, "ENCORE");
  EXPECT_GT(root()->redrawCounts().typography, typography);
  EXPECT_EQ(root()->backdropImage().cacheKey(), backdrop);
  EXPECT_EQ(controller().deck(0).player().get(), player);

  // The crossfader brings deck 2 under the same overlay.
  rig.poll(state(1));
  EXPECT_TRUE(nearColor(root()->backdropImage().pixelColor(640, 360),
                        controller().deck(1).frame().pixelColor(0, 0), 4));

  // Blackout reaches the engine's audience canvas; Show lifts it.
  workspace->clear();
  EXPECT_FALSE(root()->blackLayer()->isHidden());
  workspace->show(false);
  EXPECT_TRUE(root()->blackLayer()->isHidden());

  // A lost source: the last picture stays on the audience window.
  const qint64 held = root()->backdropImage().cacheKey();
  rig.source.readFailure = "Source closed";
  rig.poll(state(1));
  EXPECT_EQ(controller().status(), "Source lost · retrying automatically · Source closed");
  EXPECT_EQ(root()->backdropImage().cacheKey(), held);
  EXPECT_TRUE(workspace->outputOpen());

  workspace->returnToDJ();
  EXPECT_FALSE(output->isFollowing());
  EXPECT_FALSE(controller().views().contains(root()));
}

TEST_F(WorkspaceFollow, ShowBeforeTheSourceIsReadyOpensAndWaits) {
  workspace->setMode(PerformanceMode::follow);
  workspace->show(false);
  ASSERT_TRUE(workspace->outputOpen());
  EXPECT_EQ(workspace->status(),
            "Programme window open · waiting for authorized video. "
            "Experimental Serato 4.0.9 · disconnected. "
            "2 saved video access selections · matching loaded videos resolve automatically");
  // Take before the engine can show is refused.
  workspace->takeOverlay();
  EXPECT_TRUE(workspace->status().startsWith("Programme not ready. "));

  follows(0.5);
  // The audience canvas was handed over at Show: the programme reaches it once it is ready.
  EXPECT_EQ(root()->backdropImage().cacheKey(), controller().programmeImage().cacheKey());
}

}  // namespace
}  // namespace glowmark::test
