/*
 * Lets a test build a workspace without real recording, cameras, displays or network. FakePorts
 * creates the doubles, take() moves their ownership into a WorkspaceComponents, and the test keeps
 * raw pointers through which it sets state, emits signals and places expectations. Mocked
 * operations do not touch the plain fields, so a test that wants a state to follow from a call
 * must set it itself. The raw pointers are valid only as long as whatever took the components
 * keeps the doubles alive.
 */
#pragma once

// Doubles of the workspace's controllers. Each keeps the state the workspace
// reads in plain fields and mocks the operations whose calls the tests check.

#include <gmock/gmock.h>

#include <QStringList>

#include "workspace/Workspace.h"

namespace glowmark::test {

// A mocked start or stop leaves isRunning and isBusy alone; a test moves them with the setters,
// which store the value before emitting so that slots read the new state.
class FakeRecorder : public ProgrammeRecorderPort {
 public:
  bool isRunning = false, isBusy = false;

  bool running() const override { return isRunning; }
  bool busy() const override { return isBusy; }
  QString status() const override { return QStringLiteral("recorder"); }
  void setRunning(bool on) { isRunning = on, Q_EMIT runningChanged(); }
  void setBusy(bool on) { isBusy = on, Q_EMIT busyChanged(); }

  MOCK_METHOD(void, start, (const QString&, const QString&, std::function<bool()>, std::function<void()>),
              (override));
  MOCK_METHOD(void, stop, (), (override));
  // Always null, so no overlay is rendered, and submitted frames are dropped.
  RecordingOverlayRef makeOverlay(const Scene&, const LogoOverlaySettings&, bool) override { return nullptr; }
  void submit(const QImage&, const RecordingOverlayRef&, bool, const std::optional<CanvasPicture>&,
              const RequestVisualRef&) override {}
};

// Its readouts come from public fields that a test may change at any time. Changing one emits
// nothing, so call announce() afterwards when listeners should read them again.
class FakeFollow : public FollowEnginePort {
 public:
  MOCK_METHOD(void, setScope, (const QString&, const QStringList&, bool), (override));
  // Without an action set by the test, gmock returns a default-constructed value, here an empty
  // optional.
  MOCK_METHOD(std::optional<QString>, restorePermissions, (const QString&, bool), (override));
  MOCK_METHOD(void, rememberMode, (const QString&), (override));
  MOCK_METHOD(void, startAutomaticFollowing, (bool), (override));
  MOCK_METHOD(void, disconnect, (bool), (override));
  MOCK_METHOD(void, configureTransitions, (const DeckTransitionSettings&), (override));
  MOCK_METHOD(void, setDJLogo, (const LogoOverlaySettings&), (override));
  MOCK_METHOD(void, setTextVisible, (bool), (override));
  MOCK_METHOD(void, setBlackout, (bool), (override));
  MOCK_METHOD(void, takeOverlay, (const Scene&), (override));
  Scene committedOverlay() const override { return {}; }
  bool canShow() const override { return false; }
  // True while canShow() is false, so by default the programme may be opened although there is
  // nothing to show.
  bool canOpenProgramme() const override { return true; }
  QString status() const override { return statusText; }
  QString accessStatus() const override { return accessText; }
  int authorizedSelections() const override { return selections; }
  bool automaticFollowing() const override { return automatic; }
  QStringList deckLabels() const override { return labels; }
  QString sourcePermissions() const override { return permissions; }
  QString mixReadout() const override { return mix; }
  bool audienceHeld() const override { return held; }
  QString playbackReport() const override { return report; }
  // Hands out the test's own pointer, null by default; the fake does not own or delete it.
  SeratoPlaybackMeasurement* playbackMeasurement() override { return measurement; }
  MOCK_METHOD(void, chooseMedia, (), (override));
  MOCK_METHOD(void, clearAccess, (), (override));
  // What the engine announces to the operator windows.
  void announce() { Q_EMIT operatorRefresh(); }

  QString statusText, accessText;
  int selections = 0;
  bool automatic = false;
  bool held = false;
  QStringList labels{QStringLiteral("Deck 1 · no source"), QStringLiteral("Deck 2 · no source")};
  QString permissions = QStringLiteral("Not connected");
  QString mix = QStringLiteral("Source mix unknown");
  QString report;
  SeratoPlaybackMeasurement* measurement = nullptr;
};

// Showing a scene or closing the output does not change hasWindow() or isFollowing(). Set the
// fields by hand to put the workspace in front of an open or following output.
class FakeOutput : public AudienceOutputPort {
 public:
  bool window = false, following = false;

  void show(const Scene&, QScreen*, bool, std::optional<ProgrammeWindowPresentation>, bool) override {}
  void showFollow(const Scene&, QScreen*, bool, FollowEnginePort&, std::optional<ProgrammeWindowPresentation>,
                  bool) override {}
  // With no overlay, base image, scene or player rate to give, each of these queries answers with
  // an empty optional.
  std::optional<Scene> takeOverlay(const Scene&) override { return std::nullopt; }
  void prepareOffscreen(const Scene&, QSize) override {}
  MOCK_METHOD(void, close, (), (override));
  void blackout() override {}
  void revealWindow() override {}
  void revealGuest(bool) override {}
  void resumeFollowInPlace(FollowEnginePort&) override {}
  bool toggleFullScreen() override { return false; }
  MOCK_METHOD(void, setTextVisible, (bool), (override));
  MOCK_METHOD(void, setDJLogo, (const LogoOverlaySettings&), (override));
  MOCK_METHOD(void, setCameraFrame, (const std::optional<QImage>&, const CameraOverlaySettings&), (override));
  MOCK_METHOD(void, setGuestLoop, (GuestVideoPort*), (override));
  MOCK_METHOD(void, setRequestVisual, (const RequestVisualRef&), (override));
  void prepareRecording() override {}
  std::optional<QImage> recordingBase() const override { return std::nullopt; }
  MOCK_METHOD(void, clearRecording, (), (override));
  MOCK_METHOD(void, setPlaying, (bool), (override));
  std::optional<Scene> currentScene() const override { return std::nullopt; }
  std::optional<double> playerRate() const override { return std::nullopt; }
  bool hasWindow() const override { return window; }
  bool isFollowing() const override { return following; }
  bool isFullScreen() const override { return false; }
};

class FakeCamera : public LiveCameraPort {
 public:
  void startPreview(const QString&, std::function<bool()>) override {}
  // Declaring stop here hides the base class's other overloads of that name, so the using line
  // below brings them back for calls made through the fake.
  MOCK_METHOD(void, stop, (const QString&), (override));
  using LiveCameraPort::stop;
  MOCK_METHOD(void, publishProgramme, (const std::optional<QImage>&, const CameraOverlaySettings&),
              (override));
  bool ready() const override { return false; }
  std::optional<QImage> frame() const override { return std::nullopt; }
  QString status() const override { return {}; }
};

// A start is refused and the video is never ready, so isActive is the only way to make a guest
// video appear to be playing.
class FakeGuestVideo : public GuestVideoPort {
 public:
  bool isActive = false;
  void prepare(const QString&, const QStringList&) override {}
  bool start() override { return false; }
  MOCK_METHOD(void, stopPlayback, (), (override));
  MOCK_METHOD(void, clear, (), (override));
  bool active() const override { return isActive; }
  bool ready() const override { return false; }
  QString status() const override { return {}; }
};

class FakeRequests : public SongRequestsPort {
 public:
  // Written by setSettings() and returned by settings(), so the workspace reads back what it
  // stored, and a test can preset or inspect it.
  RequestDisplaySettings stored;
  RequestDisplaySettings settings() const override { return stored; }
  void setSettings(const RequestDisplaySettings& settings) override { stored = settings; }
  MOCK_METHOD(void, setContext, (const QString&), (override));
  MOCK_METHOD(void, restore, (), (override));
  RequestVisualRef liveVisual() const override { return nullptr; }
  MOCK_METHOD(void, hide, (), (override));
  MOCK_METHOD(void, disconnect, (), (override));
  QString status() const override { return {}; }
};

class FakeCloud : public CloudCompanionPort {
 public:
  // By default there is no pairing and no restore under way, and both permissions are granted. Set
  // isRestoring before the workspace is built to test the wait for the stored pairing.
  bool isPaired = false, localAllowed = true, showPrepared = true, isRestoring = false;
  std::optional<QString> scope;

  // The keyring's answer to the stored pairing arrives.
  void restored() {
    // Cleared before the signal, so that a slot asking restoring() already gets false.
    isRestoring = false;
    Q_EMIT restoringChanged();
  }
  bool restoring() const override { return isRestoring; }
  bool paired() const override { return isPaired; }
  std::optional<QString> scopeDirectory() const override { return scope; }
  bool allowsLocalPersistence() const override { return localAllowed; }
  bool canShowPrepared() const override { return showPrepared; }
  QString status() const override { return {}; }
};

// Sharing never starts and has no clients; only stop() is mocked, for tests that check it is
// called.
class FakeSharing : public FrameSharingPort {
 public:
  bool start() override { return false; }
  bool publishImage(const QImage&) override { return false; }
  bool hasClients() const override { return false; }
  QString lastError() const override { return {}; }
  MOCK_METHOD(void, stop, (), (override));
};

class FakeDisplays : public DisplayListPort {
 public:
  QList<ScreenEntry> entries;
  QList<ScreenEntry> screens() const override { return entries; }
  void change(QList<ScreenEntry> now) {
    // The new list is in place before the signal goes out, so a slot that calls screens() gets the
    // changed displays.
    entries = std::move(now);
    Q_EMIT screenParametersChanged();
  }
};

// The debounced save's timer on a clock of the test's own: advance() moves that
// clock on, and the save runs once the delay since the last start has passed,
// never sooner, however slowly the machine runs.
class ManualDebounceTimer : public DebounceTimer {
 public:
  // Replaces what was left of an earlier delay instead of adding to it. After start(500 ms) and
  // advance(300 ms) 200 ms remain; another start(500 ms) puts it back to 500.
  void start(std::chrono::milliseconds delay) override { remaining_ = delay, active_ = true; }
  void stop() override { active_ = false; }
  bool isActive() const override { return active_; }
  void advance(std::chrono::milliseconds by) {
    // Time that passes while the timer is stopped is not counted towards a later start.
    if (!active_) return;
    remaining_ -= by;
    // Reaching exactly zero fires. After start(500 ms), advance(499 ms) leaves 1 ms and stays
    // silent, and one more millisecond emits the timeout.
    if (remaining_ > std::chrono::milliseconds(0)) return;
    // Cleared before the signal so that a slot may start the timer again without having that
    // undone here. One start gives at most one timeout, however far the clock is moved.
    active_ = false;
    Q_EMIT timeout();
  }

 private:
  std::chrono::milliseconds remaining_{0};
  bool active_ = false;
};

// Every controller as a double; `take()` hands them to a workspace and keeps
// plain pointers to them for the test.
struct FakePorts {
  // NiceMock keeps gmock from warning about calls that a test sets no expectation for. The cloud
  // and display doubles mock nothing and are created plain.
  FakeRecorder* recorder = new testing::NiceMock<FakeRecorder>;
  FakeRequests* requests = new testing::NiceMock<FakeRequests>;
  FakeCamera* camera = new testing::NiceMock<FakeCamera>;
  FakeGuestVideo* guestVideo = new testing::NiceMock<FakeGuestVideo>;
  FakeOutput* output = new testing::NiceMock<FakeOutput>;
  FakeCloud* cloud = new FakeCloud;
  FakeFollow* follow = new testing::NiceMock<FakeFollow>;
  FakeSharing* publisher = new testing::NiceMock<FakeSharing>;
  FakeDisplays* displays = new FakeDisplays;
  // Set it to drive the debounced save by hand; without it Qt's timers run it.
  ManualDebounceTimer* saveTimer = nullptr;
  bool rendererThumbnails = false;

  // Starts with a single display that has no number, the operator's own; tests add others through
  // entries or change().
  FakePorts() { displays->entries = {{.displayNumber = std::nullopt, .localizedName = "OPERATOR"}}; }
  // Doubles never handed to a workspace are the test's own to free.
  ~FakePorts() {
    // After take() the components own the doubles, and deleting them here would free them twice.
    // The save timer may be null, which delete accepts.
    if (taken_) return;
    delete recorder, delete requests, delete camera, delete guestVideo, delete output;
    delete cloud, delete follow, delete publisher, delete displays, delete saveTimer;
  }
  FakePorts(const FakePorts&) = delete;
  FakePorts& operator=(const FakePorts&) = delete;

  // Call it once per instance: a second call would give the same pointers to a second set of
  // owners.
  WorkspaceComponents take() {
    taken_ = true;
    WorkspaceComponents c;
    c.recorder.reset(recorder);
    c.requests.reset(requests);
    c.camera.reset(camera);
    c.guestVideo.reset(guestVideo);
    c.output.reset(output);
    c.cloud.reset(cloud);
    c.follow.reset(follow);
    c.publisher.reset(publisher);
    c.displays.reset(displays);
    c.saveTimer.reset(saveTimer);
    // Rendering two hundred thumbnails is not what these tests are about.
    if (!rendererThumbnails) c.thumbnail = [](const Scene&) { return QImage(1, 1, QImage::Format_RGB32); };
    return c;
  }

 private:
  bool taken_ = false;
};

}  // namespace glowmark::test
