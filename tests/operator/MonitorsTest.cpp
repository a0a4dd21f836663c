/*
 * Checks what the two deck monitors and the programme monitor between them show, first as plain
 * rules from state to picture, title and caption, then in real windows. Mode, open output and
 * guest loop decide the kind of picture; a canvas is kept while its kind stays the same and
 * replaced when it changes. Captions and scenes follow the workspace at once, but canvas work is
 * deferred, so several tests run the event loop with qWait(0) before they look. The last two tests
 * use the real follow and camera controllers to check that canvases are registered with them and
 * receive their pictures.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "OperatorRig.h"
#include "follow/FollowControllerRig.h"
#include "follow/SeratoFollowRules.h"
#include "follow/SeratoProgrammePreview.h"
#include "media/LiveCameraController.h"
#include "operator/ConsoleView.h"
#include "operator/PictureFrame.h"
#include "operator/ProgrammeMonitors.h"
#include "output/OutputView.h"
#include "workspace/ports/FollowEngineAdapter.h"
#include "workspace/ports/LiveCameraAdapter.h"

namespace glowmark {
namespace {

using monitor_rules::Picture;
using monitor_rules::State;

// The rows fix which condition wins. A guest loop takes the middle in follow mode and over an open
// output alike, yet leaves the decks alone. An open output turns the draft into the live design
// outside follow mode, and changes nothing within it, as the first and last rows show.
TEST(MonitorRules, TitlesPicturesAndCaptions) {
  struct Row {
    State state;
    Picture deck;
    QString deckCaption;
    QString title;
    Picture middle;
    QString middleCaption;
  } rows[] = {
      {{.mode = PerformanceMode::follow},
       Picture::follow,
       "deck line",
       "PROGRAMME",
       Picture::follow,
       "mix line"},
      {{.mode = PerformanceMode::follow, .guestActive = true, .guestLoops = 3},
       Picture::follow,
       "deck line",
       "GUEST LOOP",
       Picture::guest,
       "Independent guest video · muted · loops 3"},
      {{.mode = PerformanceMode::karaoke, .outputOpen = true, .guestActive = true},
       Picture::placeholder,
       "Serato mode only",
       "GUEST LOOP",
       Picture::guest,
       "Independent guest video · muted · loops 0"},
      {{.mode = PerformanceMode::standalone, .outputOpen = true},
       Picture::placeholder,
       "Serato mode only",
       "LIVE DESIGN",
       Picture::scene,
       "Committed design · video on output"},
      {{.mode = PerformanceMode::karaoke},
       Picture::placeholder,
       "Serato mode only",
       "PRIVATE DRAFT",
       Picture::scene,
       "Private until Take / Show"},
      {{.mode = PerformanceMode::follow, .outputOpen = true},
       Picture::follow,
       "deck line",
       "PROGRAMME",
       Picture::follow,
       "mix line"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title.toStdString());
    // The flag asks for a deck when false and for the middle when true.
    EXPECT_EQ(monitor_rules::picture(row.state, false), row.deck);
    // The line passed in comes back in follow mode without a guest; otherwise a fixed text
    // replaces it. A deck in karaoke mode thus answers "Serato mode only" and drops "deck line".
    EXPECT_EQ(monitor_rules::caption(row.state, false, "deck line"), row.deckCaption);
    EXPECT_EQ(monitor_rules::programmeTitle(row.state), row.title);
    EXPECT_EQ(monitor_rules::picture(row.state, true), row.middle);
    EXPECT_EQ(monitor_rules::caption(row.state, true, "mix line"), row.middleCaption);
  }
}

struct ConsoleRig : test::OperatorRig {
  ConsoleView* console = nullptr;
  ConsoleRig() {
    windows->showMain();
    // The console field hides the base's console() function, so the call has to be qualified.
    console = qobject_cast<ConsoleView*>(OperatorRig::console()->content());
  }
  // Looks the monitors up on each call, because switching to the strip and back drops them and
  // builds new ones; a stored pointer would dangle.
  MonitorView* middle() const { return console->monitors()->programme(); }
  // Edits a copy of the draft and hands it back through setDraft(), so the views hear of the
  // change.
  void typeName(const QString& name) {
    Scene draft = workspace->draft();
    draft.name = name;
    workspace->setDraft(draft);
  }
};

TEST(ProgrammeMonitors, StandaloneShowsTheDraftUntilShowThenTheLiveScene) {
  ConsoleRig rig;
  ASSERT_NE(rig.console->monitors(), nullptr);
  MonitorView* deck1 = rig.console->monitors()->deck1();
  MonitorView* deck2 = rig.console->monitors()->deck2();
  EXPECT_EQ(deck1->titleLabel()->text(), "DECK 1");
  EXPECT_EQ(deck2->titleLabel()->text(), "DECK 2");
  for (MonitorView* deck : {deck1, deck2}) {
    EXPECT_EQ(deck->pictureKind(), Picture::placeholder);
    EXPECT_NE(qobject_cast<PlaceholderPicture*>(deck->frame()->picture()), nullptr);
    EXPECT_EQ(deck->captionLabel()->text(), "Serato mode only");
  }
  EXPECT_EQ(rig.middle()->titleLabel()->text(), "PRIVATE DRAFT");
  EXPECT_EQ(rig.middle()->captionLabel()->text(), "Private until Take / Show");
  OutputView* canvas = rig.middle()->sceneCanvas();
  ASSERT_NE(canvas, nullptr);

  rig.typeName("Mia");
  EXPECT_EQ(rig.middle()->scenePreview()->scene.name, "Mia");
  // The preview's data is new at once, but the canvas draws in a later event pass. The count is
  // taken before that pass and need only rise, as the number of redraws is not part of the rule.
  const int drawn = canvas->redrawCounts().typography;
  QTest::qWait(0);
  EXPECT_GT(canvas->redrawCounts().typography, drawn);

  // Show: the live scene with text as the switch says; typing no longer reaches the monitor.
  rig.workspace->setTextEnabled(false);
  EXPECT_TRUE(rig.middle()->scenePreview()->textVisible);  // output closed: the draft's text always shows
  Scene live = rig.workspace->draft();
  // Set before the output opens, so that there is a live scene to show. Opened without one, the
  // monitor falls back to the draft, as the end of this test checks.
  rig.workspace->setLive(live);
  rig.workspace->setOutputOpen(true);
  EXPECT_EQ(rig.middle()->titleLabel()->text(), "LIVE DESIGN");
  EXPECT_EQ(rig.middle()->captionLabel()->text(), "Committed design · video on output");
  EXPECT_FALSE(rig.middle()->scenePreview()->textVisible);
  // The draft is now "Noor" while the live scene is still "Mia", which tells the two sources
  // apart.
  rig.typeName("Noor");
  EXPECT_EQ(rig.middle()->scenePreview()->scene.name, "Mia");
  EXPECT_EQ(rig.middle()->sceneCanvas(), canvas);  // same kind, same canvas

  rig.workspace->setLive(std::nullopt);  // open without a live scene: the draft
  EXPECT_EQ(rig.middle()->scenePreview()->scene.name, "Noor");
}

TEST(ProgrammeMonitors, FollowModeShowsTheReadoutsAndAGuestLoopTakesOnlyTheMiddle) {
  ConsoleRig rig;
  rig.workspace->setMode(PerformanceMode::follow);
  MonitorView* deck1 = rig.console->monitors()->deck1();
  EXPECT_EQ(rig.middle()->titleLabel()->text(), "PROGRAMME");
  EXPECT_EQ(rig.middle()->captionLabel()->text(), "Source mix unknown");
  EXPECT_EQ(deck1->captionLabel()->text(), "No deck state");
  // An engine without monitor canvases: the placeholder stands in.
  EXPECT_EQ(rig.middle()->pictureKind(), Picture::placeholder);
  EXPECT_EQ(rig.middle()->sceneCanvas(), nullptr);

  rig.follow->mix = "Deck 1 owns the mix";
  rig.follow->decks = {"Deck 1 · 124.0 BPM", "Deck 2 · paused"};
  EXPECT_EQ(deck1->captionLabel()->text(), "No deck state");  // not until the engine announces
  rig.follow->announce();
  EXPECT_EQ(rig.middle()->captionLabel()->text(), "Deck 1 owns the mix");
  EXPECT_EQ(deck1->captionLabel()->text(), "Deck 1 · 124.0 BPM");
  EXPECT_EQ(rig.console->monitors()->deck2()->captionLabel()->text(), "Deck 2 · paused");

  rig.guest->setActive(true);
  rig.guest->setLoops(2);
  EXPECT_EQ(rig.middle()->titleLabel()->text(), "GUEST LOOP");
  EXPECT_EQ(rig.middle()->captionLabel()->text(), "Independent guest video · muted · loops 2");
  EXPECT_EQ(deck1->captionLabel()->text(), "Deck 1 · 124.0 BPM");
  // The count changes while the loop is already active, so the caption has to follow it without a
  // new activation.
  rig.guest->setLoops(3);
  EXPECT_EQ(rig.middle()->captionLabel()->text(), "Independent guest video · muted · loops 3");
}

TEST(ProgrammeMonitors, LivePicturesComeFromTheirSourcesAndAreReplacedWithTheKind) {
  test::OperatorRig rig;
  rig.windows->showMain();
  OperatorView* view = rig.console();
  // The lambdas hold both counters by reference, so these are declared before the monitors and
  // outlive them.
  int configured = 0;
  QList<SeratoPreviewFeed> feeds;
  MonitorSources sources{
      .followPreview =
          [&feeds](SeratoPreviewFeed feed, QWidget*) {
            feeds.append(feed);
            return new QWidget;
          },
      .guestPreview = [](QWidget*) { return new QLabel("guest"); },
      .configureProgramme = [&configured](OutputView&) { ++configured; },
  };
  ProgrammeMonitors monitors(*view, sources);
  QTest::qWait(0);
  EXPECT_EQ(configured, 1);  // the programme canvas is configured after its update
  rig.workspace->setMode(PerformanceMode::follow);
  // One canvas is made for each monitor, from left to right.
  EXPECT_EQ(feeds, (QList<SeratoPreviewFeed>{SeratoPreviewFeed::deck1, SeratoPreviewFeed::programme,
                                             SeratoPreviewFeed::deck2}));
  // A QPointer turns null when its widget is destroyed, which tells a replaced picture from one
  // merely hidden. The status change that follows must neither replace it nor ask for another
  // feed.
  const QPointer<QWidget> programme = monitors.programme()->frame()->picture();
  rig.workspace->setStatus("another change");
  EXPECT_EQ(monitors.programme()->frame()->picture(), programme.data());
  EXPECT_EQ(feeds.size(), 3);

  rig.guest->setActive(true);
  // No event pass comes after setActive() in this test, so the old canvas is destroyed during the
  // switch and not left to a deferred delete.
  EXPECT_TRUE(programme.isNull());  // the follow canvas went with its kind
  EXPECT_NE(qobject_cast<QLabel*>(monitors.programme()->frame()->picture()), nullptr);
  EXPECT_EQ(feeds.size(), 3);
}

TEST(ProgrammeMonitors, StripModeBuildsNoMonitorAndNoCanvas) {
  ConsoleRig rig;
  rig.windows->toggleMini();
  EXPECT_EQ(rig.console->monitors(), nullptr);
  EXPECT_TRUE(rig.console->findChildren<OutputView*>().isEmpty());
  EXPECT_TRUE(rig.console->findChildren<MonitorView*>().isEmpty());
  rig.windows->toggleMini();
  ASSERT_NE(rig.console->monitors(), nullptr);
  // A single canvas comes back, since in standalone mode both decks are placeholders and the
  // middle alone draws a scene.
  EXPECT_EQ(rig.console->findChildren<OutputView*>().size(), 1);
  EXPECT_EQ(rig.console->statusText()->text(), Workspace::initialStatus());
}

// In the follow mode the three monitors are the follow engine's own canvases: the programme in
// the middle, each deck's player on its side.
TEST(ProgrammeMonitors, FollowMonitorsShowTheEnginesProgrammeAndDecks) {
  test::FollowControllerRig engine(test::FollowRigOptions{.calibration = follow_rules::localTestProfile()});
  WorkspaceComponents parts;
  // The raw pointer stays usable after the reset below, as the adapter lives as long as the
  // workspace that takes over the parts. The rig's controller has been moved from, so later calls
  // go through the adapter's.
  auto* adapter = new FollowEngineAdapter(std::move(engine.controller));
  parts.follow.reset(adapter);
  parts.thumbnail = [](const Scene&) { return QImage(1, 1, QImage::Format_RGB32); };
  Workspace workspace(false, std::move(parts));
  SeratoFollowController& controller = adapter->controller();
  const QString left = engine.grantedMovieFor(controller, "left.mp4");
  const QString right = engine.grantedMovieFor(controller, "right.mp4");
  OperatorWindowCoordinator windows(workspace, nullptr);
  windows.showMain();
  auto* console = qobject_cast<ConsoleView*>(windows.mainWindow()->findChild<OperatorView*>()->content());
  ASSERT_NE(console, nullptr);
  workspace.setMode(PerformanceMode::follow);

  // Gives null for any other kind of picture, which the assertion below catches before the
  // canvases are used.
  const auto canvasOf = [](MonitorView* monitor) -> OutputView* {
    auto* preview = dynamic_cast<SeratoProgrammePreview*>(monitor->frame()->picture());
    return preview ? preview->view() : nullptr;
  };
  OutputView* deck1 = canvasOf(console->monitors()->deck1());
  OutputView* programme = canvasOf(console->monitors()->programme());
  OutputView* deck2 = canvasOf(console->monitors()->deck2());
  ASSERT_TRUE(deck1 && programme && deck2);
  // Feeds count decks from 0, so Deck 1 is 0 and Deck 2 is 1, while -1 marks the programme.
  EXPECT_EQ(controller.views().feed(deck1), 0);
  EXPECT_EQ(controller.views().feed(programme), -1);
  EXPECT_EQ(controller.views().feed(deck2), 1);
  EXPECT_FALSE(controller.views().isAudience(programme)) << "a monitor never shows the audience anything";

  const auto state =
      test::seratoSnapshot(test::seratoDeck(0, left, 1, 0), test::seratoDeck(1, right, 2, 0), {0, 1, 1});
  engine.accept(state);
  engine.settle();
  engine.next(state);
  ASSERT_TRUE(deck1->deckPreviewLayer());
  // The same source object shows that the monitor takes its frames from the deck's own player.
  EXPECT_EQ(deck1->deckPreviewLayer()->source(), controller.deck(0).player()->frameSource());
  ASSERT_TRUE(deck2->deckPreviewLayer());
  EXPECT_EQ(deck2->deckPreviewLayer()->source(), controller.deck(1).player()->frameSource());
  // Equal cache keys mean the same shared QImage data, which is stricter than equal pixels.
  EXPECT_EQ(programme->backdropImage().cacheKey(), controller.programmeImage().cacheKey());

  // Leaving the follow mode takes the canvases away and with them their registrations.
  workspace.setMode(PerformanceMode::standalone);
  EXPECT_TRUE(controller.views().views().isEmpty());
}

TEST(ProgrammeMonitors, TheConsolesProgrammeMonitorShowsTheCameraOverTheSceneAndTheGuestLoop) {
  auto* camera = new LiveCameraAdapter(std::make_unique<LiveCameraController>(true));
  auto* guest = new test::SteeredGuest;
  WorkspaceComponents parts;
  parts.camera.reset(camera);
  parts.guestVideo.reset(guest);
  parts.thumbnail = [](const Scene&) { return QImage(1, 1, QImage::Format_RGB32); };
  Workspace workspace(false, std::move(parts));
  {
    // Declared in an inner scope so that the windows go before the workspace they refer to, and
    // before the deferred deletes are sent at the end.
    OperatorWindowCoordinator windows(workspace, nullptr);
    windows.showMain();
    auto* console = qobject_cast<ConsoleView*>(windows.mainWindow()->findChild<OperatorView*>()->content());
    MonitorView* middle = console->monitors()->programme();
    QTest::qWait(0);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::cyan);
    // Published while the scene canvas is up and not repeated for the guest loop, so the guest
    // canvas must receive the picture already held when it registers.
    camera->controller().publishProgramme(picture, CameraOverlaySettings{});
    ASSERT_NE(middle->sceneCanvas(), nullptr);
    EXPECT_TRUE(middle->sceneCanvas()->cameraLayer());

    guest->setActive(true);
    QTest::qWait(0);
    auto* guestCanvas = qobject_cast<OutputView*>(middle->frame()->picture());
    ASSERT_NE(guestCanvas, nullptr);
    EXPECT_EQ(guestCanvas->size().isEmpty(), false);
    EXPECT_TRUE(guestCanvas->cameraLayer());  // registered right after it was made
    // Publishing no picture takes the camera layer off at once, without an event pass.
    camera->controller().publishProgramme(std::nullopt, CameraOverlaySettings{});
    EXPECT_FALSE(guestCanvas->cameraLayer());
    windows.shutdown();
  }
  // Runs the deletes still queued by the windows while the workspace and its camera controller are
  // alive, so a canvas that goes this late still finds them.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace glowmark
