/*
 * Runs the window the audience sees: it places the window on a display, loads the players for a
 * scene and feeds their pictures to the window's canvas. A Show goes through placeWindow and then
 * apply, which keeps running players when the scene's media are unchanged. The canvas can instead
 * be handed to a follow source, which replaces the local players, or be joined by a guest loop.
 * Both are unregistered before the canvas goes away. Settings such as the logo are stored here,
 * because windows come and go while this object stays.
 */
#include "output/AudienceOutput.h"

#include <QScopeGuard>
#include <QScreen>
#include <algorithm>

#include "media/KeptCDGPrograms.h"
#include "output/OutputView.h"
#include "platform/display/DisplayProvider.h"
#include "platform/layers/Layer.h"
#include "platform/video/MovieError.h"
#include "scene/RizirazavError.h"

namespace glowmark {

using platform::AudioFilePlayer;
using platform::DisplayInfo;
using platform::MoviePlayer;

namespace {

QString flagText(bool flag) {
  return flag ? QStringLiteral("true") : QStringLiteral("false");
}

// What identifies the media a scene plays: a Show whose key is unchanged keeps the players
// (and their clocks) as they are.
QString mediaKeyOf(const Scene& scene) {
  // A looping video alone gives "clip.mp4|||false|true". New texts or colours leave the key as it
  // was, while a changed loop or karaoke flag alters it and loads the media again.
  return scene.videoPath.value_or(QString()) + u'|' + scene.cdgPath.value_or(QString()) + u'|' +
         scene.karaokeAudioPath.value_or(QString()) + u'|' + flagText(scene.isKaraoke) + u'|' +
         flagText(scene.loopsVideo());
}

// In seconds, so the CD+G picture is brought up to date about every 33 ms.
constexpr double kCDGInterval = 1.0 / 30;

}  // namespace

AudienceOutput::AudienceOutput(AudienceOutputOptions options, QObject* parent)
    : QObject(parent),
      displays_(options.displays),
      karaokeAudioOptions_(std::move(options.karaokeAudio)),
      videoOptions_(options.video) {
  // Without a provider in the options this object makes one and owns it; displays_ then points to
  // ownDisplays_.
  if (!displays_) {
    ownDisplays_ = std::make_unique<platform::SystemDisplayProvider>();
    displays_ = ownDisplays_.get();
  }
}

AudienceOutput::~AudienceOutput() {
  // The media go first, while the canvas still exists and can let go of its video layer.
  stopMedia();
  if (window_) {
    window_->disconnect(this);
    delete window_.data();
  }
  deleteRetiredWindows();
}

// ---- Show ----

QString AudienceOutput::displayIdentity(const DisplayInfo& display) {
  // The name stands in when a display has no id, so two displays without ids and with equal names
  // count as one.
  return display.id.isEmpty() ? display.name : display.id;
}

void AudienceOutput::show(const Scene& scene, const DisplayInfo& display, bool isOperator,
                          std::optional<ProgrammeWindowPresentation> presentation, bool present) {
  // The window comes first, since apply does nothing without a canvas.
  placeWindow(display, isOperator, presentation);
  apply(scene, true);
  if (present && window_) window_->bringToFront();
}

void AudienceOutput::placeWindow(const DisplayInfo& display, bool isOperator,
                                 std::optional<ProgrammeWindowPresentation> presentation) {
  const ProgrammeWindowPresentation chosen = presentation.value_or(
      isOperator ? ProgrammeWindowPresentation::movable : ProgrammeWindowPresentation::fillDisplay);
  const QString identity = displayIdentity(display);
  // The same display and presentation keep the window and so its running media. Any other
  // combination closes it, which also stops the media, and apply then loads them into the new
  // window.
  if (window_ && displayID_ == identity && presentation_ == chosen) return;
  close();
  const bool movable = chosen == ProgrammeWindowPresentation::movable;
  // A movable window starts within the visible part of the display; one that fills the display
  // takes its whole frame.
  createWindow(movable ? programme_window::movableFrame(display.visibleFrame) : display.frame, display.screen,
               movable);
  displayID_ = identity;
  presentation_ = chosen;
}

void AudienceOutput::prepareOffscreen(const Scene& scene, QSize size) {
  // The size counts only when a window has to be made; an existing one is used as it is.
  if (!window_) createWindow(QRect(QPoint(0, 0), size), nullptr, true);
  apply(scene, false);
}

void AudienceOutput::createWindow(const QRect& frame, QScreen* screen, bool movableStyle) {
  // While placing_ is set, windowPlacementChanged ignores moves, so that only those from outside
  // are reported.
  placing_ = true;
  auto* window = new ProgrammeWindow(frame, screen, movableStyle);
  window_ = window;
  root_ = window->root();
  connect(window, &ProgrammeWindow::closedByOperator, this, &AudienceOutput::windowClosedByOperator);
  connect(window, &ProgrammeWindow::placementChanged, this, &AudienceOutput::windowPlacementChanged);
  QPointer<AudienceOutput> self(this);
  root_->setOnEscape([self] {
    if (self) self->handleEscape();
  });
  // The setters reach only the canvas of the moment, so a new one is given the stored values here.
  root_->setDJLogo(brandLogo_);
  root_->setTextVisible(textVisible_);
  root_->setRequestVisual(requestVisual_);
  placing_ = false;
}

void AudienceOutput::apply(const Scene& scene, bool autoplay) {
  if (!root_) return;
  // While following, currentScene_ is an overlay and no local player exists. Clearing both scene
  // and key makes the comparison below fail, and the scene's own media are loaded.
  if (followSource_) {
    followSource_->unregisterView(root_);
    followSource_ = nullptr;
    currentScene_.reset();
    mediaKey_.clear();
  }
  const QString key = mediaKeyOf(scene);
  // An empty mediaKey_ matches no scene, because a built key contains its separators even when
  // there are no media.
  const bool keep = key == mediaKey_ && currentScene_.has_value();
  if (!keep) {
    // stopMedia clears mediaKey_, so the new key can be stored only after it.
    stopMedia();
    mediaKey_ = key;
    rebuildMedia(scene);
  }
  // Audible in exactly one case: a karaoke scene whose karaoke audio is on, playing.
  if (karaokePlayer_) karaokePlayer_->setMuted(!(scene.isKaraoke && scene.karaokeAudio && autoplay));
  // Runs after the muting above, because a missing audio device is reported only for an unmuted
  // player.
  refreshMediaStatus();

  // Read before the flag is cleared: blackout paused the players, and a Show of the same media has
  // to start them again.
  const bool wasBlackedOut = blackedOut_;
  currentScene_ = scene;
  blackedOut_ = false;
  // New media may have replaced what the backdrop showed (a CD+G picture): draw the scene's
  // backdrop again even when its fields are those of the last commit.
  root_->commit(scene, false, !keep);
  root_->setBlackout(false);
  if (window_) window_->layoutNow();
  // Kept media that were not blacked out are left alone, so a player that was paused stays paused
  // through a Show that changes only the text.
  if (autoplay && (!keep || wasBlackedOut)) startPlayer();
}

// Ends with one player at most: karaoke audio if the CD+G pair loads, otherwise the video if there
// is one. The caller has stopped the old media and checked that root_ exists.
void AudienceOutput::rebuildMedia(const Scene& scene) {
  bool karaoke = false;
  if (scene.cdgPath && scene.karaokeAudioPath && scene.isKaraoke) {
    // A CD+G pair that cannot be loaded is dropped: the scene plays as a video scene. The
    // workspace has read the file off the main thread when it prepared the pair or the Show.
    try {
      std::shared_ptr<const CDGProgram> program = kept_cdg::find(*scene.cdgPath);
      if (!program) program = kept_cdg::load(*scene.cdgPath);
      auto player = std::make_unique<AudioFilePlayer>(*scene.karaokeAudioPath, karaokeAudioOptions_);
      // Reached only after both the program and the player were made without an exception.
      cdgProgram_ = std::move(program);
      cdgDecoder_.reset();
      // A new player starts muted; apply decides afterwards whether it may be heard.
      player->setMuted(true);
      const AudioFilePlayer* raw = player.get();
      // The player's own observer, so that the pictures follow the audio's position (also
      // across seeks and pauses) rather than a timer of their own.
      player->addPeriodicTimeObserver(kCDGInterval, [this, raw](double seconds) { onCDGTick(raw, seconds); });
      connect(player.get(), &AudioFilePlayer::outputStatusChanged, this, &AudienceOutput::refreshMediaStatus);
      // The message stays in failureStatus_ until stopMedia clears it, so the status outlasts the
      // event that caused it.
      connect(player.get(), &AudioFilePlayer::failed, this, [this](const QString& message) {
        failureStatus_ = message;
        refreshMediaStatus();
      });
      karaokePlayer_ = std::move(player);
      karaoke = true;
    } catch (const RizirazavError& error) {
      failureStatus_ = error.errorDescription();
    } catch (const platform::MovieError& error) {
      failureStatus_ = error.message();
    }
    if (!karaoke) {
      cdgProgram_.reset();
      cdgDecoder_.reset();
    }
  }
  if (!karaoke && scene.videoPath) {
    try {
      auto player = std::make_unique<MoviePlayer>(*scene.videoPath, videoOptions_);
      // A karaoke scene never loops its video, also when its CD+G could not be loaded.
      player->setLooping(!scene.isKaraoke && scene.loopsVideo());
      connect(player.get(), &MoviePlayer::failed, this, [this](const QString& message) {
        failureStatus_ = message;
        refreshMediaStatus();
      });
      layer_ = platform::PlayerLayer::create();
      layer_->setSource(player->frameSource());
      layer_->setVideoGravity(platform::ContentsGravity::ResizeAspect);
      root_->setVideoLayer(layer_);
      videoPlayer_ = std::move(player);
    } catch (const platform::MovieError& error) {
      // If the CD+G pair failed first, its message is kept, as that is where the trouble began.
      if (failureStatus_.isEmpty()) failureStatus_ = error.message();
    }
  }
}

void AudienceOutput::onCDGTick(const AudioFilePlayer* player, double seconds) {
  // The pointer serves only to tell players apart: a tick from one that is no longer current is
  // dropped.
  if (karaokePlayer_.get() != player || !cdgProgram_ || !root_) return;
  // The decoder is sent to the audio's own position instead of one step further, so late or missed
  // ticks do not add up to a drift.
  cdgDecoder_.seek(seconds, *cdgProgram_);
  root_->setCDGImage(cdgDecoder_.image());
}

// Unloads both kinds of media and may be called when nothing is loaded. Each player is
// disconnected before it is paused, so nothing it signals on the way out reaches this object.
void AudienceOutput::stopMedia() {
  clearRecording();
  cdgProgram_.reset();
  cdgDecoder_.reset();
  if (karaokePlayer_) {
    karaokePlayer_->disconnect(this);
    karaokePlayer_->pause();
    karaokePlayer_.reset();  // its time observer goes with it
  }
  if (videoPlayer_) {
    videoPlayer_->disconnect(this);
    videoPlayer_->pause();
    videoPlayer_.reset();
  }
  layer_.reset();
  if (root_ && root_->videoLayer()) root_->setVideoLayer(nullptr);
  // Nothing is loaded any more: a later Show with the same media must load them again.
  mediaKey_.clear();
  // Cleared before the refresh, so that an old failure is not reported for the next media.
  failureStatus_.clear();
  refreshMediaStatus();
}

void AudienceOutput::startPlayer() {
  if (videoPlayer_) videoPlayer_->play();
  if (karaokePlayer_) karaokePlayer_->play();
}

void AudienceOutput::pausePlayer() {
  if (videoPlayer_) videoPlayer_->pause();
  if (karaokePlayer_) karaokePlayer_->pause();
}

// No value means no player at all, while 0.0 means a player that is not running.
std::optional<double> AudienceOutput::playerRate() const {
  if (videoPlayer_) return videoPlayer_->isPlaying() ? videoPlayer_->rate() : 0.0;
  if (karaokePlayer_) return karaokePlayer_->isPlaying() ? 1.0 : 0.0;
  return std::nullopt;
}

// A failure takes precedence over the device status. The signal goes out only when the text
// differs, so this may be called after any change.
void AudienceOutput::refreshMediaStatus() {
  QString status = failureStatus_;
  // The karaoke audio's lack of a device matters only while it is meant to be heard.
  if (status.isEmpty() && karaokePlayer_ && !karaokePlayer_->isMuted())
    status = karaokePlayer_->outputStatus();
  if (status == mediaStatus_) return;
  mediaStatus_ = status;
  Q_EMIT mediaStatusChanged(mediaStatus_);
}

// ---- Take, blackout, close ----

std::optional<Scene> AudienceOutput::takeOverlay(const Scene& scene) {
  if (!currentScene_) return std::nullopt;
  // This refers into currentScene_, so all that is needed from it is copied into merged before
  // currentScene_ is assigned below.
  const Scene& live = *currentScene_;
  // The result has the new scene's texts and look but the live scene's media, karaoke flags and
  // background, so a Take never touches the players. From the live look only the fit is kept, as
  // it belongs to the picture still playing.
  Scene merged = scene;
  merged.videoPath = live.videoPath;
  merged.posterPNG = live.posterPNG;
  merged.cdgPath = live.cdgPath;
  merged.karaokeAudioPath = live.karaokeAudioPath;
  merged.loopVideo = live.loopVideo;
  merged.karaokeAudio = live.karaokeAudio;
  merged.isKaraoke = live.isKaraoke;
  merged.backgroundImagePath = live.backgroundImagePath;
  CelebrationStyle style = scene.visualStyle();
  style.fit = live.visualStyle().fit;
  merged.setVisualStyle(style);
  currentScene_ = merged;
  // While following, the source gets the overlay and this object leaves the canvas alone.
  if (followSource_) {
    followSource_->takeOverlay(merged);
  } else if (root_) {
    root_->commit(merged, true);
  }
  return merged;
}

// The players are paused but stay loaded, and the flag tells the next apply to start them again.
void AudienceOutput::blackout() {
  blackedOut_ = true;
  pausePlayer();
  if (root_) root_->setBlackout(true);
}

// The canvas is released while root_ is still valid, and the window is disconnected before it
// closes, so this path does not run windowClosedByOperator or onClose.
void AudienceOutput::close() {
  releaseCanvas();
  if (window_) {
    ProgrammeWindow* window = window_;
    window->disconnect(this);
    window->closeQuietly();
    retireWindow(window);
  }
  forgetWindow();
}

void AudienceOutput::windowClosedByOperator() {
  // The call comes from the window itself, which must not be deleted while its own code is still
  // running. The count makes retireWindow put the deletion off, and the guard lowers it on
  // leaving.
  ++windowHandlers_;
  const auto done = qScopeGuard([this] { --windowHandlers_; });
  releaseCanvas();
  if (window_) {
    window_->disconnect(this);
    retireWindow(window_);
  }
  // Everything is forgotten before onClose runs, so the callback finds the output closed and can
  // show a new scene from there.
  forgetWindow();
  if (onClose) onClose();
}

// A window is several programme canvases' worth of pictures: it must not wait for the
// event loop, which never turns again once the application is quitting.
void AudienceOutput::retireWindow(ProgrammeWindow* window) {
  if (windowHandlers_ > 0) {
    window->hide();
    window->deleteLater();
    // The entry turns null if the event loop deletes the window first, and deleting null later
    // does nothing.
    retiredWindows_.emplace_back(window);
    return;
  }
  delete window;
  deleteRetiredWindows();
}

void AudienceOutput::deleteRetiredWindows() {
  // The list is emptied before the first deletion, so a call that comes back here meanwhile finds
  // nothing left to delete.
  for (const QPointer<ProgrammeWindow>& window : std::exchange(retiredWindows_, {})) delete window.data();
}

void AudienceOutput::releaseCanvas() {
  // Both sources let go of the canvas while the pointer is valid; after this neither feeds it.
  if (root_) {
    if (guestLoop_) guestLoop_->unregisterView(root_);
    if (followSource_) followSource_->unregisterView(root_);
  }
  guestLoop_ = nullptr;
  followSource_ = nullptr;
  stopMedia();
}

void AudienceOutput::forgetWindow() {
  window_ = nullptr;
  root_ = nullptr;
  currentScene_.reset();
  mediaKey_.clear();
  displayID_.reset();
  presentation_.reset();
  windowedFrame_.reset();
  windowedLevel_.reset();
  blackedOut_ = false;
}

// ---- presentations ----

bool AudienceOutput::isFullScreen() const {
  return window_ && presentation_ == ProgrammeWindowPresentation::fillDisplay;
}

bool AudienceOutput::toggleFullScreen() {
  if (!window_) return false;
  const std::optional<DisplayInfo> display = windowDisplay();
  if (!display) return false;
  const bool wasVisible = window_->isVisible();
  // Held until presentation_ has its new value; a move reported halfway would pair the new place
  // with the old presentation.
  placing_ = true;
  if (presentation_ == ProgrammeWindowPresentation::fillDisplay) {
    const QRect visible = display->visibleFrame;
    // A window that opened filling the display has no saved frame and gets the default movable
    // one. A saved frame is fitted to the display the window is on now, which may not be the one
    // it was saved on.
    const QRect saved = windowedFrame_.value_or(programme_window::movableFrame(visible));
    const ProgrammeWindow::Level level = windowedLevel_.value_or(ProgrammeWindow::Level::normal);
    windowedLevel_.reset();
    window_->makeMovable(programme_window::keptInside(saved, visible), level);
    presentation_ = ProgrammeWindowPresentation::movable;
    windowedFrame_.reset();
  } else {
    // Frame and level are noted before the window changes, for the way back.
    windowedFrame_ = window_->geometry();
    windowedLevel_ = window_->level();
    window_->makeFillDisplay(display->frame, display->screen);
    presentation_ = ProgrammeWindowPresentation::fillDisplay;
  }
  placing_ = false;
  window_->layoutNow();
  if (wasVisible) window_->bringToFront();
  reportPresentation();
  return true;
}

void AudienceOutput::revealWindow() {
  if (window_) window_->bringToFront();
}

void AudienceOutput::handleEscape() {
  ++windowHandlers_;
  const auto done = qScopeGuard([this] { --windowHandlers_; });
  // Escape first brings a filling window back to a movable one; onEscape is called only when there
  // is no such window.
  if (window_ && presentation_ == ProgrammeWindowPresentation::fillDisplay) {
    toggleFullScreen();
  } else if (onEscape) {
    onEscape();
  }
}

void AudienceOutput::windowPlacementChanged() {
  if (placing_ || !window_) return;
  ++windowHandlers_;
  const auto done = qScopeGuard([this] { --windowHandlers_; });
  const std::optional<DisplayInfo> display = windowDisplay();
  const std::optional<QString> identity =
      display ? std::optional<QString>(displayIdentity(*display)) : std::nullopt;
  // Moves within one display stay silent; only arriving on another display, or on none that is
  // known, is reported.
  if (identity != displayID_) reportPresentation();
}

void AudienceOutput::reportPresentation() {
  const std::optional<DisplayInfo> display = windowDisplay();
  // Keeps displayID_ at the window's real place, so a later Show for that display does not make a
  // new window.
  displayID_ = display ? std::optional<QString>(displayIdentity(*display)) : std::nullopt;
  if (onPresentationChanged) onPresentationChanged(displayID_, isFullScreen());
}

// Picks the screen that shares the largest area with the frame. A window of 100 by 50 with 60
// columns on screen 0 and 40 on screen 1 gives 3000 against 2000, so 0. Equal areas go to the
// earlier screen, and no overlap gives no index.
std::optional<int> AudienceOutput::screenIndex(const QRect& frame, const QList<QRect>& screens) {
  qint64 best = 0;
  std::optional<int> index;
  for (int i = 0; i < screens.size(); ++i) {
    const QRect overlap = frame.intersected(screens[i]);
    const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
    if (area > best) {
      best = area;
      index = i;
    }
  }
  return index;
}

QList<DisplayInfo> AudienceOutput::displays() const {
  return displays_ ? displays_->displays() : QList<DisplayInfo>{};
}

std::optional<DisplayInfo> AudienceOutput::displayForScreen(const QScreen* screen) const {
  if (!screen) return std::nullopt;
  for (const DisplayInfo& display : displays())
    if (display.screen == screen) return display;
  return std::nullopt;
}

std::optional<DisplayInfo> AudienceOutput::windowDisplay() const {
  if (!window_) return std::nullopt;
  const QList<DisplayInfo> list = displays();
  // Frames compare only within one desktop: the screens of another X screen share their
  // coordinates with this one but lie elsewhere.
  const QScreen* own = window_->screen();
  const QList<QScreen*> siblings = own ? own->virtualSiblings() : QList<QScreen*>{};
  QList<QRect> frames;
  frames.reserve(list.size());
  for (const DisplayInfo& display : list) {
    const bool comparable = !own || !display.screen || siblings.contains(display.screen.data());
    // An empty rectangle never overlaps, yet it holds the place, so the index found fits list as
    // well.
    frames.append(comparable ? display.frame : QRect());
  }
  if (const std::optional<int> index = screenIndex(window_->frameGeometry(), frames)) return list[*index];
  // With no overlap, the screen that Qt assigns to the window decides.
  return displayForScreen(own);
}

// ---- stored settings and the canvas ----

void AudienceOutput::setDJLogo(const LogoOverlaySettings& logo) {
  brandLogo_ = logo;
  if (root_) root_->setDJLogo(logo);
}

void AudienceOutput::setTextVisible(bool visible) {
  textVisible_ = visible;
  if (root_) root_->setTextVisible(visible);
}

void AudienceOutput::setRequestVisual(std::shared_ptr<const RequestVisual> visual) {
  requestVisual_ = std::move(visual);
  if (root_) root_->setRequestVisual(requestVisual_);
}

// Unlike the settings above, a frame is not stored; without a canvas it is dropped.
void AudienceOutput::setCameraFrame(const QImage& frame, const CameraOverlaySettings& settings) {
  if (root_) root_->setCameraFrame(frame, settings);
}

// ---- recording ----

void AudienceOutput::prepareRecording() {
  clearRecording();
  // The frames a video player hands out are already upright, so the tap needs no transform.
  if (videoPlayer_) recordingTap_ = true;
}

void AudienceOutput::clearRecording() {
  recordingTap_ = false;
  recordingFrame_ = QImage();
}

// The sources are tried in order: an active guest loop, the tapped video, then the backdrop. Each
// is passed over while it has no picture.
std::optional<QImage> AudienceOutput::recordingBase() const {
  if (guestLoop_ && guestLoop_->active()) {
    const QImage frame = guestLoop_->frame();
    if (!frame.isNull()) return frame;
  }
  if (recordingTap_ && videoPlayer_) {
    const QImage frame = videoPlayer_->frameForHostTime(platform::currentMediaTime());
    // The last good frame is remembered, so a moment without a frame from the player repeats it
    // instead of dropping to the backdrop.
    if (!frame.isNull()) recordingFrame_ = frame;
    if (!recordingFrame_.isNull()) return recordingFrame_;
  }
  if (root_) {
    const QImage backdrop = root_->backdropImage();
    if (!backdrop.isNull()) return followSource_ ? followSource_->recordedPicture(backdrop) : backdrop;
  }
  return std::nullopt;
}

// ---- hand-over to the follow engine and the guest loop ----

bool AudienceOutput::isFollowing() const {
  return !followSource_.isNull();
}

// Strips the media, background and karaoke flags from a copy, since the follow source provides the
// picture and only texts and look are wanted from the scene.
Scene AudienceOutput::followOverlay(const Scene& scene) {
  Scene overlay = scene;
  overlay.cdgPath.reset();
  overlay.karaokeAudioPath.reset();
  overlay.videoPath.reset();
  overlay.posterPNG.reset();
  overlay.backgroundImagePath.reset();
  overlay.karaokeAudio = false;
  overlay.isKaraoke = false;
  return overlay;
}

void AudienceOutput::attachFollowSource(AudienceFollowSource& source) {
  // Attaching the same source again changes nothing and does not stop media either.
  if (followSource_ == &source) return;
  if (followSource_ && root_) followSource_->unregisterView(root_);
  stopMedia();
  followSource_ = &source;
}

void AudienceOutput::showFollow(const Scene& scene, const DisplayInfo& display, bool isOperator,
                                AudienceFollowSource& source,
                                std::optional<ProgrammeWindowPresentation> presentation, bool present) {
  // This comes before the attachment because a change of window runs close, which clears
  // followSource_.
  placeWindow(display, isOperator, presentation);
  attachFollowSource(source);
  const Scene overlay = followOverlay(scene);
  currentScene_ = overlay;
  blackedOut_ = false;
  if (root_) {
    // The canvas holds the overlay before it is registered, so the source never feeds one that
    // still carries the previous scene.
    root_->commit(overlay, false);
    source.registerAudienceView(root_);
  }
  source.takeOverlay(overlay);
  source.setBlackout(false);
  if (present && window_) window_->bringToFront();
}

void AudienceOutput::resumeFollowInPlace(AudienceFollowSource& source) {
  if (!root_) return;
  attachFollowSource(source);
  // The source's own overlay is taken over here, the reverse of showFollow, which gives the source
  // a new one.
  currentScene_ = source.committedOverlay();
  source.registerAudienceView(root_);
  root_->setBlackout(false);
  blackedOut_ = false;
}

void AudienceOutput::prepareFollowOffscreen(const Scene& scene, AudienceFollowSource& source) {
  if (!window_) createWindow(QRect(QPoint(0, 0), kOffscreenSize), nullptr, true);
  // A controller attached before lets go of the canvas first, as in showFollow: two engines
  // must never feed one canvas.
  attachFollowSource(source);
  // attachFollowSource returns early for a source already attached, so the media are stopped here
  // for that case too.
  stopMedia();
  currentScene_ = scene;
  if (root_) {
    root_->commit(scene, false);
    source.registerAudienceView(root_);
  }
  source.takeOverlay(scene);
}

void AudienceOutput::setGuestLoop(AudienceGuestSource* loop) {
  // The old loop lets go before the new one registers; null only detaches.
  if (root_ && guestLoop_) guestLoop_->unregisterView(root_);
  guestLoop_ = loop;
  if (loop && root_) loop->registerView(root_);
}

// Only the cover is lifted; players that blackout paused are left as they are.
void AudienceOutput::revealGuest(bool present) {
  blackedOut_ = false;
  if (root_) root_->setBlackout(false);
  if (present && window_) window_->bringToFront();
}

}  // namespace glowmark
