/*
 * Wires the console's ports together and carries a workspace scope from opening to clearing. The
 * constructor takes each given component or makes its default, installs callbacks that lead back
 * here, and calls openScope at once or when the cloud port has finished restoring. openScope loads
 * the saved state and passes it to requests and following; scopeCleared empties that state when
 * the scope goes and may load again. The camera and output callbacks act on the programme in
 * between. Scope and permission are asked of cloud_ at each use, not kept, except for the scope of
 * what is live.
 */
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "platform/video/MediaThreads.h"
#include "scene/SceneRenderer.h"
#include "workspace/ThumbnailMaker.h"
#include "workspace/WorkspaceSaver.h"
#include "workspace/ports/DefaultPorts.h"

namespace glowmark {

namespace {

// The factory is called only when no component was given, so a replaced port never has its default
// built beside it.
template <class Port, class Make>
std::unique_ptr<Port> orMake(std::unique_ptr<Port> given, Make make) {
  return given ? std::move(given) : make();
}

// Show reads pictures and CD+G files that the operator chose, maybe from a storage device that
// stopped answering: such a read must not hold the end of the process, as a task of the shared
// pool would.
void runInBackground(std::function<void()> work, std::function<void()> done) {
  // `work` runs on the media thread, while `done` is queued to the application object and so runs
  // on a later turn of its event loop. Without an application object `done` is dropped.
  platform::startMediaWork(QStringLiteral("show prepare"),
                           [work = std::move(work), done = std::move(done)]() mutable {
                             work();
                             if (QCoreApplication* application = QCoreApplication::instance())
                               QMetaObject::invokeMethod(application, std::move(done), Qt::QueuedConnection);
                           });
}

}  // namespace

// Members are initialised in the order of their declaration, not of this list: thumbnail_ must be
// declared before thumbnailMaker_, which copies it.
Workspace::Workspace(bool persist, WorkspaceComponents components, std::optional<QString> testWorkspaceFile,
                     QObject* parent)
    : WorkspaceShowState(parent),
      recorder_(orMake(std::move(components.recorder), default_ports::makeRecorder)),
      guestVideo_(orMake(std::move(components.guestVideo), default_ports::makeGuestVideo)),
      output_(orMake(std::move(components.output), default_ports::makeAudienceOutput)),
      saveTask_(components.saveTimer ? std::move(components.saveTimer) : makeDebounceTimer()),
      publisher_(orMake(std::move(components.publisher), default_ports::makeFrameSharing)),
      displayList_(orMake(std::move(components.displays), default_ports::makeDisplayList)),
      thumbnail_(components.thumbnail ? std::move(components.thumbnail) : SceneRenderer::thumbnail),
      thumbnailMaker_(std::make_unique<ThumbnailMaker>(thumbnail_)),
      thumbnailPublish_(std::make_unique<QTimer>()),
      saver_(std::make_unique<WorkspaceSaver>()) {
  connect(saveTask_.get(), &DebounceTimer::timeout, this, &Workspace::save);
  thumbnailPublish_->setSingleShot(true);
  thumbnailPublish_->setInterval(kThumbnailBatchMs);
  connect(thumbnailPublish_.get(), &QTimer::timeout, this, &Workspace::publishThumbnails);
  connect(recorder_.get(), &ProgrammeRecorderPort::busyChanged, this,
          &WorkspaceShowState::recorderBusyChanged);
  connect(recorder_.get(), &ProgrammeRecorderPort::runningChanged, this,
          &WorkspaceShowState::recorderRunningChanged);

  // The requests and cloud factories take `persist` itself, the camera and follow factories its
  // negation.
  requests_ =
      orMake(std::move(components.requests), [&] { return default_ports::makeSongRequests(persist); });
  camera_ = orMake(std::move(components.camera), [&] { return default_ports::makeCamera(!persist); });
  persists_ = persist;
  localWorkspaceOverride_ = std::move(testWorkspaceFile);
  cloud_ = orMake(std::move(components.cloud), [&] { return default_ports::makeCloudCompanion(persist); });
  follow_ = orMake(std::move(components.follow), [&] { return default_ports::makeFollowEngine(!persist); });
  chooser_ = orMake(std::move(components.chooser), makeDialogFileChooser);
  confirmation_ = orMake(std::move(components.confirmation), makeMessageBoxPrompt);
  // This component is a std::function and not a unique_ptr, so it is tested directly instead of
  // through orMake.
  backgroundWork_ = components.backgroundWork ? std::move(components.backgroundWork) : runInBackground;
  seratoTrust_ =
      orMake(std::move(components.seratoTrust), [] { return std::make_unique<SeratoTrustSetup>(); });

  // A QPointer becomes null only in the QObject destructor, after the members of this class are
  // gone. It guards calls that come later than that; during destruction itself detachCallbacks is
  // what keeps the ports from calling in.
  const QPointer<Workspace> self(this);
  // A request visual needs an open output, the cloud port's consent and a live scene of the
  // current scope, asked afresh at each call.
  requests_->canPresent = [self] {
    return self && self->outputOpen_ && self->cloud_->canShowPrepared() && self->ownsLiveOutput();
  };
  requests_->onVisual = [self](const RequestVisualRef& visual) {
    if (self) self->output_->setRequestVisual(visual);
  };
  requests_->onSettingsChanged = [self] {
    if (self) self->updatePreview();
  };

  cloud_->pinnedPaths = [self] { return self ? self->pinnedPaths() : QStringList{}; };
  cloud_->workspaceSnapshot = [self](const Scene& scene) {
    if (self) return self->snapshot(scene);
    SavedWorkspace empty;
    empty.draft = scene;
    // The library is an optional: emplace makes it present and empty, which differs from a record
    // that has none.
    empty.library.emplace();
    return empty;
  };
  cloud_->onPrepared = [self](const Scene& scene) {
    if (!self) return;
    ++self->mediaGeneration_;
    self->setBusy(false);
    self->setDraft(scene);
    self->setSelectedSceneID(std::nullopt);
    self->setSceneTitle(QString());
    self->updatePreview();
    self->setStatus(
        QStringLiteral("Cloud scene prepared privately. Audio muted. Show remains a local choice."));
  };
  cloud_->onScopeCleared = [self](bool reload) {
    if (self) self->scopeCleared(reload);
  };
  cloud_->beforeScopeWrite = [self] {
    if (self) self->flushSaves();
  };

  camera_->onFrame = [self](const std::optional<QImage>& picture) {
    if (self) self->cameraFrame(picture);
  };

  refreshDisplays();
  // Needs the list that refreshDisplays has just read. With two or more displays the second, index
  // 1, is selected; with one or none the selection is empty.
  setSelectedDisplay(displays_.size() >= 2 ? displays_.at(1).id : QString());

  output_->onPresentationChanged = [self](const std::optional<QString>& displayID, bool fullScreen) {
    if (self) self->presentationChanged(displayID, fullScreen);
  };
  output_->onClose = [self] {
    if (self) self->returnToDJ();
  };
  output_->onEscape = [self] {
    if (self) self->returnToDJ();
  };

  // The screen observer: each change is handled on a later turn of the event
  // loop, and only while the workspace exists (the context object).
  connect(displayList_.get(), &DisplayListPort::screenParametersChanged, this,
          [this] { QTimer::singleShot(0, this, &Workspace::screensChanged); });

  // A pairing kept in the keyring decides which workspace file and scope are
  // this workspace's, and the keyring may take as long as its user likes to
  // answer: until it has, the console runs on the defaults and nothing is saved.
  if (cloud_->restoring()) {
    requests_->restore();  // its own keyring read, bound to the scope once known
    // The slot needs its own connection to end it, but that exists only once connect has returned,
    // so both share this holder. Disconnecting before openScope means a later restoring phase does
    // not open the scope a second time.
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = connect(cloud_.get(), &CloudCompanionPort::restoringChanged, this, [this, waiting] {
      if (cloud_->restoring()) return;
      QObject::disconnect(*waiting);
      openScope();
    });
  } else {
    openScope();
  }

  // Runs in both cases, without waiting for a keyring that has not answered yet.
  recoverRecordings();
}

Workspace::~Workspace() {
  // The components go after this body, while the QObject base still answers
  // for the workspace; nothing of theirs may call back into it by then.
  detachCallbacks();
  thumbnailMaker_.reset();  // what is still waiting is dropped
  saver_.reset();           // what is queued is still written
}

// Counterpart of the constructor: each callback assigned there is set to null here, and a new one
// must be added to both.
void Workspace::detachCallbacks() {
  requests_->canPresent = nullptr;
  requests_->onVisual = nullptr;
  requests_->onSettingsChanged = nullptr;
  cloud_->pinnedPaths = nullptr;
  cloud_->workspaceSnapshot = nullptr;
  cloud_->onPrepared = nullptr;
  cloud_->onScopeCleared = nullptr;
  cloud_->beforeScopeWrite = nullptr;
  camera_->onFrame = nullptr;
  output_->onPresentationChanged = nullptr;
  output_->onClose = nullptr;
  output_->onEscape = nullptr;
  const QObject* components[] = {recorder_.get(),   requests_.get(),  camera_.get(),
                                 guestVideo_.get(), output_.get(),    cloud_.get(),
                                 follow_.get(),     publisher_.get(), displayList_.get()};
  // Cuts each signal from these components to the workspace, whatever the slot, including a
  // restoringChanged connection still waiting. Connections to other receivers stay.
  for (const QObject* component : components) QObject::disconnect(component, nullptr, this, nullptr);
  saveTask_->stop();
}

// The order matters: leftovers go before the load, requests learn their scope before they restore,
// and following gets its scope before configureFollow reads the permissions. The logo, text and
// transition settings follow last, so that they reflect the loaded state.
void Workspace::openScope() {
  removeLeftoverSaves();
  loadWorkspace();
  requests_->setContext(scopeLabel());
  requests_->restore();
  updatePreview();
  follow_->setScope(scopeLabel(), followDeniedRoots(), false);
  configureFollow(true);
  follow_->setDJLogo(appliedLogo_);
  applyTextVisibility();
  follow_->configureTransitions(mixTransitions_);
}

// A scope folder wins over both fixed labels, which only tell an allowed local workspace from one
// without permission. Requests and following are both given this label, so they agree on the
// scope.
QString Workspace::scopeLabel() const {
  if (const auto scope = cloud_->scopeDirectory()) return *scope;
  return cloud_->allowsLocalPersistence() ? QStringLiteral("owned-local-workspace")
                                          : QStringLiteral("revoked-workspace");
}

// With no live scope recorded there is nothing to compare and the answer is yes. If the live scene
// came from scope A, the answer is no once the current scope is B or none.
bool Workspace::ownsLiveOutput() const {
  if (!liveScope_) return true;
  const auto scope = cloud_->scopeDirectory();
  return scope && *scope == *liveScope_;
}

QStringList Workspace::followDeniedRoots() const {
  const auto scope = cloud_->scopeDirectory();
  if (!scope) return {};
  // Gives the parent folder, so that sibling scopes fall under it as well: "/data/scopes/a" yields
  // "/data/scopes".
  return {QFileInfo(*scope).path()};
}

// Expects follow_ to have its scope already. With `restore` the mode comes from the permission
// file, and an absent or unknown value means follow; without it the current mode is kept and
// handed over to be remembered. If a guard returns early, the mode is unchanged and following is
// not started here.
void Workspace::configureFollow(bool restore) {
  if (!persists_ || !(cloud_->allowsLocalPersistence() || cloud_->paired())) return;
  const auto file = workspaceURL();
  if (!file) return;  // no folder to keep the permissions in
  const QString permissionFile = QFileInfo(*file).path() + QStringLiteral("/serato-access.json");
  const std::optional<QString> remembered = follow_->restorePermissions(permissionFile, restore);
  if (restore) {
    const auto rememberedMode = remembered ? performance_mode::fromRawValue(*remembered) : std::nullopt;
    setMode(rememberedMode.value_or(PerformanceMode::follow));
  } else {
    follow_->rememberMode(performance_mode::rawValue(mode_));
  }
  if (mode_ == PerformanceMode::follow) follow_->startAutomaticFollowing(true);
}

// Collects the files still in use by the draft, the live scene, the library and the queue.
// Duplicates remain: a file in both the draft and the live scene is listed twice.
QStringList Workspace::pinnedPaths() const {
  QStringList paths = draft_.mediaPaths();
  if (live_) paths += live_->mediaPaths();
  for (const SavedCelebration& entry : library_) paths += entry.scene.mediaPaths();
  for (const KaraokeEntry& entry : queue_) paths.append(entry.path);
  return paths;
}

// The draft is a parameter so that the cloud port can have a record made around another scene; the
// rest comes from the current state. The logo is the applied one, not an edit that is still open.
SavedWorkspace Workspace::snapshot(const Scene& draft) const {
  SavedWorkspace record;
  record.draft = draft;
  record.queue = queue_;
  record.library = library_;
  record.logo = appliedLogo_;
  // Written only when an input is chosen; no choice leaves the key out.
  if (!recordingAudioDeviceID_.isEmpty()) record.recordingAudioDeviceID = recordingAudioDeviceID_;
  record.textEnabled = textEnabled_;
  record.mixTransitions = mixTransitions_;
  record.camera = cameraSettings_;
  record.requestDisplay = requests_->settings();
  return record;
}

// Takes the programme's camera, overlay, guest loop and recording down first, then moves following
// and requests to the new scope, and only then empties the draft and lists. `reload` tells whether
// a paired workspace may be loaded afterwards.
void Workspace::scopeCleared(bool reload) {
  cancelPendingCommit();
  setCameraOnProgramme(false);
  // An empty frame goes to both receivers before the camera stops, so that neither keeps the last
  // picture.
  output_->setCameraFrame(std::nullopt, committedCameraSettings_);
  camera_->publishProgramme(std::nullopt, committedCameraSettings_);
  camera_->stop();

  setCameraSettings(CameraOverlaySettings{});
  requests_->setSettings(RequestDisplaySettings{});
  stopSyphon(QStringLiteral("Workspace changed · overlay stopped and cached frame cleared"));

  output_->setGuestLoop(nullptr);
  guestVideo_->clear();
  stopRecording();

  setRecordingAudioDeviceID(QString());
  setTextEnabled(true);
  setMixTransitions(DeckTransitionSettings{});

  // Without `reload` this step leaves the output as it is. With it, the output returns only if a
  // scoped scene is live or following drives it.
  if (reload && (liveScope_ || output_->isFollowing())) returnToDJ();

  follow_->setScope(scopeLabel(), followDeniedRoots(), !reload);
  requests_->setContext(scopeLabel());

  // A timeout left from the old scope would otherwise call save once the state below is blank.
  saveTask_->stop();
  ++mediaGeneration_;
  setBusy(false);

  setDraft(Scene{});
  // Each pass copies draft_ anew, so the texts blanked before stay blank: when `name` is cleared,
  // `headline` is already empty.
  for (QString Scene::*text : {&Scene::headline, &Scene::name, &Scene::subtitle}) {
    Scene cleared = draft_;
    cleared.*text = QString();
    setDraft(cleared);
  }

  setQueue({});
  setLibrary({});
  forgetThumbnails();
  setThumbnails({});
  setSelectedSceneID(std::nullopt);
  setSceneTitle(QString());
  setSinger(QString());

  setLogo(LogoOverlaySettings{});
  // Copied after setLogo, so that the edited logo, the applied one and the output's agree.
  appliedLogo_ = logo_;
  output_->setDJLogo(appliedLogo_);

  // Loads only after everything is cleared, so nothing of the old scope can remain among the
  // loaded values. configureFollow(false) then carries the current mode over.
  if (reload && cloud_->paired()) loadWorkspace();
  configureFollow(false);
  applyTextVisibility();
}

void Workspace::cameraFrame(const std::optional<QImage>& picture) {
  // A missing picture takes the camera off the programme and goes on below, where both receivers
  // get an empty frame. A picture that may not be shown also stops the camera and ends here.
  if (!picture) {
    setCameraOnProgramme(false);
  } else if (!cloud_->canShowPrepared() || !ownsLiveOutput()) {
    setCameraOnProgramme(false);
    output_->setCameraFrame(std::nullopt, committedCameraSettings_);
    camera_->publishProgramme(std::nullopt, committedCameraSettings_);
    camera_->stop();
    return;
  }
  // The camera may run without being on the programme; its pictures are then withheld and both
  // receivers get an empty frame.
  const std::optional<QImage> programme = cameraOnProgramme_ ? picture : std::nullopt;
  output_->setCameraFrame(programme, committedCameraSettings_);
  camera_->publishProgramme(programme, committedCameraSettings_);
}

void Workspace::presentationChanged(const std::optional<QString>& displayID, bool fullScreen) {
  if (!outputOpen_) return;
  screensChanged();
  // Asked again because screensChanged may have closed the output, and a closed one must not get a
  // new presentation state.
  if (!outputOpen_) return;
  // Escape in the full-screen programme leaves it without the toggle, whose
  // status would otherwise stay behind.
  const bool toggled = fullScreen != programmeFullScreen_;
  // Comes after the comparison above, which needs the former value.
  setProgrammeFullScreen(fullScreen);
  if (toggled) setStatus(fullScreenStatus(fullScreen));
  setOutputPresentation(fullScreen ? ProgrammeWindowPresentation::fillDisplay
                                   : ProgrammeWindowPresentation::movable);
  // Without a display id the selected and the live display both stay; with one they change
  // together.
  if (displayID) {
    setSelectedDisplay(*displayID);
    liveDisplayID_ = *displayID;
  }
}

}  // namespace glowmark
