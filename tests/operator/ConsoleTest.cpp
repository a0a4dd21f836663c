/*
 * Tests the operator console in two layers: the rules that choose its texts, dots and enabling are
 * called directly, then the console itself is driven inside a real workspace and window
 * coordinator. ConsoleRig puts doubles in place of the audience output, follow engine, guest loop
 * and displays. Clicks and keys go in through the widgets, and their effect is read from the
 * doubles' records, the workspace or the labels. The follow double's fields change silently, so a
 * test sets them and then calls announce() before it looks at the console.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "OperatorRig.h"
#include "operator/ConsoleView.h"
#include "operator/OperatorBlocks.h"
#include "operator/OperatorLook.h"
#include "operator/StatusStrip.h"
#include "operator/TunecallRequestsToolButton.h"
#include "workspace/RecordingJournal.h"
#include "workspace/ShowFakes.h"

namespace glowmark {
namespace {

using console_rules::Dot;
using Tint = ButtonBlock::Tint;

// A follow engine whose readiness, connection and status the test sets.
class ConsoleFollow : public test::ShowFollow {
 public:
  bool isConnected = false, ready = false;
  // In the follow mode this text becomes the console's status line, so the status test can compare
  // the line with this field.
  QString text = QStringLiteral("Experimental Serato 4.0.9 · disconnected");
  bool connected() const override { return isConnected; }
  bool frameReady() const override { return ready; }
  QString status() const override { return text; }
  // Also needed after a change to the inherited showable and opens, which are plain fields too.
  void announce() { Q_EMIT operatorRefresh(); }
};

// The console of a workspace whose audience output, follow engine and guest
// loop are doubles, so that its controls can be pressed as an operator would
// and what they asked of the workspace read back.
struct ConsoleRig {
  test::FakePorts ports;
  // NiceMock lets calls without an expectation pass quietly, so a test sets one only where the
  // count matters, as for close(). The rig keeps these raw pointers to steer and read the doubles
  // after the workspace has received them.
  test::ShowOutput* output = new testing::NiceMock<test::ShowOutput>;
  ConsoleFollow* follow = new testing::NiceMock<ConsoleFollow>;
  test::SteeredGuest* guest = new test::SteeredGuest;
  // Declared before windows, because the coordinator works on a reference to this workspace and
  // has to be gone first.
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<OperatorWindowCoordinator> windows;
  ConsoleView* console = nullptr;

  // With a workspace file, the workspace persists there.
  explicit ConsoleRig(const std::optional<QString>& workspaceFile = std::nullopt) {
    // The ports come with their own output and follow engine behind raw pointers, so each is
    // deleted before the rig's double takes its place. Both swaps have to precede take(), which
    // turns the ports into the workspace's parts.
    delete ports.output;
    ports.output = output;
    delete ports.follow;
    ports.follow = follow;
    WorkspaceComponents parts = ports.take();
    // The guest loop and the displays are exchanged after take(), in the parts themselves. The
    // matching pointers in ports are cleared so that nothing reaches a replaced object through
    // them.
    parts.guestVideo.reset(guest);
    ports.guestVideo = nullptr;
    // A fixed list of three displays keeps the tests independent of the screens of the machine
    // they run on.
    parts.displays = std::make_unique<DisplayProviderList>(
        std::make_unique<platform::FixedDisplayProvider>(test::threeDisplays()));
    ports.displays = nullptr;
    // The first argument is true only when a file is given; a rig built without one passes no path
    // at all.
    workspace = workspaceFile ? std::make_unique<Workspace>(true, std::move(parts), *workspaceFile)
                              : std::make_unique<Workspace>(false, std::move(parts));
    windows = std::make_unique<OperatorWindowCoordinator>(*workspace, nullptr);
    // The main window has to exist before the next line can look up the console in it. The console
    // belongs to that window, so the pointer is good only while windows lives.
    windows->showMain();
    console = qobject_cast<ConsoleView*>(windows->mainWindow()->findChild<OperatorView*>()->content());
  }
  ~ConsoleRig() {
    // The windows go first, then the widgets they left for deferred deletion, which no event loop
    // would otherwise collect here. The members are destroyed after this body, so the workspace is
    // still alive while those widgets are deleted.
    windows.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  Workspace& model() const { return *workspace; }
  QMainWindow* window() const { return windows->mainWindow(); }
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Qt runs a window's shortcuts only while that window is active, so without this Ctrl+T or
    // Escape could go unanswered in a test run.
    QApplication::setActiveWindow(window());
    QTest::keyClick(window(), key, modifiers);
  }
  static QStringList entries(QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out.append(combo->itemText(i));
    return out;
  }
};

TEST(ConsoleRules, OutputStateTakeAndTheStatusLine) {
  // The first argument is whether the output is open, the second whether it is black. A closed
  // output reads the same either way, so a blackout left over from before does not show.
  EXPECT_EQ(console_rules::outputStateText(false, false), "OUTPUT CLOSED");
  EXPECT_EQ(console_rules::outputStateText(false, true), "OUTPUT CLOSED");
  EXPECT_EQ(console_rules::outputStateText(true, false), "LIVE");
  EXPECT_EQ(console_rules::outputStateText(true, true), "BLACKOUT");

  // Busy refuses Take in any mode, even with a guest loop and an engine that can show. Otherwise
  // standalone and karaoke need nothing more, while follow needs the guest loop or the engine:
  // guest true with canShow false still enables it.
  struct Take {
    bool busy;
    PerformanceMode mode;
    bool guest, canShow, enabled;
  } takes[] = {
      {true, PerformanceMode::standalone, false, true, false},
      {true, PerformanceMode::follow, true, true, false},
      {false, PerformanceMode::standalone, false, false, true},
      {false, PerformanceMode::karaoke, false, false, true},
      {false, PerformanceMode::follow, false, false, false},
      {false, PerformanceMode::follow, true, false, true},
      {false, PerformanceMode::follow, false, true, true},
  };
  for (const Take& t : takes)
    EXPECT_EQ(console_rules::takeEnabled(t.busy, t.mode, t.guest, t.canShow), t.enabled)
        << t.busy << int(t.mode) << t.guest << t.canShow;

  EXPECT_EQ(console_rules::stateDot(PerformanceMode::standalone, true, true), Dot::gray);
  // Readiness without a connection counts for nothing: only a connected engine in the follow mode
  // gets a colour, orange until its frame is ready and green after.
  EXPECT_EQ(console_rules::stateDot(PerformanceMode::follow, false, true), Dot::gray);
  EXPECT_EQ(console_rules::stateDot(PerformanceMode::follow, true, false), Dot::orange);
  EXPECT_EQ(console_rules::stateDot(PerformanceMode::follow, true, true), Dot::green);

  const std::optional<QString> error = QStringLiteral("Overlay photo has moved.");
  // An error replaces the whole line in any mode and is not joined to the status it displaces.
  EXPECT_EQ(console_rules::statusText(error, PerformanceMode::follow, "follow", "workspace"), *error);
  EXPECT_EQ(console_rules::statusText(error, PerformanceMode::karaoke, "follow", "workspace"), *error);
  // Without an error the mode picks the source: the third argument in follow, the fourth in the
  // other modes.
  EXPECT_EQ(console_rules::statusText(std::nullopt, PerformanceMode::follow, "follow", "workspace"),
            "follow");
  EXPECT_EQ(console_rules::statusText(std::nullopt, PerformanceMode::standalone, "follow", "workspace"),
            "workspace");
  const std::optional<QString> notice = QStringLiteral("Recovered an unfinished recording as “a.mp4”.");
  // The recovery notice ranks below an error, which hides it, and above the ordinary status, which
  // it precedes with a dot between them.
  EXPECT_EQ(console_rules::statusText(error, PerformanceMode::follow, "follow", "workspace", notice), *error);
  EXPECT_EQ(console_rules::statusText(std::nullopt, PerformanceMode::follow, "follow", "workspace", notice),
            *notice + " · follow");
  // With an empty status the notice stands alone, without a trailing separator.
  EXPECT_EQ(console_rules::statusText(std::nullopt, PerformanceMode::follow, "", "workspace", notice),
            *notice);
  EXPECT_EQ(console_rules::statusText(std::nullopt, PerformanceMode::karaoke, "follow", "Saved · " + *notice,
                                      notice),
            "Saved · " + *notice)
      << "the workspace's status says it already";
  EXPECT_EQ(console_rules::statusText(std::nullopt, PerformanceMode::standalone, "follow", "Ready.", notice),
            *notice + " · Ready.");
  // The warning depends on the words VIDEO HELD in exactly this case, and only in the follow mode.
  // The engine's wording is therefore part of the rule, and rephrasing it would turn the warning
  // off.
  EXPECT_TRUE(console_rules::statusWarns(PerformanceMode::follow, "Deck 1 VIDEO HELD · source stale"));
  EXPECT_FALSE(console_rules::statusWarns(PerformanceMode::standalone, "Deck 1 VIDEO HELD"));
  EXPECT_FALSE(console_rules::statusWarns(PerformanceMode::follow, "video held"));
  // A held audience comes first, in orange, in the follow mode only; an output error still wins.
  const QString held = FollowEnginePort::audienceHeldText();
  EXPECT_EQ(console_rules::statusText(std::nullopt, PerformanceMode::follow, "follow", "workspace",
                                      std::nullopt, true),
            held + " · follow");
  EXPECT_EQ(
      console_rules::statusText(error, PerformanceMode::follow, "follow", "workspace", std::nullopt, true),
      *error);
  EXPECT_EQ(console_rules::statusText(std::nullopt, PerformanceMode::standalone, "follow", "workspace",
                                      std::nullopt, true),
            "workspace");
  // With everything present the order is notice, held audience, engine status.
  EXPECT_EQ(console_rules::statusText(std::nullopt, PerformanceMode::follow, "follow", "workspace",
                                      QStringLiteral("Recovered"), true),
            "Recovered · " + held + " · follow");
  // The held flag warns by itself: the text here is just "follow", without the words looked for
  // above.
  EXPECT_TRUE(console_rules::statusWarns(PerformanceMode::follow, "follow", true));
  EXPECT_FALSE(console_rules::statusWarns(PerformanceMode::karaoke, "follow", true));

  // Zero leaves the number out, and larger counts stop at 99, so 140 reads "Requests 99" and the
  // button's width stays bounded.
  EXPECT_EQ(TunecallRequestsToolButton::label(0), "Requests");
  EXPECT_EQ(TunecallRequestsToolButton::label(7), "Requests 7");
  EXPECT_EQ(TunecallRequestsToolButton::label(140), "Requests 99");
}

TEST(Console, ShowsEveryControlWithItsLabelAndHelp) {
  ConsoleRig rig;
  ConsoleView& c = *rig.console;
  // The brand's wordmark ships with the application: the image alone.
  EXPECT_EQ(c.brandMark()->accessibleName(), "Glowmark");
  // The cast is asserted first because the next line dereferences it.
  ASSERT_NE(qobject_cast<QLabel*>(c.brandMark()), nullptr);
  EXPECT_FALSE(qobject_cast<QLabel*>(c.brandMark())->pixmap().isNull());
  EXPECT_EQ(c.brandMark()->size(), QSize(122, 28));

  // The picker's label is hidden, so the combo box itself has to carry the name that assistive
  // tools read out.
  EXPECT_TRUE(c.modePicker()->label()->isHidden());
  EXPECT_EQ(c.modePicker()->combo()->accessibleName(), "Performance mode");
  EXPECT_EQ(ConsoleRig::entries(c.modePicker()->combo()),
            (QStringList{"Standalone", "Follow DJ software", "Karaoke"}));
  EXPECT_EQ(c.modePicker()->width(), 155);
  EXPECT_EQ(c.guestVideoButton()->button()->text(), "Guest video");
  EXPECT_EQ(c.guestVideoButton()->button()->toolTip(),
            "Load and loop a customer’s video independently of Serato");
  EXPECT_EQ(c.guideButton()->symbolName(), "questionmark.circle");
  EXPECT_EQ(c.guideButton()->button()->toolTip(), "How-to guide and button reference");
  EXPECT_EQ(c.outputState()->text(), "OUTPUT CLOSED");
  EXPECT_EQ(c.stripButton()->button()->accessibleName(), "Toggle strip mode");
  EXPECT_EQ(c.stripButton()->symbolName(), "rectangle.compress.vertical");
  EXPECT_EQ(c.stripButton()->button()->toolTip(), "Strip mode · hide previews");
  EXPECT_EQ(c.pinButton()->button()->accessibleName(), "Pin operator windows");
  EXPECT_EQ(c.pinButton()->symbolName(), "pin");
  EXPECT_EQ(c.pinButton()->tint(), Tint::gray);
  EXPECT_EQ(c.pinButton()->button()->toolTip(), "Float operator windows above other desktop windows");

  EXPECT_EQ(c.messageField()->placeholderText(), "Type a message…");
  EXPECT_EQ(c.messageField()->toolTip(), "Private main message · Take commits it");
  // The field opens with the draft's initial main message, not empty, so the placeholder is not
  // what an operator sees first.
  EXPECT_EQ(c.messageField()->text(), "Your name here");
  EXPECT_EQ(c.takeButton()->button()->text(), "Take");
  EXPECT_EQ(c.takeButton()->button()->property("prominent"), true);
  EXPECT_EQ(c.showButton()->button()->text(), "Show");
  // Only the beginning of this help is fixed here; the rest may be reworded without touching the
  // test.
  EXPECT_TRUE(c.showButton()->button()->toolTip().startsWith("Open the clean programme window even while"));
  EXPECT_EQ(c.fullScreenButton()->button()->text(), "Full screen");
  EXPECT_EQ(c.fullScreenButton()->button()->toolTip(),
            "Fill the display occupied by the programme window, keeping playback running");
  // The text switch starts on. Its caption, tint and accessible description give the present
  // state, while its help says what the next click will do.
  EXPECT_EQ(c.textButton()->button()->text(), "Text on");
  EXPECT_EQ(c.textButton()->tint(), Tint::accent);
  EXPECT_EQ(c.textButton()->button()->accessibleDescription(), "On");
  EXPECT_EQ(c.textButton()->button()->toolTip(), "Hide programme text; video, images and logo keep playing");
  EXPECT_EQ(c.blackoutButton()->button()->text(), "Blackout");
  EXPECT_EQ(c.closeButton()->button()->text(), "Close");
  EXPECT_EQ(c.closeButton()->button()->toolTip(), "Close audience output");

  // The module strip, in the strip's order, every item an equal share.
  QStringList strip{c.requestsButton()->button()->text()};
  for (OperatorModule module : toolstripOperatorModules) {
    // Requests has a button of its own, already placed first in the list, so the loop passes over
    // it to keep it from being counted twice.
    if (module == OperatorModule::requests) continue;
    ButtonBlock* button = c.moduleButton(module);
    ASSERT_NE(button, nullptr);
    strip.append(button->button()->text());
    EXPECT_EQ(button->button()->toolTip(), "Open " + rawValue(module) + " module");
    EXPECT_EQ(button->tint(), Tint::gray);
  }
  EXPECT_EQ(strip, (QStringList{"Requests", "Text", "Images", "Designs", "Karaoke", "Output", "Setup",
                                "Mix FX", "Camera"}));
  EXPECT_EQ(c.requestsButton()->button()->toolTip(), "Open guest requests and shoutouts");
  // The Text button's width is the measure for the others. One pixel of difference is allowed,
  // since the row's width need not divide evenly among its buttons.
  const int width = c.moduleButton(OperatorModule::text)->width();
  for (OperatorModule module : {OperatorModule::images, OperatorModule::mix, OperatorModule::camera})
    EXPECT_NEAR(c.moduleButton(module)->width(), width, 1);
  EXPECT_NEAR(c.requestsButton()->width(), width, 1);

  EXPECT_EQ(c.statusText()->text(), Workspace::initialStatus());
  EXPECT_EQ(c.statusText()->toolTip(), Workspace::initialStatus());
  // Two lines are the limit with previews shown; strip mode lowers it to one.
  EXPECT_EQ(c.statusText()->lineLimit(), 2);
  EXPECT_EQ(c.statusText()->height(), 26);
  EXPECT_EQ(c.stateDot(), Dot::gray);
  EXPECT_TRUE(c.busySpinner()->isHidden());
  EXPECT_TRUE(test::labelTexts(&c).contains("DRAFT → TAKE"));
  EXPECT_NE(c.monitors(), nullptr);
}

TEST(Console, EjectShowsOnlyWhileTheGuestLoopPlays) {
  ConsoleRig rig;
  ButtonBlock* eject = rig.console->ejectButton();
  // isVisible() is true only when the window is shown as well, so without this the later checks
  // could fail for a reason unrelated to Eject.
  rig.window()->show();
  EXPECT_FALSE(eject->isVisible());
  // The guest double announces its own change, so the button has to appear without any call to
  // announce().
  rig.guest->setActive(true);
  ASSERT_TRUE(eject->isVisible());
  EXPECT_EQ(eject->button()->text(), "Eject");
  EXPECT_EQ(eject->tint(), Tint::accent);
  EXPECT_EQ(eject->button()->toolTip(), "Remove the guest video and return to the current DJ programme");
  // The click is judged by the double's count and the workspace's status. The hiding of the button
  // is tested separately, by setting the loop inactive below.
  eject->button()->click();
  EXPECT_EQ(rig.guest->clears, 1);
  EXPECT_EQ(rig.model().status(), "Guest video ejected. Original file is unchanged.");
  rig.guest->setActive(false);
  EXPECT_FALSE(eject->isVisible());
}

TEST(Console, EnablingFollowsTheModeTheBusyFlagTheGuestLoopAndTheEngine) {
  ConsoleRig rig;
  ConsoleView& c = *rig.console;
  QPushButton* take = c.takeButton()->button();
  QPushButton* show = c.showButton()->button();
  // The first five values are set and the last two expected. In follow, Take goes by canShow and
  // Show by opens, which is why two rows set one without the other. In standalone and karaoke only
  // busy decides: the second row has both abilities true and still disables both buttons.
  struct Case {
    PerformanceMode mode;
    bool busy, guest, canShow, opens, take, show;
  } cases[] = {
      {PerformanceMode::standalone, false, false, false, false, true, true},
      {PerformanceMode::standalone, true, false, true, true, false, false},
      {PerformanceMode::karaoke, true, false, false, false, false, false},
      {PerformanceMode::karaoke, false, false, false, false, true, true},
      {PerformanceMode::follow, false, false, false, false, false, false},
      {PerformanceMode::follow, false, false, false, true, false, true},
      // Busy does not matter to Show in the follow mode.
      {PerformanceMode::follow, true, false, true, true, false, true},
      {PerformanceMode::follow, false, false, true, false, true, false},
      // A guest loop enables both even when the engine can do neither.
      {PerformanceMode::follow, false, true, false, false, true, true},
  };
  for (const Case& k : cases) {
    // Names the row in a failure, as the checks in the loop are the same lines for every case.
    SCOPED_TRACE(testing::Message() << int(k.mode) << k.busy << k.guest << k.canShow << k.opens);
    rig.model().setMode(k.mode);
    rig.model().setBusy(k.busy);
    rig.guest->setActive(k.guest);
    rig.follow->showable = k.canShow;
    rig.follow->opens = k.opens;
    // Has to come after the two fields above. Without it the console could still show the enabling
    // that belongs to the previous row's engine.
    rig.follow->announce();
    EXPECT_EQ(take->isEnabled(), k.take);
    EXPECT_EQ(show->isEnabled(), k.show);
    // Close and the text switch are never disabled.
    EXPECT_TRUE(c.closeButton()->button()->isEnabled());
    EXPECT_TRUE(c.textButton()->button()->isEnabled());
    EXPECT_EQ(c.busySpinner()->isHidden(), !k.busy);
  }

  // Output closed, no overlay sharing: neither Blackout nor Full screen.
  rig.model().setMode(PerformanceMode::standalone);
  // The last row left a guest loop playing. Clearing it along with the busy flag leaves only the
  // output and the overlay sharing to decide the two buttons below.
  rig.model().setBusy(false);
  rig.guest->setActive(false);
  EXPECT_FALSE(c.blackoutButton()->button()->isEnabled());
  EXPECT_FALSE(c.fullScreenButton()->button()->isEnabled());
  // Sharing the overlay is enough for Blackout, but Full screen needs an open programme window and
  // stays disabled until show().
  rig.model().setSyphonRunning(true);
  EXPECT_TRUE(c.blackoutButton()->button()->isEnabled());
  EXPECT_FALSE(c.fullScreenButton()->button()->isEnabled());
  rig.model().setSyphonRunning(false);
  rig.model().show();
  EXPECT_TRUE(rig.model().outputOpen());
  EXPECT_TRUE(c.blackoutButton()->button()->isEnabled());
  EXPECT_TRUE(c.fullScreenButton()->button()->isEnabled());
}

// One long session: each step starts from the text, output and counts that the steps before it
// left, so they cannot be reordered freely.
TEST(Console, TheMessageRowDrivesTheWorkspace) {
  ConsoleRig rig;
  ConsoleView& c = *rig.console;
  Workspace& model = rig.model();

  // Typing edits the draft's main message, keystroke by keystroke; the audience sees nothing.
  c.messageField()->selectAll();
  // Typing replaces the selected text. Without the selection the name would be added to the
  // initial message.
  QTest::keyClicks(c.messageField(), "Ottilie");
  EXPECT_EQ(model.draft().name, "Ottilie");
  EXPECT_TRUE(rig.output->shown.empty());
  // Return alone neither shows nor takes; the shortcut for Show needs Ctrl as well.
  QTest::keyClick(c.messageField(), Qt::Key_Return);
  EXPECT_TRUE(rig.output->shown.empty());
  // More than 180 characters are cut by the draft's setter, and the field shows the cut text.
  c.messageField()->selectAll();
  // Five keystrokes more than the draft holds. Each goes to the draft and the stored text comes
  // back, so the field may not keep the surplus that the draft has dropped.
  QTest::keyClicks(c.messageField(), QString(185, QLatin1Char('a')));
  EXPECT_EQ(model.draft().name.size(), Workspace::kTextLimit);
  EXPECT_EQ(c.messageField()->text().size(), Workspace::kTextLimit);
  c.messageField()->selectAll();
  // Puts the short name back, since the Show and Take steps below expect it.
  QTest::keyClicks(c.messageField(), "Ottilie");

  // Show (the button and Ctrl+Return) opens the programme with the draft.
  c.showButton()->button()->click();
  // Asserted, not just expected, because the next line reads the first record.
  ASSERT_EQ(rig.output->shown.size(), 1u);
  EXPECT_EQ(rig.output->shown[0].scene.name, "Ottilie");
  EXPECT_EQ(c.outputState()->text(), "LIVE");
  EXPECT_EQ(c.statusText()->text(),
            "Standalone live. Same-media Show preserves the player and clock; Take changes only text/photo.");
  // The same draft is shown a second time, and the count still rises: Show does not skip an
  // unchanged draft.
  rig.key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(rig.output->shown.size(), 2u);

  // Take (the button and Ctrl+T) merges the changed text into what is live.
  c.messageField()->setFocus();
  // The cursor is at the end after the earlier typing, so this extends the name to "Ottilie &
  // Max". The live scene keeps "Ottilie" until Take, which shows that the edit stayed private.
  QTest::keyClicks(c.messageField(), " & Max");
  EXPECT_EQ(rig.model().live()->name, "Ottilie");
  c.takeButton()->button()->click();
  ASSERT_EQ(rig.output->taken.size(), 1u);
  EXPECT_EQ(rig.model().live()->name, "Ottilie & Max");
  // Nothing has changed since the first Take, yet the output gets a second one; the shortcut is
  // counted even without new text.
  rig.key(Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(rig.output->taken.size(), 2u);
  EXPECT_EQ(c.statusText()->text(),
            "Text/photo layer taken. Video, audio state and audience window are preserved.");

  // Full screen and back.
  c.fullScreenButton()->button()->click();
  EXPECT_TRUE(model.programmeFullScreen());
  // The caption names what the next click does, so it reads "Windowed" while the programme fills
  // the display.
  EXPECT_EQ(c.fullScreenButton()->button()->text(), "Windowed");
  c.fullScreenButton()->button()->click();
  EXPECT_EQ(c.fullScreenButton()->button()->text(), "Full screen");

  // The text switch.
  c.textButton()->button()->click();
  EXPECT_FALSE(model.textEnabled());
  // Here the caption names the present state, unlike the full-screen button's.
  EXPECT_EQ(c.textButton()->button()->text(), "Text off");
  EXPECT_EQ(c.textButton()->tint(), Tint::gray);
  EXPECT_EQ(c.textButton()->button()->accessibleDescription(), "Off");
  EXPECT_EQ(c.textButton()->button()->toolTip(), "Reveal the committed text without taking private edits");
  c.textButton()->button()->click();
  EXPECT_TRUE(model.textEnabled());

  // Blackout keeps the output open.
  c.blackoutButton()->button()->click();
  EXPECT_EQ(rig.output->blackouts, 1);
  EXPECT_EQ(c.outputState()->text(), "BLACKOUT");
  EXPECT_EQ(c.statusText()->text(), "Blackout. Output is opaque black; use Show or Return to DJ.");

  // Escape alone is Close: back to the DJ, whether or not the output is open.
  EXPECT_CALL(*rig.output, close()).Times(2);
  // The expectation of two closings covers this key with the output open and the button below with
  // it already closed. It is set first because a mock's expectations must precede the calls they
  // count.
  rig.key(Qt::Key_Escape);
  EXPECT_FALSE(model.outputOpen());
  EXPECT_EQ(c.outputState()->text(), "OUTPUT CLOSED");
  EXPECT_EQ(c.statusText()->text(),
            "Glowmark audience output closed; overlay cleared. DJ software stays under your control.");
  // Overwrites the closing message, so that finding it again proves the button wrote it and not
  // the earlier Escape.
  model.setStatus("something else");
  c.closeButton()->button()->click();
  EXPECT_EQ(c.statusText()->text(),
            "Glowmark audience output closed; overlay cleared. DJ software stays under your control.");
}

TEST(Console, ARefreshNeverWritesBackAndKeepsTheCursor) {
  ConsoleRig rig;
  QLineEdit* field = rig.console->messageField();
  field->selectAll();
  QTest::keyClicks(field, "Anna");
  // The middle of a four-letter name. Setting the field's text again would move the cursor to the
  // end, so position 2 afterwards shows that an unchanged name was left alone.
  field->setCursorPosition(2);
  // Each setDraft() below accounts for one signal. A field that wrote its text back on refresh
  // would push the counts above 1 and 2.
  QSignalSpy writes(rig.workspace.get(), &Workspace::draftChanged);
  // A change elsewhere that leaves the name alone.
  Scene draft = rig.model().draft();
  draft.headline = "ELSEWHERE";
  rig.model().setDraft(draft);
  EXPECT_EQ(writes.count(), 1);
  EXPECT_EQ(field->cursorPosition(), 2);
  // A new name from elsewhere shows; showing it writes nothing.
  draft.name = "Bea";
  rig.model().setDraft(draft);
  EXPECT_EQ(field->text(), "Bea");
  EXPECT_EQ(writes.count(), 2);

  // The mode picker shows the stored mode and writes only on a choice.
  QComboBox* modes = rig.console->modePicker()->combo();
  // The steps below go both ways: the workspace's mode appears in the picker first, then a choice
  // in the picker reaches the workspace.
  EXPECT_EQ(modes->currentText(), "Standalone");
  rig.model().setMode(PerformanceMode::karaoke);
  EXPECT_EQ(modes->currentText(), "Karaoke");
  QSignalSpy modeWrites(rig.workspace.get(), &Workspace::modeChanged);
  // Emitted directly to stand for an operator's choice; index 1 is the follow mode. Qt sends this
  // signal for user choices and not for setCurrentIndex(), so a picker that listens to it can
  // display a mode without storing it again.
  modes->activated(1);
  EXPECT_EQ(rig.model().mode(), PerformanceMode::follow);
  EXPECT_EQ(modeWrites.count(), 1);
}

TEST(Console, TheModuleStripOpensPanelsAndTintsWhatIsShown) {
  ConsoleRig rig;
  ConsoleView& c = *rig.console;
  ButtonBlock* mix = c.moduleButton(OperatorModule::mix);
  // A module button is a toggle: the first click opens the panel and tints the button, the second
  // hides it and takes the tint away.
  mix->button()->click();
  EXPECT_TRUE(rig.windows->panel(OperatorModule::mix)->isVisible());
  EXPECT_EQ(mix->tint(), Tint::accent);
  mix->button()->click();
  EXPECT_FALSE(rig.windows->panel(OperatorModule::mix)->isVisible());
  EXPECT_EQ(mix->tint(), Tint::gray);

  // These three buttons stand outside the module strip's loop but open panels through the same
  // coordinator. The guide also has to land on its opening chapter.
  c.requestsButton()->button()->click();
  EXPECT_TRUE(rig.windows->visibleModules().contains(OperatorModule::requests));
  c.guestVideoButton()->button()->click();
  EXPECT_TRUE(rig.windows->visibleModules().contains(OperatorModule::video));
  c.guideButton()->button()->click();
  EXPECT_TRUE(rig.windows->visibleModules().contains(OperatorModule::help));
  EXPECT_EQ(rig.windows->guideChapter(), "start");

  // The camera on the programme: green with its own help, even with its panel hidden.
  ButtonBlock* camera = c.moduleButton(OperatorModule::camera);
  rig.model().setCameraOnProgramme(true);
  // Being on the programme decides the colour although no camera panel has been opened; once that
  // ends, the tint follows the panel again.
  EXPECT_EQ(camera->tint(), Tint::green);
  EXPECT_EQ(camera->button()->toolTip(), "Camera is on the programme · open controls to Hide or Stop");
  rig.model().setCameraOnProgramme(false);
  EXPECT_EQ(camera->tint(), Tint::gray);
  EXPECT_EQ(camera->button()->toolTip(), "Open Camera module");
  camera->button()->click();
  EXPECT_EQ(camera->tint(), Tint::accent);
}

TEST(Console, StripAndPinChangeTheirButtonsAndStripModeDropsTheMonitors) {
  ConsoleRig rig;
  ConsoleView& c = *rig.console;
  // Twelve repeats of 19 characters give 228, too long for one line, so the strip has something to
  // shorten.
  rig.model().setStatus(QString("A long status line ").repeated(12));
  c.stripButton()->button()->click();
  EXPECT_TRUE(rig.windows->mini());
  // Strip mode removes the monitors and does not merely hide them, so code that uses monitors()
  // has to expect null and ask again after a switch.
  EXPECT_EQ(c.monitors(), nullptr);
  EXPECT_EQ(c.stripButton()->symbolName(), "rectangle.expand.vertical");
  EXPECT_EQ(c.stripButton()->button()->toolTip(), "Show deck previews");
  EXPECT_EQ(c.statusText()->lineLimit(), 1);
  EXPECT_EQ(c.statusText()->shownLines().size(), 1);
  // The character is the ellipsis, which marks a shortened line. The help below keeps the full
  // text for reading.
  EXPECT_TRUE(c.statusText()->shownLines().front().endsWith(QChar(0x2026)));
  EXPECT_EQ(c.statusText()->toolTip(), rig.model().status());
  c.stripButton()->button()->click();
  EXPECT_NE(c.monitors(), nullptr);
  EXPECT_EQ(c.statusText()->lineLimit(), 2);
  // The same status spreads over two lines again as soon as the limit is back at two.
  EXPECT_EQ(c.statusText()->shownLines().size(), 2);

  c.pinButton()->button()->click();
  EXPECT_TRUE(rig.windows->pinned());
  EXPECT_EQ(c.pinButton()->symbolName(), "pin.fill");
  EXPECT_EQ(c.pinButton()->tint(), Tint::accent);
  c.pinButton()->button()->click();
  EXPECT_EQ(c.pinButton()->symbolName(), "pin");
}

TEST(Console, TheStatusLineFollowsTheModeTheEngineAndTheOutputError) {
  ConsoleRig rig;
  ConsoleView& c = *rig.console;
  // Connected but not ready, the state that gives orange once the mode is follow.
  rig.follow->isConnected = true;
  rig.follow->announce();
  // Connected, but not following: gray, and the workspace's status.
  EXPECT_EQ(c.stateDot(), Dot::gray);
  EXPECT_EQ(c.statusText()->text(), Workspace::initialStatus());

  rig.model().setMode(PerformanceMode::follow);
  // The mode change alone has to refresh the dot and the line; the engine announces nothing here.
  EXPECT_EQ(c.stateDot(), Dot::orange);
  EXPECT_EQ(c.statusText()->text(), rig.follow->text);
  rig.follow->ready = true;
  rig.follow->text = "Deck 2 VIDEO HELD · source changing";
  rig.follow->announce();
  EXPECT_EQ(c.stateDot(), Dot::green);
  EXPECT_EQ(c.statusText()->text(), "Deck 2 VIDEO HELD · source changing");
  // The colour comes from the words VIDEO HELD in the engine's text, while the dot is green
  // because the engine is connected and ready.
  EXPECT_EQ(c.statusText()->color(), operator_look::orange());

  // A refused Show's error comes first in every mode.
  rig.model().setOutputError(QStringLiteral("Fixture playback cannot open audience output."));
  EXPECT_EQ(c.statusText()->text(), "Fixture playback cannot open audience output.");
  EXPECT_EQ(c.statusText()->color(), operator_look::orange());
  // The error stays on the line, but its colour does not. The held engine text made it orange in
  // follow; in standalone that text no longer counts, so the same error turns to the secondary
  // colour.
  rig.model().setMode(PerformanceMode::standalone);
  EXPECT_EQ(c.statusText()->text(), "Fixture playback cannot open audience output.");
  EXPECT_EQ(c.statusText()->color(), operator_look::secondary());
  EXPECT_EQ(c.stateDot(), Dot::gray);
}

// A recording that a crash left is recovered at start and announced on the console in every mode,
// also where the follow engine's status takes the line, until the operator has seen it: a click
// on the line, or the next Show or Take.
TEST(Console, ARecoveredRecordingIsAnnouncedUntilTheOperatorHasSeenIt) {
  const QString hidden = QStringLiteral(".Glowmark-recording-0A1B2C3D-0000-4000-8000-00000000000A.mp4");
  const QString notice = QStringLiteral("Recovered an unfinished recording as “set (recovered).mp4”.");
  // A way for the operator to acknowledge the notice, with a name for the failure trace.
  struct Seen {
    const char* name;
    std::function<void(ConsoleRig&)> act;
  };
  // Show and Take are called on the workspace and not through their buttons, so whether the
  // buttons are enabled in the follow mode plays no part.
  const Seen ways[] = {
      {"a click on the line",
       [](ConsoleRig& rig) { QTest::mouseClick(rig.console->statusText(), Qt::LeftButton); }},
      {"Show", [](ConsoleRig& rig) { rig.model().show(); }},
      {"Take", [](ConsoleRig& rig) { rig.model().takeOverlay(); }},
  };
  for (const Seen& way : ways) {
    SCOPED_TRACE(way.name);
    // Each way needs its own folder and rig, because acknowledging the notice ends it for that
    // workspace. The folder is declared before the rig, so it is removed only after the workspace
    // has gone.
    QTemporaryDir dir;
    const QString movies = dir.filePath("Movies");
    const QString workspaceFile = dir.filePath("Parlovane/workspace.json");
    ASSERT_TRUE(QDir().mkpath(movies) && QDir().mkpath(QFileInfo(workspaceFile).path()));
    // The hidden movie and the journal entry naming it together stand for what a crash leaves
    // behind.
    QFile movie(movies + "/" + hidden);
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    movie.write("movie");
    movie.close();
    RecordingJournal journal;
    journal.note({.folder = movies, .chosenName = "set.mp4", .hiddenName = hidden});
    // The journal goes beside the workspace file, where the workspace looks for it. It has to be
    // on disk before the rig is built, since recovery happens as the workspace starts.
    journal.write(dir.filePath("Parlovane/") + RecordingJournal::fileName());

    ConsoleRig rig(workspaceFile);
    ConsoleView& c = *rig.console;
    // The chosen name "set.mp4" comes back as "set (recovered).mp4", so the notice names the
    // recovered file and not the hidden one.
    EXPECT_EQ(rig.model().recoveredRecordingsNotice(), notice);
    rig.model().setMode(PerformanceMode::follow);
    rig.follow->text = "Deck 1 VIDEO HELD · source changing";
    rig.follow->announce();
    // The engine's status would fill the line in this mode, so the notice is put in front of it.
    EXPECT_EQ(c.statusText()->text(), notice + " · Deck 1 VIDEO HELD · source changing");
    rig.model().setStatus("Saved.");
    EXPECT_TRUE(c.statusText()->text().startsWith(notice)) << "a later status is no sign of it being seen";

    way.act(rig);
    // Both ends are checked: the workspace has dropped the notice, and the line on the console has
    // been redrawn without it.
    EXPECT_EQ(rig.model().recoveredRecordingsNotice(), std::nullopt);
    EXPECT_FALSE(c.statusText()->text().contains(notice)) << c.statusText()->text().toStdString();
  }
}

}  // namespace
}  // namespace glowmark
