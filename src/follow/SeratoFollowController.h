#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "follow/FallbackLoopEngine.h"
#include "follow/FollowMovieLoader.h"
#include "follow/LatestVideoCompositor.h"
#include "follow/PresentationLatency.h"
#include "follow/ProgrammeFitting.h"
#include "follow/SeratoDeckEngine.h"
#include "follow/SeratoFollowCalibration.h"
#include "follow/SeratoMediaPanel.h"
#include "follow/SeratoOperatorRefresh.h"
#include "follow/SeratoPlaybackMeasurement.h"
#include "follow/SeratoPreviewFeed.h"
#include "follow/SeratoRealtimeActivity.h"
#include "follow/SeratoTickSource.h"
#include "follow/SeratoViewRegistry.h"
#include "output/AudienceSources.h"
#include "scene/DeckTransitionCycle.h"
#include "scene/DeckTransitionSettings.h"
#include "scene/OverlaySettings.h"
#include "scene/Scene.h"
#include "serato/SeratoLocalMediaAccess.h"
#include "serato/SeratoMediaRecords.h"
#include "serato/SeratoSnapshot.h"
#include "serato/SeratoSourceReader.h"

namespace glowmark {

class OutputView;

// The follow controller's arguments of construction, named as the callers pass them. Only `calibration` has a
// meaningful default; the application passes the offline-fixture flag and nothing else, the
// check modes their fixtures, factories, writers and compositor. The last group are this
// system's own test seams; the defaults are the real ones.
struct SeratoFollowParameters {
  // Seconds of the monotonic clock, the time base of a sample's receipt time.
  using Clock = std::function<double()>;
  // Opens the source instead of the shared-state reader; throws with the reason it cannot.
  using ReaderFactory = std::function<std::unique_ptr<SeratoSourceReader>()>;
  // Which producer the shared-state reader trusts. Asked at every attach, off the main thread
  // while following automatically.
  using SourceSettings = std::function<SeratoSourceSettings()>;
  // Writes the permission record's bytes to the file; throws with the reason it cannot.
  using PermissionWriter = std::function<void(const QByteArray& data, const QString& file)>;
  // True: writing an authority record fails.
  using AuthorityWriteFailure = std::function<bool()>;
  // Runs `work` on the main thread `delaySeconds` from now.
  using Timer = std::function<void(double delaySeconds, std::function<void()> work)>;

  std::optional<SeratoFollowCalibration> calibration;
  // True: the live source is never touched; snapshots come from acceptOffline().
  bool offlineFixture = false;
  ReaderFactory readerFactory;
  // Absent: the settings of this process (SeratoSourceSettings::configured).
  SourceSettings sourceSettings;
  // Absent: "Tessaloom Companion/serato-media-authority" in the user's application data.
  std::optional<QString> permissionAuthorityDirectory;
  PermissionWriter permissionWriter;
  AuthorityWriteFailure authorityWriteFailure;
  // Absent: off the main thread exactly when not an offline fixture.
  std::optional<bool> asynchronousComposition;
  // Absent: a new compositor with the built-in render.
  std::shared_ptr<LatestVideoCompositor> compositor;

  Clock clock;                                  // default: seratoMonotonicSeconds
  std::shared_ptr<FollowMovieLoader> loader;    // default: the engines' own movie loader
  SeratoTickSourceFactory tickSources;          // default: the 30 Hz video ticker
  Timer betweenTicks;                           // default: a precise main-thread timer
  SeratoRealtimeActivity::Begin activityBegin;  // default: the real-time activity's own
  SeratoRealtimeActivity::End activityEnd;
  SeratoOperatorRefresh::Clock refreshClock;          // default: the system's uptime
  SeratoOperatorRefresh::Scheduler refreshScheduler;  // default: main-thread timers
  SeratoMediaPanel mediaPanel;                        // default: the open dialog
};

// The follow engine: follows the DJ software's two decks and its mixer, plays each deck's
// authorized local movie muted and in step with its deck (or a muted fallback loop for an
// audio-only track), mixes the two pictures by the crossfader, the channel levels and the chosen
// transition into a 1280×720 programme picture, and feeds it to every canvas registered with it,
// keeping the scene's text and photo, the DJ logo and the blackout on top of it.
//
// One instance is owned by the workspace for its whole life; the check and research modes make
// their own. The audience output hands it the audience window's canvas (AudienceFollowSource).
//
// Main thread only. The ticker and the compositor work on queues of their own and come back to
// the main thread before they touch the controller. Published values are plain stored values: a
// write of a different value asks the throttled refresh for one objectWillChange() (at most one
// every 0.25 s); a write of an equal value announces nothing.
class SeratoFollowController final : public AudienceFollowSource {
  Q_OBJECT

 public:
  using Clock = SeratoFollowParameters::Clock;
  using ReaderFactory = SeratoFollowParameters::ReaderFactory;
  using PermissionWriter = SeratoFollowParameters::PermissionWriter;
  using AuthorityWriteFailure = SeratoFollowParameters::AuthorityWriteFailure;
  using Parameters = SeratoFollowParameters;

  // The research and check modes' counters of polling, acceptance and composition.
  struct ResearchTimings {
    int acceptedReads = 0;
    int retries = 0;
    double lastReadSeconds = 0;
    double lastParseSeconds = 0;
    double lastPollSeconds = 0;
    double maxPollSeconds = 0;
    double lastRenderSeconds = 0;
    double maxRenderSeconds = 0;
    double maxReceiptGap = 0;

    bool operator==(const ResearchTimings&) const = default;
  };

  // One deck as the research and check modes see it.
  struct ResearchObservation {
    SeratoDeckState state;
    double receipt = 0;
    double readAge = 0;
    bool stalled = false;
    bool movingProgressObserved = false;
    bool frameUsable = false;

    bool operator==(const ResearchObservation&) const = default;
  };

  explicit SeratoFollowController(Parameters parameters = {}, QObject* parent = nullptr);
  ~SeratoFollowController() override;

  // ---- published values ----
  bool connected() const { return connected_; }
  const QString& status() const { return status_; }
  const QStringList& deckLabels() const { return deckLabels_; }
  int authorizedSelections() const { return authorizedSelections_; }
  bool frameReady() const { return frameReady_; }
  const QString& sourcePermissions() const { return sourcePermissions_; }
  int privatePreviewDeck() const { return privatePreviewDeck_; }
  const QStringList& deckReadouts() const { return deckReadouts_; }
  const QString& mixReadout() const { return mixReadout_; }
  bool automaticFollowing() const { return automaticFollowing_; }
  const QString& accessStatus() const { return accessStatus_; }
  const QString& fallbackLabel() const { return fallbackLabel_; }
  DeckTransitionEffect activeTransition() const { return activeTransition_; }
  // The source is attached while an audience canvas stays suspended since the connection last
  // stopped: the room still sees the frame from before, and only Show (which registers the
  // canvas again) resumes it. The operator windows say so.
  bool audienceHeld() const { return audienceHeld_; }

  // ---- construction's outcome ----
  // False for an offline fixture: it may never open the audience's programme.
  bool canOpenProgramme() const { return !offlineFixture_; }
  bool offlineFixture() const { return offlineFixture_; }
  bool asynchronousComposition() const { return asynchronousComposition_; }
  const QString& permissionAuthorityDirectory() const { return permissionAuthorityDirectory_; }
  // The calibration in force: the built-in profile while following automatically, otherwise
  // the one the controller was made with (none means snapshots are only observed).
  std::optional<SeratoFollowCalibration> calibration() const;

  // ---- connection and polling ----
  // Turns automatic following on (nothing when it is on already): from then on the controller
  // attaches to the live source, polls it thirty times a second and attaches again 2 s after it
  // is lost. Without `schedule` it runs no ticker of its own.
  void startAutomaticFollowing(bool schedule = true);
  // A manual connection for the research runs, without automatic following.
  void connect();
  // Turns automatic following off and stops the connection; with keepFrame the canvases keep
  // the last programme picture.
  void disconnect(bool keepFrame);
  // Stops the connection. `revokeLocalTest` changes nothing.
  void stopConnection(bool keepFrame, bool revokeLocalTest = false);

  // ---- acceptance ----
  // A synthetic snapshot, accepted exactly as a polled one; only an offline fixture takes it.
  void acceptOffline(const SeratoSnapshot& snapshot, double receivedAt);

  // ---- composition ----
  // The followed programme may be put before the audience now.
  bool canShow() const;
  // The published programme picture (1280×720).
  const QImage& programmeImage() const { return frame_; }
  // The published programme scaled once to the size an audience canvas paints it at, when that
  // is larger; null when no audience canvas is.
  const QImage& presentedImage() const { return presented_; }
  // The picture a registered view should show now.
  QImage image(const OutputView* view) const;
  bool programmeFramesUsable(double now) const;
  int publishedCompositions() const { return publishedCompositions_; }
  void setPublishedCompositions(int value) { publishedCompositions_ = value; }
  int rejectedCompositions() const { return rejectedCompositions_; }
  void setRejectedCompositions(int value) { rejectedCompositions_ = value; }
  double lastWorkerSeconds() const { return lastWorkerSeconds_; }
  const QImage& privateFrame() const { return privateFrame_; }
  const std::array<QImage, 2>& deckFrames() const { return deckFrames_; }

  // ---- views and the overlay ----
  // Registers `view` for the audience picture (`audience`), a feed, or with neither the
  // privately previewed deck; registering again changes what it is for.
  void registerView(OutputView* view, bool audience, std::optional<SeratoPreviewFeed> feed);
  void unregister(OutputView* view);
  // −1 (the programme), 0 or 1; anything else is ignored.
  void selectPrivatePreviewDeck(int deck);
  void configureTransitions(const DeckTransitionSettings& settings);
  void setTextVisible(bool visible);
  void setDJLogo(const LogoOverlaySettings& settings);
  void takeOverlay(const Scene& scene) override;
  void setBlackout(bool on) override;
  Scene committedOverlay() const override { return committedOverlay_; }
  // The programme picture for its enlargement on the audience canvas.
  QImage recordedPicture(const QImage& shown) const override {
    return !presented_.isNull() && shown.cacheKey() == presented_.cacheKey() ? frame_ : shown;
  }
  const LogoOverlaySettings& brandLogo() const { return brandLogo_; }
  bool textVisible() const { return textVisible_; }
  const DeckTransitionSettings& transitionSettings() const { return transitionSettings_; }
  const SeratoViewRegistry& views() const { return views_; }

  // AudienceFollowSource: the audience output's root canvas.
  void registerAudienceView(OutputView* view) override { registerView(view, true, std::nullopt); }
  void unregisterView(OutputView* view) override { unregister(view); }

  // ---- media grants, scope and the remembered mode ----
  // Ends everything of the previous scope and starts an empty grant set refusing `deniedRoots`;
  // logo, text switch, transitions and overlay go back to their defaults.
  void setScope(const QString& scope, const QList<QUrl>& deniedRoots, bool keepFrame);
  // Makes `permissionFile` the store of the current scope; answers the remembered mode.
  std::optional<QString> restorePermissions(const QString& permissionFile, bool restore);
  // Remembers the performance mode's raw value.
  void rememberMode(const QString& mode);
  // Grants a batch of folders and movies at once and stores it with the scope, or nothing;
  // throws RizirazavError with the reason, or the platform::FileError of an item that cannot be
  // read.
  void authorizeSelections(const QList<QUrl>& locations);
  // Sets the fallback loop's movie (granting it), or clears it; throws as authorizeSelections.
  void setFallbackVideo(const std::optional<QUrl>& location);
  // The operator's choices through the open panel; a failure becomes the status line.
  void chooseMedia();
  void chooseFallbackVideo();
  // Forgets every grant and the fallback loop, revokes the stored ones and stores an empty set.
  void clearAccess();
  // The locations whose stored grant was re-checked and is held now.
  const QList<QUrl>& securityScopedURLs() const { return securityScopedURLs_; }
  // The stored grants of the last record written or restored.
  const QList<SeratoMediaBookmark>& storedBookmarks() const { return storedBookmarks_; }
  // The current scope's authority record; none without a permission store.
  std::optional<QString> authorityURL() const;
  const SeratoLocalMediaAccess& access() const { return access_; }
  const std::optional<QUrl>& fallbackURL() const { return fallbackURL_; }
  const std::optional<QString>& permissionStore() const { return permissionStore_; }
  const std::optional<QString>& preferredMode() const { return preferredMode_; }
  const QString& scopeID() const { return scopeID_; }

  // ---- presentation timing ----
  // How long pictures take from the tick that picks their deck frames to the audience canvas.
  const PresentationLatency& presentationLatency() const { return presentationLatency_; }
  // How far ahead of a tick a deck's picture is aimed: until the middle of the time it stays on
  // the audience window, that is the average time to its paint and half a tick. 0 before any
  // picture was seen there.
  double presentationLead() const;
  static constexpr double kTickSeconds = 1.0 / 30;

  // ---- research and check hooks ----
  // One line of key=value pairs for deck 0 or 1 at `now`, the deck engine's own pairs last.
  QString researchDiagnostics(int deck, double now) const;
  std::optional<ResearchObservation> researchObservation(int deck, double now) const;
  bool realtimeActivityActive() const { return realtimeActivity_.isActive(); }
  const ResearchTimings& researchTimings() const { return researchTimings_; }
  const std::optional<SeratoSnapshot>& lastSnapshot() const { return lastSnapshot_; }
  double receipt() const { return receipt_; }
  const std::set<int>& stalledDecks() const { return stalledDecks_; }
  const std::set<int>& movingProgressObserved() const { return movingProgressObserved_; }
  const SeratoDeckEngine& deck(int index) const { return *decks_.at(std::size_t(index)); }
  const FallbackLoopEngine& fallback() const { return *fallback_; }
  const SeratoPositiveTransportEvidence& positiveTransport(int index) const {
    return positiveTransport_.at(std::size_t(index));
  }
  // The monotonic clock the controller and its engines read.
  double now() const { return clock_(); }

  // ---- playback diagnostics ----
  // The plain-text support report: versions, the system, the source connection, counters and
  // each deck's flags and diagnostic line. It names no file, folder or path and carries no guest
  // text, credentials, camera pixels, media or scope text. Changes nothing.
  QString playbackReport() const;
  // The operator's timing measurement, made with the controller and kept for its whole life.
  SeratoPlaybackMeasurement& playbackMeasurement() const { return *playbackMeasurement_; }
  // Starts the operator's 35 s measurement into this scope's diagnostics folder below the
  // user's cache folder (diagnosticsFolder()).
  void measurePlayback();
  // "Glowmark/PlaybackDiagnostics/" and the SHA-256 of the scope text below the user's caches.
  QString diagnosticsFolder() const;
  // The system's monotonic clock in seconds, the clock of every receipt time.
  static double monotonicSeconds() { return seratoMonotonicSeconds(); }

 Q_SIGNALS:
  // The throttled change notification of the published values.
  void objectWillChange();

 private:
  // What a programme picture composed off the main thread was made from; it must still hold
  // when the picture comes back.
  struct CompositionProof {
    int generation = 0;
    std::set<int> needed;
    std::map<int, QString> media;
    std::vector<double> key;
    double capturedAt = 0;
    std::map<int, SeratoDeckEngine::RenderProof> decks;
    std::optional<FallbackLoopEngine::RenderProof> fallback;
  };
  struct SubmittedComposition {
    QUuid id;
    std::vector<double> key;
  };
  struct Progress {
    std::optional<QString> path;
    double position = 0;
    double at = 0;
  };
  struct DeckInput {
    QImage image;
    int serial = 0;
    bool usable = false;
    bool usesFallback = false;
  };
  using ResolvedMedia = std::map<int, QUrl>;

  // Published values: a different value asks for one throttled refresh.
  template <class T>
  void publish(T& field, const T& value) {
    if (field == value) return;
    field = value;
    scheduleRefresh();
  }
  void scheduleRefresh();

  // Connection and polling.
  void installTimer();
  void automaticTick(double now);
  void poll();
  void attach();
  // Automatic following opens the shared-state reader on a worker: taking the digest of a large
  // executable would otherwise stall the main thread. The reader comes back to attachOpened().
  void openOffMainThread();
  void attachOpened(std::unique_ptr<SeratoSourceReader> opened, const QString& failure);
  void invalidateComposition();
  void restoreBookmarks();

  // Stored grants.
  void savePermissions();
  void writePrivate(const QByteArray& data, const QString& file) const;
  void revokePermissions();
  void stopSecurityScopedAccess(const QList<QUrl>& locations);
  void forgetGrants();

  // Acceptance.
  void accept(const SeratoSnapshot& snapshot, double receivedAt);
  void refreshReadouts(const SeratoSnapshot& snapshot);
  void trackProgress(const SeratoDeckState& deck, double rate, double t, bool& stalled);
  QString acceptanceStatus(const SeratoSnapshot& snapshot, const ResolvedMedia& resolved) const;
  void updateAccessStatus(const std::optional<ResolvedMedia>& resolvedMedia);

  // Calibration in force and deck rules.
  std::optional<SeratoFollowCalibration> profile(const SeratoDeckState& deck) const;
  std::optional<std::set<int>> contributingDecks(const SeratoMixState& mix) const;
  std::set<int> requiredMovingDecks(const SeratoSnapshot& snapshot) const;
  bool mixAdmitted(const SeratoMixState& mix) const;
  bool requiredDeckStalled() const;
  const SeratoDeckState* snapshotDeck(int index) const;

  // Composition.
  void render(const SeratoMixState& mix, const std::optional<ResolvedMedia>& resolvedMedia);
  // Composes the last accepted snapshot again with the media resolved at its acceptance (no
  // file-system look, no new read): when a paused deck's seek has landed, so that its exact frame
  // is seen now rather than at the next tick, and halfway between ticks while a deck's picture
  // changes faster than the ticks come.
  void composeAgain();
  // After a tick that accepted a snapshot: asks for the composition halfway to the next tick
  // when some deck in the mix has new pictures more often than the ticks come.
  void composeBetweenTicks(double tickAt, bool accepted);
  bool picturesOutpaceTicks() const;
  // The size at which the decks' pictures are composed, for their players to decode at.
  QSize deckPictureSize() const;
  DeckInput deckInput(int index, double now) const;
  bool fallbackFrameCurrent(double now) const;
  void updateStills(const std::array<DeckInput, 2>& inputs);
  void setFrameReady(bool ready);
  void updateDeckAndPreviewViews(const std::optional<ResolvedMedia>& resolvedMedia);
  std::optional<CompositionProof> captureCompositionProof(double now, const std::vector<double>& key) const;
  bool permitsCompositionProof(const CompositionProof& proof, double now) const;
  void enqueueComposition(LatestVideoCompositor::Picture picture, const QRect& bounds, QSize presentAt,
                          const std::vector<double>& key, const CompositionProof& proof, double pickedAt);
  void finishComposition(const QUuid& id, const CompositionProof& proof, const std::vector<double>& key,
                         QImage bitmap, QImage presented, double renderSeconds, double pickedAt);
  void publishToProgrammeViews();
  void refreshAudienceHeld();
  // The largest size at which a shown audience canvas paints the programme, when that is larger
  // than the programme picture; empty otherwise.
  QSize presentationSize() const;
  // Every audience canvas that is fed was just handed the programme picked at `pickedAt`.
  void noteHandOver(double pickedAt);
  void audiencePainted();

  // Views.
  void updateViewFrame(OutputView* view, const std::optional<ResolvedMedia>& resolvedMedia);
  std::optional<QUrl> authorizedPreviewMedia(const SeratoDeckState& state,
                                             const std::optional<ResolvedMedia>& resolvedMedia) const;
  // Every registered view that is not a deck view (audience views included).
  QList<OutputView*> overlayViews(bool includeSuspended) const;
  // Deck and private-preview views that are not suspended: their feed entry with −2 replaced by
  // the private preview deck is ≥ 0.
  int previewDeckOf(const OutputView* view) const;
  static Scene blankOverlay();
  static Scene overlayOf(const Scene& scene);

  // ---- fixed at construction ----
  Clock clock_;
  std::optional<SeratoFollowCalibration> configuredCalibration_;
  bool offlineFixture_ = false;
  ReaderFactory readerFactory_;
  SeratoFollowParameters::SourceSettings sourceSettings_;
  QString permissionAuthorityDirectory_;
  PermissionWriter permissionWriter_;
  AuthorityWriteFailure authorityWriteFailure_;
  bool asynchronousComposition_ = false;
  std::shared_ptr<LatestVideoCompositor> compositor_;
  SeratoTickSourceFactory tickSources_;
  SeratoFollowParameters::Timer betweenTicks_;
  SeratoOperatorRefresh::Clock refreshClock_;
  SeratoOperatorRefresh::Scheduler refreshScheduler_;
  std::unique_ptr<SeratoOperatorRefresh> operatorRefresh_;  // made on first use
  // Lives as long as the controller; work that comes back from other threads checks it.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);

  // ---- published ----
  bool connected_ = false;
  QString status_ = QStringLiteral("Experimental Serato 4.0.9 · disconnected");
  QStringList deckLabels_{QStringLiteral("Deck 1 · no source"), QStringLiteral("Deck 2 · no source")};
  int authorizedSelections_ = 0;
  bool frameReady_ = false;
  QString sourcePermissions_ = QStringLiteral("Not connected");
  int privatePreviewDeck_ = -1;
  QStringList deckReadouts_{QStringLiteral("No deck state"), QStringLiteral("No deck state")};
  QString mixReadout_ = QStringLiteral("Source mix unknown");
  bool automaticFollowing_ = false;
  QString accessStatus_ = QStringLiteral("Authorize your video folder once to load matching Serato videos");
  QString fallbackLabel_ = QStringLiteral("No fallback video selected");
  DeckTransitionEffect activeTransition_ = DeckTransitionEffect::dissolve;
  bool audienceHeld_ = false;

  // ---- engines and qualification ----
  std::array<std::unique_ptr<SeratoDeckEngine>, 2> decks_;
  std::array<SeratoPositiveTransportEvidence, 2> positiveTransport_;
  std::unique_ptr<FallbackLoopEngine> fallback_;
  SeratoRealtimeActivity realtimeActivity_;

  // ---- grants and scope (the permission workflow's fields) ----
  std::optional<QUrl> fallbackURL_;
  std::optional<SeratoMediaIdentity> storedFallbackIdentity_;
  std::optional<QString> permissionStore_;
  std::optional<QString> permissionFailure_;
  std::optional<QString> preferredMode_;
  QList<SeratoMediaBookmark> storedBookmarks_;
  double nextPermissionRetry_ = 0;
  QList<QUrl> securityScopedURLs_;
  SeratoMediaPanel mediaPanel_;
  QString scopeID_;
  SeratoLocalMediaAccess access_;

  // ---- connection ----
  bool automaticScheduled_ = true;
  double nextAttachAt_ = 0;
  // The reader being opened off the main thread; every stop of the connection drops it.
  int openingToken_ = 0;
  bool opening_ = false;
  std::unique_ptr<SeratoSourceReader> reader_;
  std::unique_ptr<SeratoTickSource> videoTicker_;
  // Raised by every tick: a composition asked for between ticks runs only before the next one.
  int betweenTicksToken_ = 0;
  std::optional<SeratoSnapshot> lastSnapshot_;
  // The media that snapshot's acceptance resolved, so that a later composition of it does not
  // look at the file system again.
  std::optional<ResolvedMedia> lastResolvedMedia_;
  double receipt_ = 0;

  // ---- acceptance ----
  double lastReadout_ = 0;
  std::map<int, Progress> progress_;
  std::set<int> movingProgressObserved_;
  std::set<int> stalledDecks_;
  ResearchTimings researchTimings_;

  // ---- views and the overlay ----
  SeratoViewRegistry views_;
  Scene committedOverlay_ = blankOverlay();
  LogoOverlaySettings brandLogo_;
  bool textVisible_ = true;
  DeckTransitionSettings transitionSettings_;
  DeckTransitionCycle transitionCycle_;

  // ---- composition ----
  QImage frame_;
  QImage privateFrame_;
  std::array<QImage, 2> deckFrames_;
  std::array<int, 2> lastDeckFrameSerial_{-1, -1};
  int lastPrivateFrameSerial_ = -1;
  std::optional<std::vector<double>> lastProgrammeRenderKey_;
  std::array<bool, 2> lastDeckUsesFallback_{false, false};
  bool lastPrivateUsesFallback_ = false;
  int compositionGeneration_ = 0;
  std::optional<std::vector<double>> desiredCompositionKey_;
  std::optional<CompositionProof> publishedCompositionProof_;
  std::optional<SubmittedComposition> submittedComposition_;
  int publishedCompositions_ = 0;
  int rejectedCompositions_ = 0;
  double lastWorkerSeconds_ = 0;
  // The picture of frame_ for the audience canvas, and the sizes the last composition was asked
  // for (its own, and the audience's).
  QImage presented_;
  QSize composedSize_;
  QSize presentedSize_;
  // Drawn into by the composition's renders only: on the compositor's queue, or on the main
  // thread when composing synchronously.
  std::shared_ptr<ProgrammeDrawing> drawing_ = std::make_shared<ProgrammeDrawing>();
  PresentationLatency presentationLatency_;

  // ---- playback diagnostics ----
  // Declared last, so that it ends (and its measurement with it) before anything it reads.
  std::unique_ptr<SeratoPlaybackMeasurement> playbackMeasurement_ =
      std::make_unique<SeratoPlaybackMeasurement>();
};

}  // namespace glowmark
