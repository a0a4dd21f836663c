#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "scene/DeckTransitionSettings.h"
#include "scene/LibraryRecords.h"
#include "scene/OverlaySettings.h"
#include "scene/RequestDisplaySettings.h"
#include "scene/SavedWorkspace.h"
#include "scene/Scene.h"
#include "serato/SeratoTrustSetup.h"
#include "workspace/ConfirmationPrompt.h"
#include "workspace/DebounceTimer.h"
#include "workspace/FileChooser.h"
#include "workspace/SaveChooser.h"
#include "workspace/WorkspaceShowState.h"
#include "workspace/ports/AudienceOutputPort.h"
#include "workspace/ports/CloudCompanionPort.h"
#include "workspace/ports/DisplayListPort.h"
#include "workspace/ports/FollowEnginePort.h"
#include "workspace/ports/FrameSharingPort.h"
#include "workspace/ports/GuestVideoPort.h"
#include "workspace/ports/LiveCameraPort.h"
#include "workspace/ports/ProgrammeRecorderPort.h"
#include "workspace/ports/SongRequestsPort.h"

namespace glowmark {

class WorkspaceSaver;
class ThumbnailMaker;
struct ShowPreparation;

// The controllers a workspace owns. Any left empty is made by the workspace:
// the song requests and the cloud companion persistent exactly when the
// workspace persists, the camera and the follow engine offline fixtures
// exactly when it does not. Passed ones are used unchanged.
struct WorkspaceComponents {
  std::unique_ptr<ProgrammeRecorderPort> recorder;
  std::unique_ptr<SongRequestsPort> requests;
  std::unique_ptr<LiveCameraPort> camera;
  std::unique_ptr<GuestVideoPort> guestVideo;
  std::unique_ptr<AudienceOutputPort> output;
  std::unique_ptr<CloudCompanionPort> cloud;
  std::unique_ptr<FollowEnginePort> follow;
  std::unique_ptr<FrameSharingPort> publisher;
  std::unique_ptr<DisplayListPort> displays;
  // The library thumbnail of a scene.
  std::function<QImage(const Scene&)> thumbnail;
  // The open panel for media, logo and karaoke files, and the alert that
  // confirms clearing the event data.
  std::unique_ptr<FileChooser> chooser;
  std::unique_ptr<ConfirmationPrompt> confirmation;
  // The operator's choice of the DJ software to trust; unset: kept in the user's config folder.
  std::unique_ptr<SeratoTrustSetup> seratoTrust;
  // The timer of the debounced save.
  std::unique_ptr<DebounceTimer> saveTimer;
  // Runs `work` off the main thread and then `done` on it; unset: a thread of its own. Show
  // prepares what it would otherwise decode or read on the main thread through it.
  std::function<void(std::function<void()> work, std::function<void()> done)> backgroundWork;
};

// The one observable model behind the operator window and the owner of every
// controller: the private draft, what is live, the library and the singer
// queue, the logo, camera layout, deck transitions and request display
// settings, and the workspace file that keeps them.
//
// Main thread only. Every property has a getter, a setter and a change signal;
// each write notifies, also of an unchanged value. Writing the draft or the
// camera layout always runs its reaction; writing the mode runs its reaction
// only when the value changes. Callbacks, timers and tasks hold the workspace
// weakly.
class Workspace : public WorkspaceShowState {
  Q_OBJECT

 public:
  static QString initialStatus() { return QStringLiteral("Ready. Your audience output is closed."); }
  static QString initialSyphonStatus() { return QStringLiteral("Syphon stopped"); }
  static QString defaultSyphonStopMessage() {
    return QStringLiteral("Syphon stopped · receiver may retain its last frame");
  }
  static constexpr int kTextLimit = 180;
  static constexpr int kLibraryLimit = 200;
  static constexpr int kSaveDelayMs = 600;
  // Thumbnails that arrive within this time are published together.
  static constexpr int kThumbnailBatchMs = 60;

  // `testWorkspaceFile` is the workspace file while there is no cloud scope.
  explicit Workspace(bool persist, WorkspaceComponents components = {},
                     std::optional<QString> testWorkspaceFile = std::nullopt, QObject* parent = nullptr);
  ~Workspace() override;

  // --- components ------------------------------------------------------------
  ProgrammeRecorderPort& recorder() const { return *recorder_; }
  SongRequestsPort& requests() const { return *requests_; }
  LiveCameraPort& camera() const { return *camera_; }
  GuestVideoPort& guestVideo() const { return *guestVideo_; }
  AudienceOutputPort& output() const { return *output_; }
  CloudCompanionPort& cloud() const { return *cloud_; }
  FollowEnginePort& follow() const { return *follow_; }
  FrameSharingPort& publisher() const { return *publisher_; }
  SeratoTrustSetup& seratoTrust() const { return *seratoTrust_; }
  bool persists() const { return persists_; }

  // --- observable properties -------------------------------------------------
  const Scene& draft() const { return draft_; }
  void setDraft(const Scene& value);
  const std::optional<Scene>& live() const { return live_; }
  void setLive(const std::optional<Scene>& value);
  const std::vector<KaraokeEntry>& queue() const { return queue_; }
  void setQueue(const std::vector<KaraokeEntry>& value);
  const QString& singer() const { return singer_; }
  void setSinger(const QString& value);
  const LogoOverlaySettings& logo() const { return logo_; }
  void setLogo(const LogoOverlaySettings& value);
  // The logo last applied: what the outputs show.
  const LogoOverlaySettings& appliedLogo() const { return appliedLogo_; }
  const QString& recordingAudioDeviceID() const { return recordingAudioDeviceID_; }
  void setRecordingAudioDeviceID(const QString& value);
  const QString& status() const { return status_; }
  void setStatus(const QString& value);
  // What the start recovered of recordings a crash left ("Recovered an unfinished recording as
  // “…”."), kept where the operator looks, whatever the mode, until seen: dismissed, or the next
  // Show or Take. None when nothing was recovered.
  const std::optional<QString>& recoveredRecordingsNotice() const { return recoveredRecordingsNotice_; }
  void dismissRecoveredRecordingsNotice();
  bool busy() const { return busy_; }
  void setBusy(bool value);
  const QList<DisplayChoice>& displays() const { return displays_; }
  void setDisplays(const QList<DisplayChoice>& value);
  const QString& selectedDisplay() const { return selectedDisplay_; }
  void setSelectedDisplay(const QString& value);
  ProgrammeWindowPresentation outputPresentation() const { return outputPresentation_; }
  void setOutputPresentation(ProgrammeWindowPresentation value);
  bool outputOpen() const override { return outputOpen_; }
  void setOutputOpen(bool value);
  bool programmeFullScreen() const { return programmeFullScreen_; }
  void setProgrammeFullScreen(bool value);
  bool textEnabled() const { return textEnabled_; }
  void setTextEnabled(bool value);
  const DeckTransitionSettings& mixTransitions() const { return mixTransitions_; }
  void setMixTransitions(const DeckTransitionSettings& value);
  const std::optional<QString>& outputError() const { return outputError_; }
  void setOutputError(const std::optional<QString>& value);
  bool blackout() const { return blackout_; }
  void setBlackout(bool value);
  bool playbackPaused() const { return playbackPaused_; }
  void setPlaybackPaused(bool value);
  const QString& syphonStatus() const { return syphonStatus_; }
  void setSyphonStatus(const QString& value);
  bool syphonRunning() const override { return syphonRunning_; }
  void setSyphonRunning(bool value);
  PerformanceMode mode() const { return mode_; }
  void setMode(PerformanceMode value);
  const QString& djSoftware() const { return djSoftware_; }
  void setDjSoftware(const QString& value);
  const std::vector<SavedCelebration>& library() const { return library_; }
  void setLibrary(const std::vector<SavedCelebration>& value);
  const QString& sceneTitle() const { return sceneTitle_; }
  void setSceneTitle(const QString& value);
  const std::optional<QUuid>& selectedSceneID() const { return selectedSceneID_; }
  void setSelectedSceneID(const std::optional<QUuid>& value);
  const QHash<QUuid, QImage>& thumbnails() const { return thumbnails_; }
  void setThumbnails(const QHash<QUuid, QImage>& value);
  const CameraOverlaySettings& cameraSettings() const { return cameraSettings_; }
  void setCameraSettings(const CameraOverlaySettings& value);
  bool cameraOnProgramme() const { return cameraOnProgramme_; }
  void setCameraOnProgramme(bool value);

  // --- the update gate (WorkspaceShowState) -----------------------------------
  bool recorderBusy() const override { return recorder_->busy(); }
  bool recorderRunning() const override { return recorder_->running(); }

  // --- construction and wiring ---------------------------------------------
  // The text naming the current scope: the cloud scope folder's path, else
  // "owned-local-workspace" while local files are allowed, else "revoked-workspace".
  QString scopeLabel() const;
  // True while nothing went live in a scope, or the live scope is the current one.
  bool ownsLiveOutput() const;
  // The folder that holds every cloud scope, while there is a scope folder.
  QStringList followDeniedRoots() const;
  // Connects the follow engine to the current scope's permission file and
  // applies (restore) or stores the remembered performance mode.
  void configureFollow(bool restore);

  // --- the workspace file ----------------------------------------------------
  // The file in use now; none when the system names no folder for application data.
  std::optional<QString> workspaceURL() const;
  // Reads the workspace file into the properties (persisting workspaces only).
  void loadWorkspace();
  // Writes the workspace file when this workspace may; the encoding and the
  // writing happen on the save queue, and a failure comes back in `status`.
  void save() override;
  // Waits for every save under way and delivers its outcome.
  void flushSaves();
  // Schedules the debounced save, 0.6 s after the last call.
  void updatePreview();

  // --- deck transitions ------------------------------------------------------
  void setMixEffect(DeckTransitionEffect effect);
  void setMixRotation(bool rotate);
  void toggleMixFavorite(DeckTransitionEffect effect);

  // --- operations the construction and the scope change rely on ------------
  void returnToDJ();
  void applyTextVisibility();
  void stopRecording();
  void stopSyphon(const QString& message = defaultSyphonStopMessage());
  void refreshDisplays();
  void screensChanged();
  // Draws every entry's thumbnail anew, off the main thread: the map is empty until the
  // first arrive, and each entry's picture is added when it is done.
  void rebuildThumbnails();
  // True while thumbnails are being drawn.
  bool thumbnailsPending() const { return !thumbnailTokens_.isEmpty() || !landedThumbnails_.isEmpty(); }
  void publishLive(bool refresh);

  // --- Show, Take and Return to DJ -------------------------------------------
  // Show with the audience window brought forward (when this workspace persists).
  void show() { show(true); }
  void show(bool presentAudience);
  // Brings an open programme window forward; opens it with Show otherwise.
  void revealProgramme();
  // Whether the Show control is enabled: in the follow mode while the source is
  // permitted or the guest loop plays, in the other modes while nothing is busy.
  bool programmeWindowEnabled(bool sourcePermitted) const;
  // False, with the overflow notice as status, when the scene's text does not fit.
  bool validatePublishedTypography(const Scene& scene);
  // Take: the draft's text and photo onto whatever is live; never opens the output.
  void takeOverlay();
  // A saved design onto the open programme.
  void showSavedCelebration(const QUuid& id);
  // Blackout: the programme turns opaque black while the output stays open.
  void clear();
  void toggleTextVisibility();
  // Recalls a saved design into the private draft (the library's own operation).
  void prepareSaved(const QUuid& id);

  // --- output displays -------------------------------------------------------
  // The display on which Show and the guest loop open the output.
  std::optional<DisplayChoice> outputDisplayTarget() const;
  // The open programme between its movable window and filling its display.
  void toggleProgrammeFullScreen();

  // --- celebration library and designs -------------------------------------
  static constexpr int kTitleLimit = 80;
  // The name a design goes by: its trimmed name, else the file name of its first
  // media file, else the fallback.
  static QString designName(const std::optional<Scene>& scene,
                            const QString& fallback = QStringLiteral("Untitled design"));
  // The draft's design name, falling back on `sceneTitle`, then "Untitled draft".
  QString preparedDesignLabel() const;
  // The live design's name while the output or sharing runs, else "Output closed".
  QString showingDesignLabel() const;
  // The draft into the library: over the selected entry, else as a new one.
  void saveCelebration();
  // An independent copy of an entry at the end of the library.
  void duplicateSaved(const QUuid& id);
  // Every entry with the id out of the library.
  void deleteSaved(const QUuid& id);
  // Restyles the draft by a typography template's name.
  void applyTemplate(const QString& name);

  // --- media import, cut-outs and logo --------------------------------------
  static constexpr qint64 kLogoSourceLimit = 20'000'000;
  static constexpr int kLogoSide = 512;
  static constexpr qsizetype kLogoPngLimit = 2'000'000;
  // The longest an outside picture may take to be checked off the main thread
  // before it is refused.
  static constexpr int kPictureCheckMs = 10'000;
  // Asks for a logo picture and prepares its small PNG copy in `logo`.
  void chooseLogo();
  // Makes `logo` the applied logo, hands it to the outputs and saves.
  void applyLogo();
  void hideLogo();
  // Asks for one photo or video and imports it.
  void chooseMedia();
  // A photo into the draft at once, or a video once its poster is made.
  void importMedia(const QString& path, bool karaoke);
  // Asks for a background picture and puts it behind the draft.
  void chooseBackdrop();
  void removePhoto();
  // Starts the foreground cut-out of the draft's photo.
  void removeBackground();
  // Takes every media reference and derived picture off the draft.
  void removeMedia();

  // --- karaoke queue and CD+G preparation ------------------------------------
  // Asks for karaoke files and queues them under the typed singer name.
  void addKaraoke();
  // Loads a queued song into the draft as a karaoke scene.
  void prepare(const KaraokeEntry& entry);
  // Every entry with the id out of the queue.
  void removeQueue(const QUuid& id);

  // --- guest video and camera ------------------------------------------------
  // Asks for one movie, which the guest loop then checks and prepares privately.
  void chooseGuestVideo();
  // The prepared loop onto the programme, opening the audience output when it
  // is closed (`present`: in a window brought forward; else unseen).
  void playGuestVideo(bool present = true);
  // Takes the loop off and restores the programme under it.
  void ejectGuestVideo();
  // The private camera preview, bound to this workspace's scope.
  void startCameraPreview();
  // Commits the edited camera layout and puts the camera on the open programme.
  void showCameraPIP();
  // The camera off the programme; the preview keeps running.
  void hideCameraPIP();
  // The camera off the programme, and the preview stopped.
  void stopCamera();

  // --- the DJ software to trust ---------------------------------------------
  // Asks for the DJ software's executable, whose SHA-256 is then taken and shown for the
  // operator to confirm (seratoTrust()). The panel opens in kProgramsFolder.
  static inline const QString kProgramsFolder = QStringLiteral("/usr/bin");
  void chooseSeratoExecutable();

  // --- clearing event data ---------------------------------------------------
  // After the operator confirms: closes the output and wipes the event's data.
  void clearEventData();
  // --- recording, overlay sharing and PNG export -----------------------------
  static constexpr int kSyphonRepublishMs = 500;
  // The panel that asks where a recording or an export goes; a file dialog
  // unless replaced (tests script it).
  void setSaveChooser(SaveChooser chooser);
  // "Glowmark-set-" + the UTC date and time (ISO 8601, seconds, "Z") with every
  // ":" replaced by "-" + ".mp4".
  static QString defaultRecordingName(const QDateTime& now);
  static QString defaultExportName() { return QStringLiteral("Glowmark-overlay.png"); }
  // Asks for the movie file, then prepares and starts the recording on a later
  // turn of the event loop.
  void startRecording();
  // The workspace may publish its overlay to other programs.
  bool canPublishOverlay() const;
  void toggleSyphon();
  // The 1920×1080 canvas all opaque black, or all fully transparent.
  static QImage blankFrame(bool opaque);
  // The draft's text and photo on a transparent background, as a PNG file the
  // operator chooses.
  void exportPNG();
  // Pauses or resumes the audience output's media player.
  void togglePlayback();

 Q_SIGNALS:
  void draftChanged();
  void liveChanged();
  void queueChanged();
  void singerChanged();
  void logoChanged();
  void recordingAudioDeviceIDChanged();
  void statusChanged();
  void recoveredRecordingsNoticeChanged();
  void busyChanged();
  void displaysChanged();
  void selectedDisplayChanged();
  void outputPresentationChanged();
  void programmeFullScreenChanged();
  void textEnabledChanged();
  void mixTransitionsChanged();
  void outputErrorChanged();
  void blackoutChanged();
  void playbackPausedChanged();
  void syphonStatusChanged();
  void modeChanged();
  void djSoftwareChanged();
  void libraryChanged();
  void sceneTitleChanged();
  void selectedSceneIDChanged();
  void thumbnailsChanged();
  void cameraSettingsChanged();
  void cameraOnProgrammeChanged();

 private:
  void requestThumbnail(const QUuid& id, const Scene& scene);
  void thumbnailLanded(const QUuid& id, quint64 token, const QImage& picture);
  void publishThumbnails();
  // Drops the thumbnails being drawn, so that none of them is published.
  void forgetThumbnails();
  void installCallbacks();
  void detachCallbacks();
  void draftDidChange();
  void modeDidChange();
  void commitMixTransitions(const DeckTransitionSettings& settings);
  void saveThen(std::function<void(bool saved)> then);
  void scopeCleared(bool reload);
  // Loads the scope's workspace file and binds the clients to the scope, once
  // the cloud companion knows it.
  void openScope();
  void cameraFrame(const std::optional<QImage>& picture);
  // The cloud lease is valid, the live output is this workspace's, and it may keep local files or is paired.
  bool mayUseCamera() const;
  void presentationChanged(const std::optional<QString>& displayID, bool fullScreen);
  // The status after the programme fills its display or leaves it again.
  static QString fullScreenStatus(bool fullScreen);
  // A display's id: its number as decimal text, else its name.
  static QString displayIdentity(const ScreenEntry& screen);
  QStringList pinnedPaths() const;
  SavedWorkspace snapshot(const Scene& draft) const;
  bool mayWrite() const;
  // At start, before anything is saved: what saves killed mid-write left beside the file.
  void removeLeftoverSaves();

  // Published properties, in declaration order.
  Scene draft_;
  std::optional<Scene> live_;
  std::vector<KaraokeEntry> queue_;
  QString singer_;
  LogoOverlaySettings logo_;
  LogoOverlaySettings appliedLogo_;
  std::unique_ptr<ProgrammeRecorderPort> recorder_;
  QString recordingAudioDeviceID_;
  QUuid recordingRequest_ = QUuid::createUuid();
  bool preparingRecording_ = false;
  std::unique_ptr<QTimer> recordingTimer_;
  RecordingOverlayRef recordingOverlay_;
  std::optional<Scene> recordedScene_;
  std::optional<LogoOverlaySettings> recordedLogo_;
  std::optional<bool> recordedTextEnabled_;
  QString status_ = initialStatus();
  std::optional<QString> recoveredRecordingsNotice_;
  bool busy_ = false;
  QList<DisplayChoice> displays_;
  QString selectedDisplay_;
  ProgrammeWindowPresentation outputPresentation_ = ProgrammeWindowPresentation::movable;
  bool outputOpen_ = false;
  bool programmeFullScreen_ = false;
  bool textEnabled_ = true;
  DeckTransitionSettings mixTransitions_;
  std::optional<QString> outputError_;
  bool blackout_ = false;
  bool playbackPaused_ = false;
  QString syphonStatus_ = initialSyphonStatus();
  bool syphonRunning_ = false;
  PerformanceMode mode_ = PerformanceMode::standalone;
  QString djSoftware_ = QStringLiteral("Serato DJ");
  std::vector<SavedCelebration> library_;
  QString sceneTitle_;
  std::optional<QUuid> selectedSceneID_;
  QHash<QUuid, QImage> thumbnails_;
  std::unique_ptr<SongRequestsPort> requests_;
  std::unique_ptr<LiveCameraPort> camera_;
  CameraOverlaySettings cameraSettings_;
  bool cameraOnProgramme_ = false;
  CameraOverlaySettings committedCameraSettings_;
  std::unique_ptr<GuestVideoPort> guestVideo_;
  std::unique_ptr<AudienceOutputPort> output_;
  std::unique_ptr<CloudCompanionPort> cloud_;
  std::unique_ptr<FollowEnginePort> follow_;
  bool normalizingDraft_ = false;
  bool persists_ = false;
  std::optional<QString> localWorkspaceOverride_;
  std::unique_ptr<DebounceTimer> saveTask_;
  std::unique_ptr<QTimer> syphonTimer_;
  std::optional<QImage> syphonFrame_;
  int mediaGeneration_ = 0;
  // The latest logo and backdrop picture being checked; an older check's result is dropped.
  int logoRequest_ = 0;
  int backdropRequest_ = 0;
  std::optional<QString> liveDisplayID_;
  std::optional<QString> liveScope_;
  std::unique_ptr<FrameSharingPort> publisher_;

  std::unique_ptr<DisplayListPort> displayList_;
  std::function<QImage(const Scene&)> thumbnail_;
  // Thumbnails are drawn off the main thread; each request's token tells the current
  // result of an entry from one it has superseded, and landed ones are published together.
  std::unique_ptr<ThumbnailMaker> thumbnailMaker_;
  quint64 thumbnailToken_ = 0;
  QHash<QUuid, quint64> thumbnailTokens_;
  QHash<QUuid, QImage> landedThumbnails_;
  std::unique_ptr<QTimer> thumbnailPublish_;
  std::unique_ptr<WorkspaceSaver> saver_;
  // Counts writes of `status`, so that a late confirmation never replaces a newer text.
  quint64 statusWrites_ = 0;
  // A workspace file that could be neither read nor moved aside: never written over.
  std::optional<QString> protectedFile_;

  // --- Show, Take and output displays ----------------------------------------
  // Take of the draft: false when refused. A Take whose photo is not drawn yet has it made ready
  // off the main thread first (the audience keeps what it shows) and then runs again; `taken`
  // runs once the layer is taken, at once or then.
  bool commitPreparedOverlay(std::function<void()> taken = nullptr);
  bool takeScene(const Scene& draft, const std::shared_ptr<const ShowPreparation>& prepared,
                 const std::function<void()>& taken);
  // Show of `draft`. A Show whose pictures are not drawn yet, or whose CD+G file is not read
  // yet, has them made ready off the main thread first (the audience keeps what it shows) and
  // then runs again with `prepared`.
  void showScene(const Scene& draft, bool present, const std::shared_ptr<const ShowPreparation>& prepared);
  void showOwnMedia(const Scene& draft, const DisplayChoice& target, bool present,
                    const std::shared_ptr<const ShowPreparation>& prepared);
  void showFollowing(const Scene& draft, const DisplayChoice& target, bool present,
                     const std::shared_ptr<const ShowPreparation>& prepared);
  // Makes the scene's pictures (`backdrop` false: its text and photo layer only) and CD+G file
  // ready off the main thread with `status` shown meanwhile, then runs `resume` with them, unless
  // a newer Show, Take, Return to DJ, a mode or scope change or a guest loop came meanwhile.
  using Resume = std::function<void(const std::shared_ptr<const ShowPreparation>&)>;
  void prepareCommit(const Scene& draft, bool backdrop, const std::optional<QString>& cdgPath,
                     const QString& status, Resume resume);
  // Drops a Show or Take whose preparation is under way.
  void cancelPendingCommit() { ++commitGeneration_; }
  int commitGeneration_ = 0;
  // The preparation under way: what it prepares, and the Show or Take it now serves. Pressing
  // Show or Take again for the same scene waits for it rather than decoding everything once more.
  struct PendingPreparation {
    int serial = 0;
    Scene scene;
    bool backdrop = true;
    std::optional<QString> cdgPath;
    int generation = 0;
    Resume resume;
  };
  std::optional<PendingPreparation> preparing_;
  int preparationSerial_ = 0;
  std::function<void(std::function<void()>, std::function<void()>)> backgroundWork_;
  // Whether a display is the first of the system's current screens (the operator's own).
  bool isOperatorDisplay(const DisplayChoice& display) const;

  // --- draft content: library, media, karaoke queue, clearing ----------------
  std::unique_ptr<FileChooser> chooser_;
  std::unique_ptr<ConfirmationPrompt> confirmation_;
  std::unique_ptr<SeratoTrustSetup> seratoTrust_;
  // Saves now; `text` becomes the status once that save did not fail, unless
  // another text was shown meanwhile.
  void confirmAfterSave(const QString& text);
  // The CD+G pair of a queued song, checked and previewed off the main thread.
  void prepareCDG(const KaraokeEntry& entry);
  // --- recording, overlay sharing and PNG export -----------------------------
  void runRecordingStart(const QUuid& token, const QString& moviePath, const QString& scope,
                         const QString& deviceID);
  void recordingStartEnded(const QUuid& token, const QString& moviePath);
  // The record of recordings begun (RecordingJournal), beside the workspace file;
  // none while this workspace may not write.
  std::optional<QString> recordingJournalPath() const;
  // Notes a recording begun into `moviePath`, with its hidden file once known.
  void noteRecording(const QString& moviePath, const std::optional<QString>& hiddenName);
  // At start: gives back, under visible names, the movies a crash left hidden.
  void recoverRecordings();
  void recordingTick();
  void recordProgrammeFrame();
  SaveChooser saveChooser_ = fileDialogSaveChooser();
  // Paces the frame timer on whole thirtieths of a second since the recording
  // began: the number of the frame last ticked.
  QElapsedTimer recordingClock_;
  qint64 recordingFrame_ = 0;
};

}  // namespace glowmark
