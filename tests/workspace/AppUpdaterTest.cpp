/*
 * Runs AppUpdater between a fake workspace and a fake back-end, with no real update feed involved.
 * Tests set show flags on the workspace side and call the delegate on the back-end side, then read
 * the updater's note, the count of checks and the count of installs. A check is refused during a
 * show, while a relaunch is held and released later through the event loop. Tests therefore have
 * to turn the loop before they look at the install count.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QSignalSpy>

#include "workspace/AppUpdater.h"

namespace glowmark {
namespace {

const QString kReady = "Update ready. Close audience output to finish the requested installation.";
const QString kRefused = "Close audience output before checking for updates.";

// The four show flags and the save, as the workspace will provide them.
class FakeWorkspace : public WorkspaceShowState {
 public:
  // Setters assign the flag before they emit, so a slot that reads the flags back during the
  // signal sees the new value. They also emit when the value is unchanged, which lets a test
  // announce a change without making one.
  bool output = false, syphon = false, busy = false, running = false;
  int saves = 0;

  bool outputOpen() const override { return output; }
  bool syphonRunning() const override { return syphon; }
  bool recorderBusy() const override { return busy; }
  bool recorderRunning() const override { return running; }
  void save() override { ++saves; }

  void setOutputOpen(bool on) { output = on, Q_EMIT outputOpenChanged(); }
  void setSyphonRunning(bool on) { syphon = on, Q_EMIT syphonRunningChanged(); }
  void setRecorderBusy(bool on) { busy = on, Q_EMIT recorderBusyChanged(); }
  void setRecorderRunning(bool on) { running = on, Q_EMIT recorderRunningChanged(); }
};

// Counts the calls that reach the back-end and offers its delegate, so a test can play the part of
// the update framework calling in.
class FakeBackEnd : public platform::UpdateBackEnd {
 public:
  int starts = 0, checks = 0;
  bool delegateAtStart = false;
  bool can = true, automatic = false;

  void start() override {
    ++starts;
    // Taken at the moment of the start, because a delegate attached only afterwards would look the
    // same to a later check.
    delegateAtStart = delegate() != nullptr;
  }
  void checkForUpdates() override { ++checks; }
  bool canCheckForUpdates() const override { return can; }
  bool automaticallyChecksForUpdates() const override { return automatic; }
  void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }

  // Dereferences the delegate unchecked, so call it only once an updater has been built around
  // this back-end.
  platform::UpdateBackEndDelegate& target() const { return *delegate(); }
  void setCan(bool on) { can = on, Q_EMIT canCheckForUpdatesChanged(); }
};

platform::UpdateItem itemOf(const QString& version, const QString& display) {
  return {.versionString = version, .displayVersionString = display};
}

// The updater owns the back-end through the unique_ptr, while the workspace stays the rig's to
// delete. Both pointers are declared before the updater because its initializer reads them, and
// members are initialized in declaration order.
struct Rig {
  FakeWorkspace* workspace = new FakeWorkspace;
  FakeBackEnd* backEnd = new FakeBackEnd;
  AppUpdater updater{workspace, std::unique_ptr<platform::UpdateBackEnd>(backEnd)};
  int installs = 0;

  // A destructor's body runs before the members are destroyed, so the updater outlives the
  // workspace here, and each test also passes through that order.
  ~Rig() { delete workspace; }
  // Returns true when the updater takes the relaunch block to run later, false when the back-end
  // should carry on. The block adds one to the given counter, or to installs without one, and
  // captures the rig, so it must not run after the rig is gone.
  bool requestRelaunch(int* counter = nullptr) {
    return backEnd->target().updaterShouldPostponeRelaunch(
        itemOf("1.2.0", "1.2"), [this, counter] { ++(counter ? *counter : installs); });
  }
  // Delivers the events already posted, which is how a released block gets to run.
  void turnTheEventLoop() { QCoreApplication::processEvents(); }
};

TEST(AppUpdater, StartsItsBackEndAndSaysWhatIsInstalled) {
  Rig rig;
  EXPECT_EQ(rig.backEnd->starts, 1);
  EXPECT_TRUE(rig.backEnd->delegateAtStart);
  EXPECT_EQ(rig.updater.note(),
            "Installed Glowmark preview. Check the signed update feed for newer releases.");

  // The version is global to the process and has to be set before the second rig is built. It is
  // cleared at the end because other tests expect the "preview" wording.
  QCoreApplication::setApplicationVersion("2.3.1");
  Rig versioned;
  EXPECT_EQ(versioned.updater.note(),
            "Installed Glowmark 2.3.1. Check the signed update feed for newer releases.");
  QCoreApplication::setApplicationVersion(QString());
}

TEST(AppUpdater, AManualCheckIsRefusedWhileAnyShowFlagIsSet) {
  // Pointers to the setters, wrapped so that each takes the workspace as its first argument; the
  // loop then runs the same steps for each flag alone.
  const std::function<void(FakeWorkspace&, bool)> flags[] = {
      &FakeWorkspace::setOutputOpen, &FakeWorkspace::setSyphonRunning, &FakeWorkspace::setRecorderBusy,
      &FakeWorkspace::setRecorderRunning};
  for (const auto& set : flags) {
    Rig rig;
    QAction item("Check for Updates…");
    rig.updater.attachMenuItem(&item);
    EXPECT_TRUE(item.isEnabled());

    set(*rig.workspace, true);
    EXPECT_FALSE(rig.updater.canCheck());
    EXPECT_FALSE(rig.updater.validateMenuItem(&item));
    EXPECT_FALSE(item.isEnabled());
    item.trigger();  // as if it were clicked anyway
    // Called directly, past the disabled menu item, so the refusal has to come from the updater
    // itself.
    rig.updater.checkForUpdates();
    EXPECT_EQ(rig.backEnd->checks, 0);
    EXPECT_EQ(rig.updater.note(), kRefused);

    set(*rig.workspace, false);
    EXPECT_TRUE(item.isEnabled());
    // The same trigger now counts one check, which shows that the earlier zero did not come from
    // an item that was never connected.
    item.trigger();
    EXPECT_EQ(rig.backEnd->checks, 1);
  }
}

TEST(AppUpdater, TheBackEndDecidesWhenTheShowIsOffOrTheWorkspaceIsGone) {
  Rig rig;
  // No show flag is set, so this refusal comes from the back-end's answer alone, yet it gives the
  // same note.
  rig.backEnd->setCan(false);
  EXPECT_FALSE(rig.updater.canCheck());
  rig.updater.checkForUpdates();
  EXPECT_EQ(rig.updater.note(), kRefused);
  EXPECT_EQ(rig.backEnd->checks, 0);

  rig.backEnd->setCan(true);
  // The flag is left set when the workspace is deleted. A check that goes through afterwards shows
  // that the updater no longer counts it.
  rig.workspace->setOutputOpen(true);
  delete rig.workspace;
  // Cleared so that the rig's destructor deletes a null pointer, which does nothing, rather than
  // the same workspace twice.
  rig.workspace = nullptr;
  EXPECT_TRUE(rig.updater.canCheck());
  rig.updater.checkForUpdates();
  EXPECT_EQ(rig.backEnd->checks, 1);

  // Without a workspace nothing is held back and nothing is saved.
  EXPECT_FALSE(rig.requestRelaunch());
  rig.backEnd->target().updaterWillRelaunchApplication();
}

TEST(AppUpdater, ARelaunchDuringARecordingWaitsUntilAllFourFlagsHaveCleared) {
  Rig rig;
  rig.workspace->setOutputOpen(true);
  rig.workspace->setRecorderRunning(true);
  // Created after the flags are set, so its count covers only what the postponement announces.
  QSignalSpy notes(&rig.updater, &AppUpdater::noteChanged);

  EXPECT_TRUE(rig.requestRelaunch());
  EXPECT_EQ(rig.updater.note(), kReady);
  EXPECT_EQ(notes.count(), 1);

  rig.workspace->setRecorderRunning(false);  // the output is still open
  rig.turnTheEventLoop();
  EXPECT_EQ(rig.installs, 0);
  // Set before the output closes, so there is no moment at which all four flags are clear and the
  // install could slip out early.
  rig.workspace->setRecorderBusy(true);  // the movie is being finished
  rig.workspace->setOutputOpen(false);
  rig.turnTheEventLoop();
  EXPECT_EQ(rig.installs, 0);

  rig.workspace->setRecorderBusy(false);
  EXPECT_EQ(rig.installs, 0);  // not inside the write that released it
  rig.turnTheEventLoop();
  EXPECT_EQ(rig.installs, 1);

  // The flag was already false; only the signal matters, as it makes the updater look again for a
  // held block.
  rig.workspace->setSyphonRunning(false);  // later writes find nothing held
  rig.turnTheEventLoop();
  EXPECT_EQ(rig.installs, 1);
  EXPECT_EQ(rig.updater.note(), kReady);  // nothing resets the note
}

TEST(AppUpdater, ARelaunchWithNothingOnAirGoesOnAndSavesFirst) {
  Rig rig;
  EXPECT_FALSE(rig.requestRelaunch());
  // Announces a change while all flags are clear. Had the updater kept the block, the next turn of
  // the loop would have run it.
  rig.workspace->setOutputOpen(false);
  rig.turnTheEventLoop();
  EXPECT_EQ(rig.installs, 0);  // the block was the back-end's to run, not held
  EXPECT_EQ(rig.workspace->saves, 0);
  rig.backEnd->target().updaterWillRelaunchApplication();
  EXPECT_EQ(rig.workspace->saves, 1);
}

TEST(AppUpdater, ANewerPostponementReplacesTheHeldOne) {
  Rig rig;
  rig.workspace->setSyphonRunning(true);
  int first = 0, second = 0;
  EXPECT_TRUE(rig.requestRelaunch(&first));
  EXPECT_TRUE(rig.requestRelaunch(&second));
  rig.workspace->setSyphonRunning(false);
  rig.turnTheEventLoop();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST(AppUpdater, NotesNameTheLatestListedAndTheOfferedVersions) {
  Rig rig;
  auto& target = rig.backEnd->target();
  // Versions compare number by number: 10 is above 9, so 1.10 wins, although as plain text "1.9"
  // would sort later. The note shows the display string, not the compared one.
  target.updaterDidFinishLoading({.items = {itemOf("1.9", "1.9"), itemOf("1.10", "1.10 (build 7)")}});
  EXPECT_EQ(rig.updater.note(), "Installed Glowmark preview · latest listed update: 1.10 (build 7).");
  // The longer 2.0.0 does not outrank 2.0, so the entry listed first stays the one named.
  target.updaterDidFinishLoading({.items = {itemOf("2.0", "first"), itemOf("2.0.0", "second")}});
  EXPECT_EQ(rig.updater.note(), "Installed Glowmark preview · latest listed update: first.");
  target.updaterDidFinishLoading({});
  EXPECT_EQ(rig.updater.note(), "Installed Glowmark preview · latest listed update: none.");
  target.updaterDidFindValidUpdate(itemOf("1.10", "1.10"));
  EXPECT_EQ(rig.updater.note(), "Installed Glowmark preview · update 1.10 available.");
}

TEST(AppUpdater, TheAutomaticSwitchNotifiesAndIsTheBackEndsValue) {
  Rig rig;
  QSignalSpy changes(&rig.updater, &AppUpdater::automaticallyChecksChanged);
  // Read inside the slot, so the back-end must already hold the new value when the signal goes
  // out.
  bool seenInSignal = false;
  QObject::connect(&rig.updater, &AppUpdater::automaticallyChecksChanged,
                   [&] { seenInSignal = rig.updater.automaticallyChecks(); });
  rig.updater.setAutomaticallyChecks(true);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_TRUE(rig.backEnd->automatic);
  EXPECT_TRUE(seenInSignal);
  // Written behind the updater's back, so a copy cached in the updater would still say true.
  rig.backEnd->automatic = false;  // the back-end's stored value is the truth
  EXPECT_FALSE(rig.updater.automaticallyChecks());
}

}  // namespace
}  // namespace glowmark
