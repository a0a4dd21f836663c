/*
 * Exercises the setup module through its real window while fakes stand in for the follow engine,
 * the file chooser, the confirmation prompt and the update back end. SetupRig::open() makes the
 * workspace, an updater if wanted and the windows, in that order, and returns the panel; fake
 * values that the first drawing should show are set before it. Later changes in the fake engine
 * reach the panel only through announce(). In the other direction, clicks are followed to the
 * call, the stored file or the workspace state they cause.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>

#include "PanelRig.h"
#include "follow/SeratoPlaybackMeasurement.h"
#include "operator/OperatorBlocks.h"
#include "operator/OutputPanel.h"
#include "operator/PlaybackMeasurementControls.h"
#include "operator/SetupPanel.h"
#include "platform/update/UpdateBackEnd.h"
#include "support/Waiting.h"
#include "workspace/AppUpdater.h"

namespace glowmark {
namespace {

using testing::_;

// Does nothing but count checks and remember the automatic setting, so a test can see what the
// updater passed on. It is always able to check, which means a disabled button must have its
// reason elsewhere.
class StillBackEnd : public platform::UpdateBackEnd {
 public:
  int checks = 0;
  bool automatic = false;
  void start() override {}
  void checkForUpdates() override { ++checks; }
  bool canCheckForUpdates() const override { return true; }
  bool automaticallyChecksForUpdates() const override { return automatic; }
  void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
};

struct SetupRig : test::PanelRig {
  std::unique_ptr<AppUpdater> updater;
  StillBackEnd* backEnd = nullptr;

  // Without an updater the coordinator receives null, and the panel then has no update group at
  // all. The returned reference is good only as long as the windows exist.
  SetupPanel& open(bool withUpdater = false) {
    make(false);
    if (withUpdater) {
      auto owned = std::make_unique<StillBackEnd>();
      // Ownership moves to the updater on the next line; this pointer stays usable until the
      // updater is reset.
      backEnd = owned.get();
      updater = std::make_unique<AppUpdater>(workspace.get(), std::move(owned));
    }
    windows = std::make_unique<OperatorWindowCoordinator>(*workspace, updater.get());
    return *view(OperatorModule::setup)->findChild<SetupPanel*>();
  }
  // The windows hold a plain pointer to the updater and belong to the base struct, so by default
  // they would be destroyed after it. Resetting them here first keeps that pointer from dangling.
  ~SetupRig() {
    windows.reset();
    updater.reset();
  }
};

TEST(SetupPanel, OutsideTheFollowModeOnlyTheModeAndItsNoteShow) {
  SetupRig rig;
  SetupPanel& panel = rig.open();
  EXPECT_EQ(panel.updateGroup(), nullptr) << "no updater, no update group";
  EXPECT_TRUE(test::labelTexts(&panel).contains("01 / PERFORMANCE SOURCE"));
  QComboBox* mode = panel.mode()->combo();
  ASSERT_EQ(mode->count(), 3);
  EXPECT_EQ(mode->itemText(0), "Standalone");
  EXPECT_EQ(mode->itemText(1), "Follow DJ software");
  EXPECT_EQ(mode->itemText(2), "Karaoke");

  // A null note marks the follow mode, where the rows take the note's place. In each mode exactly
  // one of the two is shown.
  const struct {
    PerformanceMode mode;
    const char* note;
  } cases[] = {{PerformanceMode::standalone, "Local video & celebrations · silent by default"},
               {PerformanceMode::karaoke, "Local karaoke · deliberate audio opt-in"},
               {PerformanceMode::follow, nullptr}};
  for (const auto& c : cases) {
    rig.workspace->setMode(c.mode);
    EXPECT_EQ(test::shown(panel.modeNote()), c.note != nullptr);
    EXPECT_EQ(test::shown(panel.followRows()), c.note == nullptr);
    if (c.note) {
      EXPECT_EQ(panel.modeNote()->label()->text(), c.note);
    }
  }

  // The operator's pick writes the mode; the rows follow at once.
  rig.workspace->setMode(PerformanceMode::standalone);
  // Index 1 is "Follow DJ software". The signal is emitted directly because it stands for the
  // operator's pick.
  Q_EMIT mode->activated(1);
  EXPECT_EQ(rig.workspace->mode(), PerformanceMode::follow);
  EXPECT_TRUE(test::shown(panel.followRows()));
}

// The DJ software to trust, through the workspace's open panel: its SHA-256 is shown before
// anything is stored, stored on confirmation in the private config file, and forgotten.
TEST(SetupPanel, TheTrustControlShowsTheDigestBeforeStoringAndForgets) {
  SetupRig rig;
  SetupPanel& panel = rig.open();
  rig.workspace->setMode(PerformanceMode::follow);
  // The path is resolved first, so the expected text also matches where the temporary folder is
  // reached through a symbolic link.
  const QString program = QDir(rig.root.path()).canonicalPath() + QStringLiteral("/dj");
  const QByteArray bytes(3000, 'p');
  QFile out(program);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(bytes);
  // Closing writes out the buffered bytes, so the digest taken later from the file covers all 3000
  // of them.
  out.close();
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  // A separate store on the same folder reads what is really on disk, independently of what the
  // panel displays.
  const SeratoTrustStore store(rig.trustFolder());
  const auto note = [&] { return panel.trustNote()->label()->text(); };
  const auto button = [&](const char* text) { return test::buttonNamed(&panel, QString::fromUtf8(text)); };
  EXPECT_EQ(note(), "No trusted Serato executable yet · choose it to follow Serato");
  EXPECT_FALSE(button("Forget")->isEnabled());
  // There is nothing to confirm yet, so the confirming button is hidden and not merely disabled.
  EXPECT_FALSE(test::shown(button("Trust this executable")));

  // One prepared answer containing one file, which the chooser hands back when the button asks for
  // a program.
  rig.chooser->answers = {{program}};
  button("Trust Serato executable…")->click();
  ASSERT_EQ(rig.chooser->requests.size(), 1u);
  EXPECT_EQ(rig.chooser->requests[0].kind, FileKind::programs);
  // The usual programs folder is used where it exists and the home folder otherwise, so the
  // expectation depends on the machine running the test.
  EXPECT_EQ(rig.chooser->requests[0].startFolder,
            QFileInfo(Workspace::kProgramsFolder).isDir() ? Workspace::kProgramsFolder : QDir::homePath());
  SeratoTrustSetup& trust = rig.workspace->seratoTrust();
  // The digest need not be ready when the click returns, so the texts are compared only once
  // checking has ended.
  ASSERT_TRUE(test::waitUntil([&] { return !trust.checking(); }));
  EXPECT_EQ(note(), "Check before trusting: " + program + " · SHA-256 " + digest);
  EXPECT_EQ(store.load(), std::nullopt) << "nothing stored before the operator confirms";
  // While a choice waits for confirmation, Trust and Cancel take the place of the choosing button.
  EXPECT_FALSE(test::shown(button("Trust Serato executable…")));
  ASSERT_TRUE(test::shown(button("Trust this executable")));
  EXPECT_TRUE(test::shown(button("Cancel")));

  button("Trust this executable")->click();
  const SeratoTrustedExecutable trusted{.path = program, .sha256 = digest};
  EXPECT_EQ(store.load(), trusted);
  EXPECT_EQ(note(), "Trusted: " + program + " · SHA-256 " + digest);
  EXPECT_TRUE(test::shown(panel.trustMessage()));
  EXPECT_TRUE(button("Forget")->isEnabled());

  // The environment goes before the stored choice, and the panel says so.
  qputenv("GLOWMARK_SERATO_EXECUTABLE", "/srv/dj");
  // A changed environment variable notifies nobody, so cancel() is called with nothing pending to
  // bring the note up to date. The expected text joins the path from the environment with the
  // digest stored above.
  trust.cancel();
  EXPECT_TRUE(note().startsWith("Trusted through the environment: /srv/dj · SHA-256 " + digest))
      << note().toStdString();
  // Must come before Forget, since the environment takes precedence and would keep the note from
  // falling back to "No trusted Serato executable yet". It also keeps the variable from reaching
  // later tests in this process.
  qunsetenv("GLOWMARK_SERATO_EXECUTABLE");

  button("Forget")->click();
  EXPECT_EQ(store.load(), std::nullopt);
  // Forgetting removes the file itself; an empty or blanked file would not be enough.
  EXPECT_FALSE(QFile::exists(store.file()));
  EXPECT_EQ(note(), "No trusted Serato executable yet · choose it to follow Serato");
  EXPECT_FALSE(button("Forget")->isEnabled());
}

TEST(SetupPanel, TheFollowRowsShowTheEngineAndCallIt) {
  SetupRig rig;
  test::FakeFollow& engine = *rig.ports.follow;
  // Set before open(), so the first drawing already has these values and no announcement is
  // needed.
  engine.statusText = "Waiting for Serato · automatic retry · no segment";
  engine.labels = {"Deck 1 · idle", "Deck 2 · idle"};
  engine.permissions = "0600";
  SetupPanel& panel = rig.open();
  rig.workspace->setMode(PerformanceMode::follow);

  QStringList software;
  for (int i = 0; i < panel.djSoftware()->combo()->count(); ++i)
    software.append(panel.djSoftware()->combo()->itemText(i));
  EXPECT_EQ(software, (QStringList{"Serato DJ", "VirtualDJ · future", "Other software · future"}));
  // Single entries are enabled or disabled in the model, not in the combo box, so the check has to
  // go there. The two future entries can be read but not picked.
  auto* items = qobject_cast<QStandardItemModel*>(panel.djSoftware()->combo()->model());
  ASSERT_NE(items, nullptr);
  EXPECT_TRUE(items->item(0)->isEnabled());
  EXPECT_FALSE(items->item(1)->isEnabled());
  EXPECT_FALSE(items->item(2)->isEnabled());
  EXPECT_EQ(panel.djSoftware()->combo()->currentIndex(), 0);

  const QStringList texts = test::labelTexts(&panel);
  EXPECT_TRUE(texts.contains(engine.statusText));
  EXPECT_TRUE(texts.contains("0 saved selections"));
  EXPECT_TRUE(texts.contains(SetupPanel::followNote()));
  EXPECT_TRUE(texts.contains(SetupPanel::diagnosticsText("0600")));
  EXPECT_EQ(panel.deckLabels().size(), 2);
  EXPECT_EQ(panel.deckLabels()[1]->text(), "Deck 2 · idle");
  EXPECT_EQ(panel.following()->button()->text(), "Resume automatic following");
  // With no saved selections there is nothing to clear; the button becomes usable once the engine
  // reports 3.
  EXPECT_FALSE(panel.clearAccess()->button()->isEnabled());
  EXPECT_EQ(panel.diagnostics()->title(), "Connection diagnostics");
  EXPECT_FALSE(panel.diagnostics()->expanded());

  // An expectation has to be in place before the click that fulfils it. The same button starts
  // following while the engine is not automatic and disconnects once it is, as the second half of
  // the test shows.
  EXPECT_CALL(engine, startAutomaticFollowing(true));
  panel.following()->button()->click();
  EXPECT_CALL(engine, chooseMedia());
  test::buttonNamed(&panel, "Video folder / files…")->click();

  engine.selections = 3;
  engine.automatic = true;
  engine.accessText = "3 saved video access selections · matching loaded videos resolve automatically";
  engine.labels = {"Deck 1 · playing"};
  // The assignments above change only the fake; the panel takes them over when the engine
  // announces itself.
  engine.announce();
  EXPECT_TRUE(test::labelTexts(&panel).contains("3 saved selections"));
  EXPECT_TRUE(test::labelTexts(&panel).contains(engine.accessText));
  // The number of deck labels follows the engine's list, here from two down to one, so no label of
  // a vanished deck is left behind.
  EXPECT_EQ(panel.deckLabels().size(), 1);
  EXPECT_EQ(panel.following()->button()->text(), "Stop following");
  ASSERT_TRUE(panel.clearAccess()->button()->isEnabled());
  EXPECT_CALL(engine, disconnect(true));
  panel.following()->button()->click();
  EXPECT_CALL(engine, clearAccess());
  panel.clearAccess()->button()->click();
}

TEST(SetupPanel, TheDiagnosticsStartClosedAtEveryVisitToTheFollowMode) {
  SetupRig rig;
  SetupPanel& panel = rig.open();
  rig.workspace->setMode(PerformanceMode::follow);
  ASSERT_FALSE(panel.diagnostics()->expanded());
  // Opened through its header, as the operator would do it, to prove the header works before the
  // later steps use setExpanded.
  panel.diagnostics()->header()->click();
  ASSERT_TRUE(panel.diagnostics()->expanded());
  rig.workspace->setDjSoftware("Serato DJ");  // a refresh within the mode keeps it open
  EXPECT_TRUE(panel.diagnostics()->expanded());
  for (PerformanceMode away : {PerformanceMode::standalone, PerformanceMode::karaoke}) {
    // Each round ends with the section closed, so it is opened again here; otherwise the second
    // round would pass without proving anything.
    panel.diagnostics()->setExpanded(true);
    rig.workspace->setMode(away);
    rig.workspace->setMode(PerformanceMode::follow);
    EXPECT_FALSE(panel.diagnostics()->expanded()) << performance_mode::rawValue(away).toStdString();
  }
}

TEST(SetupPanel, CopyPlaybackReportReplacesThePasteboard) {
  SetupRig rig;
  rig.ports.follow->report = "Glowmark playback report\nsource=attached";
  SetupPanel& panel = rig.open();
  rig.workspace->setMode(PerformanceMode::follow);
  // Other text is put on the clipboard first, so the comparison after the click shows that the
  // report replaced it.
  QGuiApplication::clipboard()->setText("something the operator copied");
  QPushButton* copy = test::buttonNamed(&panel, "Copy playback report");
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->toolTip().startsWith("Copy versions, source timing and both decoder states."));
  copy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), rig.ports.follow->report);
  EXPECT_EQ(panel.findChild<PlaybackMeasurementControls*>(), nullptr) << "an engine that cannot measure";
}

TEST(SetupPanel, TheMeasurementControlsSitBetweenTheReportAndTheDiagnostics) {
  SetupRig rig;
  SeratoPlaybackMeasurement measurement;
  // Giving the fake engine a measurement is what makes the controls appear; the test above leaves
  // it out and finds none.
  rig.ports.follow->measurement = &measurement;
  SetupPanel& panel = rig.open();
  rig.workspace->setMode(PerformanceMode::follow);
  auto* controls = panel.findChild<PlaybackMeasurementControls*>();
  ASSERT_NE(controls, nullptr);
  EXPECT_EQ(controls->measureButton()->text(), "Measure playback (35s)");
  // The widgets may have different parents, so their own y values cannot be compared. Mapping each
  // one's top left corner into the panel gives a common scale.
  const auto top = [&panel](const QWidget* widget) { return widget->mapTo(&panel, QPoint()).y(); };
  EXPECT_GT(top(controls), top(test::buttonNamed(&panel, "Copy playback report")));
  EXPECT_LT(top(controls), top(panel.diagnostics()));
}

TEST(SetupPanel, ReadoutsThatLeaveTheSixValuesAloneDoNotRedraw) {
  SetupRig rig;
  test::FakeFollow& engine = *rig.ports.follow;
  SetupPanel& panel = rig.open();
  // The count is taken after the panel's first drawing, so only later redraws matter.
  const int before = panel.source().draws();
  for (int i = 0; i < 30; ++i) {
    // The mix text differs in each of the 30 rounds, yet it is not among the values the panel
    // compares, so the count must not move.
    engine.mix = QStringLiteral("Reflected source mix · cross %1").arg(i);
    engine.announce();
  }
  EXPECT_EQ(panel.source().draws(), before);
  engine.permissions = "0644";
  engine.announce();
  engine.announce();
  // Two announcements but one redraw: the first brings the new permissions, the second repeats
  // values already drawn.
  EXPECT_EQ(panel.source().draws(), before + 1);
}

TEST(SetupPanel, TheUpdateGroupDrivesTheUpdater) {
  SetupRig rig;
  SetupPanel& panel = rig.open(true);
  ASSERT_NE(panel.updateGroup(), nullptr);
  // A test program may have no version set, in which case the panel says "preview" in its place.
  const QString version = QCoreApplication::applicationVersion();
  EXPECT_TRUE(test::labelTexts(panel.updateGroup())
                  .contains("Glowmark " + (version.isEmpty() ? QStringLiteral("preview") : version)));
  QPushButton* check = test::buttonNamed(&panel, "Check for Updates…");
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->isEnabled());
  check->click();
  EXPECT_EQ(rig.backEnd->checks, 1);
  QCheckBox* automatic = panel.updateGroup()->findChild<QCheckBox*>();
  ASSERT_NE(automatic, nullptr);
  EXPECT_EQ(automatic->text(), "Check for updates automatically");
  automatic->click();
  // Read from the back end and not from the checkbox, which proves that the setting went through
  // the updater.
  EXPECT_TRUE(rig.backEnd->automatic);

  // While the audience output is open no check may start.
  rig.ports.output->window = true;
  // The fake output is given its window first, then the workspace is told that the output is open.
  // The button found earlier is checked again without a new search, so the panel has to update it
  // in place.
  rig.workspace->setOutputOpen(true);
  EXPECT_FALSE(check->isEnabled());
}

TEST(SetupPanel, ClearEventDataAsksFirstAndClearsOnlyOnConfirmation) {
  SetupRig rig;
  rig.open();
  OperatorView* view = rig.view(OperatorModule::setup);
  // Searched for in the whole view, as the button is placed below the bridge panel and not looked
  // for inside SetupPanel.
  QPushButton* clear = test::buttonNamed(view, "Clear event data…");
  ASSERT_NE(clear, nullptr);
  rig.prompt->answer = false;
  // The status serves as evidence: clearing writes a new one, so an unchanged text after a
  // declined prompt means nothing was cleared.
  const QString status = rig.workspace->status();
  clear->click();
  ASSERT_EQ(rig.prompt->requests.size(), 1u);
  EXPECT_EQ(rig.prompt->requests[0].message, "Clear this workspace’s event data?");
  EXPECT_EQ(rig.workspace->status(), status);
  // From here the prompt agrees, and the same click now goes through to the clearing.
  rig.prompt->answer = true;
  clear->click();
  EXPECT_EQ(rig.workspace->status(), "Event data cleared. Original media is unchanged.");
  // It is the module's last control, below the overlay bridge.
  auto* bridge = view->findChild<BridgePanel*>();
  EXPECT_GT(clear->mapTo(view, QPoint()).y(), bridge->mapTo(view, QPoint()).y());
}

}  // namespace
}  // namespace glowmark
