/*
 * Checks the guest video panel twice against a double of the loop and once against the real one.
 * The first two tests set the double's state through the rig and read the buttons, the text lines
 * and the workspace's status. The last makes a short clip with ffmpeg, prepares it through
 * GuestVideoAdapter and looks at the layers of the panel's preview. In the second and third tests
 * the panel exists before the state changes, so it has to follow without being told.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>

#include "OperatorRig.h"
#include "media/GuestVideoLoop.h"
#include "operator/GuestVideoPanel.h"
#include "operator/LineLimitedText.h"
#include "operator/OperatorBlocks.h"
#include "operator/PanelParts.h"
#include "operator/SelectableText.h"
#include "operator/UserGuideView.h"
#include "output/OutputView.h"
#include "serato/SeratoGuestMediaAccess.h"
#include "support/FixtureMedia.h"
#include "support/Waiting.h"
#include "workspace/ports/GuestVideoAdapter.h"

namespace glowmark {
namespace {

// Gives null when the view holds some other kind of content.
GuestVideoPanel* panelOf(OperatorView* view) {
  return qobject_cast<GuestVideoPanel*>(view->content());
}

TEST(GuestVideoPanel, ButtonsFollowTheLoopAndTheMode) {
  // Play needs a prepared video that is not yet running and a mode other than karaoke. Choosing is
  // blocked while preparing or playing. Eject works in both, so the operator can always get out of
  // them.
  const struct Case {
    const char* state;
    bool preparing, ready, active;
    PerformanceMode mode;
    bool choose, play, eject, spinner, loops;
  } cases[] = {
      {"nothing chosen", false, false, false, PerformanceMode::standalone, true, false, false, false, false},
      {"preparing", true, false, false, PerformanceMode::standalone, false, false, true, true, false},
      {"ready, standalone", false, true, false, PerformanceMode::standalone, true, true, true, false, false},
      {"ready, following", false, true, false, PerformanceMode::follow, true, true, true, false, false},
      {"ready, karaoke", false, true, false, PerformanceMode::karaoke, true, false, true, false, false},
      {"playing", false, true, true, PerformanceMode::standalone, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // A new rig for each row keeps state from leaking between them. Mode and loop are set before
    // the panel is made, so its first appearance is what gets tested.
    test::OperatorRig rig;
    rig.workspace->setMode(c.mode);
    // Set for each row, so that a hidden loops line is due to the state and not to a count of
    // zero.
    rig.guest->loopCount = 3;
    rig.guest->set(c.preparing, c.ready, c.active);
    // The panel has to be shown, because isVisible() is false for any child of a hidden window.
    GuestVideoPanel* panel = panelOf(rig.view(OperatorModule::video, true));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->chooseButton()->button()->isEnabled(), c.choose);
    EXPECT_EQ(panel->playButton()->button()->isEnabled(), c.play);
    EXPECT_EQ(panel->ejectButton()->button()->isEnabled(), c.eject);
    EXPECT_EQ(panel->progress()->isVisible(), c.spinner);
    EXPECT_EQ(panel->loopsLine()->isVisible(), c.loops);
    if (c.loops) {
      EXPECT_EQ(panel->loopsLine()->label()->text(), "Completed loops: 3");
    }
    EXPECT_TRUE(panel->tutorialButton()->button()->isEnabled());
  }
}

TEST(GuestVideoPanel, ItShowsTheLoopsTextsAndItsButtonsCallTheWorkspace) {
  test::OperatorRig rig;
  GuestVideoPanel* panel = panelOf(rig.view(OperatorModule::video, true));
  EXPECT_TRUE(test::labelTexts(panel).contains("CUSTOMER VIDEO · INDEPENDENT LOOP"));
  EXPECT_EQ(panel->nameLine()->text()->text(), "No guest video selected");
  EXPECT_EQ(panel->playButton()->button()->text(), "Play loop");
  EXPECT_EQ(panel->playButton()->button()->property("prominent"), true);
  EXPECT_EQ(panel->tutorialButton()->button()->text(), "Read the guest-video tutorial");
  EXPECT_TRUE(panel->statusLine()->text()->textInteractionFlags() & Qt::TextSelectableByMouse);

  // The texts are put in first, and the panel is expected to show them after set().
  rig.guest->called = "party.mp4";
  rig.guest->said = "Ready privately · muted · repeats until Eject.";
  rig.guest->set(false, true, false);
  EXPECT_EQ(panel->nameLine()->text()->text(), "party.mp4");
  EXPECT_EQ(panel->statusLine()->text()->text(), "Ready privately · muted · repeats until Eject.");
  panel->ejectButton()->button()->click();
  EXPECT_EQ(rig.guest->clears, 1);
  EXPECT_EQ(rig.workspace->status(), "Guest video ejected. Original file is unchanged.");
  // Play needs a ready loop again after the eject, and a mode other than karaoke.
  rig.guest->set(false, true, false);
  rig.workspace->setMode(PerformanceMode::standalone);
  panel->playButton()->button()->click();  // the double does not start
  // When the start fails, the workspace passes on the loop's own text as its status.
  EXPECT_EQ(rig.workspace->status(), rig.guest->said);

  // The tutorial opens the guide at its chapter, even when it shows another one.
  rig.windows->showGuide("start", true);
  panel->tutorialButton()->button()->click();
  EXPECT_EQ(rig.windows->guideChapter(), "guest-video");
  auto* guide = qobject_cast<UserGuideView*>(rig.view(OperatorModule::help)->content());
  ASSERT_NE(guide, nullptr);
  EXPECT_EQ(guide->selected(), "guest-video");
}

TEST(GuestVideoPanel, ThePreviewShowsThePreparedPosterPrivately) {
  QTemporaryDir folder;
  const QString movie = test::makeWithFfmpeg(
      folder.filePath("guest.mp4"), {"-f", "lavfi", "-i", "color=c=blue:s=320x180:r=25:d=0.5", "-c:v",
                                     "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  // The plain pointer is kept for the test's own calls. Ownership goes to the components and from
  // there to the workspace, which must therefore outlive its use.
  auto* guest = new GuestVideoAdapter(std::make_unique<GuestVideoLoop>(SeratoGuestMediaAccess::make));
  WorkspaceComponents parts;
  parts.guestVideo.reset(guest);
  // A fixed one-pixel picture stands in for drawing thumbnails, which play no part here.
  parts.thumbnail = [](const Scene&) { return QImage(1, 1, QImage::Format_RGB32); };
  Workspace workspace(false, std::move(parts));
  {
    // The inner scope ends the coordinator before the workspace it refers to, and lets the
    // deferred deletes after it run while the workspace still exists.
    OperatorWindowCoordinator windows(workspace, nullptr);
    GuestVideoPanel* panel = qobject_cast<GuestVideoPanel*>(
        windows.prepareModule(OperatorModule::video, true)->findChild<OperatorView*>()->content());
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->preview()->guestLayer());  // nothing chosen: an empty black picture
    EXPECT_FALSE(panel->preview()->blackLayer()->isHidden());
    guest->prepare(movie, {});
    // Preparing goes on in the background, so the test waits for it and prints the loop's status
    // if it never becomes ready.
    ASSERT_TRUE(test::waitUntil([&] { return guest->ready(); })) << guest->status().toStdString();
    ASSERT_TRUE(panel->preview()->guestLayer());
    // Equal cache keys mean that the layer shows the poster's own image data and not merely a
    // similar picture.
    EXPECT_EQ(panel->preview()->guestLayer()->contents().cacheKey(), guest->loop().poster().cacheKey());
    EXPECT_TRUE(panel->preview()->blackLayer()->isHidden());
    EXPECT_FALSE(workspace.outputOpen());  // private: the audience saw nothing
    windows.shutdown();
  }
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace glowmark
