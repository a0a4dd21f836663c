#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "media/CDGDecoder.h"
#include "media/CDGProgram.h"
#include "output/AudienceSources.h"
#include "output/OutputView.h"
#include "output/ProgrammeWindow.h"
#include "output/ProgrammeWindowPresentation.h"
#include "platform/display/DisplayInfo.h"
#include "platform/video/AudioFilePlayer.h"
#include "platform/video/MoviePlayer.h"
#include "scene/OverlaySettings.h"
#include "scene/RequestVisual.h"
#include "scene/Scene.h"

class QScreen;

namespace glowmark {

namespace platform {
class DisplayProvider;
class PlayerLayer;
}  // namespace platform

struct AudienceOutputOptions {
  // The displays a window is found on; null: the system's own.
  platform::DisplayProvider* displays = nullptr;
  // Where the karaoke audio plays; unset: the system's default sound device.
  platform::AudioFilePlayerOptions karaokeAudio;
  // How scene videos are decoded: never larger than the programme.
  platform::MoviePlayerOptions video{.maximumFrameSize = QSize(1920, 1080)};
};

// The audience window's controller: it places the programme window on the display the
// operator chose, movable or full screen, keeps one OutputView as the window's whole content,
// plays the live scene's media into it (a muted scene video, looping or once, or CD+G karaoke
// pictures drawn by the clock of their MP3), blacks the programme out, and hands the recorder
// the base picture of the programme. The follow engine and the guest video loop can take the
// canvas over or feed it (AudienceFollowSource, AudienceGuestSource); both are held weakly.
//
// Logo, text switch and request banner are stored and outlive every window; the camera picture
// is not. Main thread only; the callbacks come on the main thread.
class AudienceOutput final : public QObject {
  Q_OBJECT

 public:
  static constexpr QSize kOffscreenSize{960, 540};

  explicit AudienceOutput(AudienceOutputOptions options = {}, QObject* parent = nullptr);
  ~AudienceOutput() override;

  // Opens the programme window on `display` (reusing the open one when it is on that display
  // with that presentation, else building a new one) and puts the scene on air with its media
  // playing. Without a presentation, the operator's own display gets the movable window and
  // any other the full-screen one. With `present` the window comes to the front with the
  // keyboard focus; without it a new window stays hidden.
  void show(const Scene& scene, const platform::DisplayInfo& display, bool isOperator,
            std::optional<ProgrammeWindowPresentation> presentation, bool present);
  // An unseen output (check modes): a hidden movable-style window of `size` at (0, 0) when
  // there is none, then the scene on air without starting its media.
  void prepareOffscreen(const Scene& scene, QSize size = kOffscreenSize);
  // Take: the scene's text and photo (and its template and motion) into the scene on air,
  // whose media, poster, backdrop picture and fit stay. Returns the merged scene now on air,
  // or none (and changes nothing) when nothing is on air. Never opens a window, never touches
  // the media and leaves a blackout on.
  std::optional<Scene> takeOverlay(const Scene& scene);
  // Black programme, paused media; the next Show (same media) plays on.
  void blackout();
  // Return to DJ: closes the window (onClose is not called) and forgets scene and media.
  void close();
  // Switches the open window between its two presentations, on the display that holds most
  // of it, and reports the new presentation. False without a window or a display for it.
  bool toggleFullScreen();
  // Restores a minimised window and brings it to the front with the keyboard focus.
  void revealWindow();
  bool isFullScreen() const;

  // Stored, and passed to the canvas when there is one.
  void setDJLogo(const LogoOverlaySettings& logo);
  void setTextVisible(bool visible);
  void setRequestVisual(std::shared_ptr<const RequestVisual> visual);
  // The camera picture-in-picture (a null picture removes it); passed on, not stored.
  void setCameraFrame(const QImage& frame, const CameraOverlaySettings& settings);

  // Attaches the frame tap on the scene video that recordingBase() reads; clearRecording()
  // detaches it and forgets the last frame taken.
  void prepareRecording();
  void clearRecording();
  // The picture to record under the overlay: the guest loop's frame while it plays; else,
  // with the tap, the scene video's newest frame (the last one repeated between frames); else
  // the canvas's backdrop picture (scene backdrop, CD+G picture or follow still); else none.
  std::optional<QImage> recordingBase() const;

  // The display a window frame lies on: the one it overlaps most (the first of equals); none
  // when it overlaps none.
  static std::optional<int> screenIndex(const QRect& frame, const QList<QRect>& screens);

  // ---- hand-over to the follow engine and the guest video loop ----

  // A follow source is attached and still alive.
  bool isFollowing() const;
  // Show in the follow mode: the window as Show places it, the scene's media stopped and its
  // overlay (text, photo, style) on the canvas, which is handed to `source`.
  void showFollow(const Scene& scene, const platform::DisplayInfo& display, bool isOperator,
                  AudienceFollowSource& source, std::optional<ProgrammeWindowPresentation> presentation,
                  bool present);
  // Hands the open window back to `source` where it is (after a guest video).
  void resumeFollowInPlace(AudienceFollowSource& source);
  // An unseen follow output for the check modes.
  void prepareFollowOffscreen(const Scene& scene, AudienceFollowSource& source);
  // Moves the canvas's guest registration to `loop`, or to none.
  void setGuestLoop(AudienceGuestSource* loop);
  // Lifts the blackout for a guest video; with `present` brings the window to the front.
  void revealGuest(bool present);
  // The scene reduced to its overlay for the follow mode: no media, poster or backdrop
  // picture, not karaoke.
  static Scene followOverlay(const Scene& scene);

  // ---- state ----

  ProgrammeWindow* window() const { return window_.data(); }
  OutputView* root() const { return root_.data(); }
  const std::optional<Scene>& currentScene() const { return currentScene_; }
  // The player of the scene's media: the video player or the karaoke audio player.
  bool hasPlayer() const { return videoPlayer_ || karaokePlayer_; }
  platform::MoviePlayer* videoPlayer() const { return videoPlayer_.get(); }
  platform::AudioFilePlayer* karaokePlayer() const { return karaokePlayer_.get(); }
  // The player's rate of play: 0 while paused; none without a player.
  std::optional<double> playerRate() const;
  // Plays or pauses the scene's media (the operator's play/pause control).
  void setPlaying(bool playing) { playing ? startPlayer() : pausePlayer(); }
  // The layer that shows the scene video (also the canvas's video layer).
  std::shared_ptr<platform::PlayerLayer> layer() const { return layer_; }
  const QString& mediaKey() const { return mediaKey_; }
  const std::optional<QString>& displayID() const { return displayID_; }
  std::optional<ProgrammeWindowPresentation> presentation() const { return presentation_; }
  std::optional<QRect> windowedFrame() const { return windowedFrame_; }
  bool blackedOut() const { return blackedOut_; }
  bool textVisible() const { return textVisible_; }
  const LogoOverlaySettings& brandLogo() const { return brandLogo_; }
  bool recordingTapAttached() const { return recordingTap_; }
  // Why the scene's media do not play as they should (a file that cannot be played, no sound
  // device for the karaoke audio), for the workspace's status line; empty when they do.
  const QString& mediaStatus() const { return mediaStatus_; }

  // The display with this screen among the output's displays.
  std::optional<platform::DisplayInfo> displayForScreen(const QScreen* screen) const;
  // The identity a display is known by: its id, else its name.
  static QString displayIdentity(const platform::DisplayInfo& display);

  // Called after the operator closed the window (never by close()), once the output forgot it.
  std::function<void()> onClose;
  // Called when Escape is pressed on the canvas while the window is not full screen.
  std::function<void()> onEscape;
  // Called after every full-screen toggle and whenever the window moves to another display,
  // with the identity of its display (none when it has none) and whether it fills it.
  std::function<void(const std::optional<QString>& displayID, bool fullScreen)> onPresentationChanged;

 Q_SIGNALS:
  void mediaStatusChanged(const QString& status);

 private:
  // Keeps or replaces the window for Show (and Show in the follow mode).
  void placeWindow(const platform::DisplayInfo& display, bool isOperator,
                   std::optional<ProgrammeWindowPresentation> presentation);
  void createWindow(const QRect& frame, QScreen* screen, bool movableStyle);
  void apply(const Scene& scene, bool autoplay);
  void rebuildMedia(const Scene& scene);
  void stopMedia();
  void startPlayer();
  void pausePlayer();
  void onCDGTick(const platform::AudioFilePlayer* player, double seconds);
  void detachFollowSource();
  void attachFollowSource(AudienceFollowSource& source);
  // The window is going: the follow engine and the guest loop stop drawing into its canvas,
  // and its media stop.
  void releaseCanvas();
  void forgetWindow();
  // Deletes a window that is going: at once, unless one of its own handlers is running
  // (Escape, its close or a move), in which case it goes when that handler has returned.
  void retireWindow(ProgrammeWindow* window);
  void deleteRetiredWindows();
  void windowClosedByOperator();
  void windowPlacementChanged();
  void handleEscape();
  void reportPresentation();
  QList<platform::DisplayInfo> displays() const;
  std::optional<platform::DisplayInfo> windowDisplay() const;
  void refreshMediaStatus();

  std::unique_ptr<platform::DisplayProvider> ownDisplays_;
  platform::DisplayProvider* displays_ = nullptr;
  platform::AudioFilePlayerOptions karaokeAudioOptions_;
  platform::MoviePlayerOptions videoOptions_;

  QPointer<ProgrammeWindow> window_;
  std::unique_ptr<platform::MoviePlayer> videoPlayer_;
  std::unique_ptr<platform::AudioFilePlayer> karaokePlayer_;
  std::shared_ptr<platform::PlayerLayer> layer_;
  QPointer<OutputView> root_;
  std::optional<Scene> currentScene_;
  std::optional<QRect> windowedFrame_;
  std::optional<ProgrammeWindow::Level> windowedLevel_;
  bool textVisible_ = true;
  QString mediaKey_;
  std::optional<QString> displayID_;
  std::optional<ProgrammeWindowPresentation> presentation_;
  std::shared_ptr<const CDGProgram> cdgProgram_;
  CDGDecoder cdgDecoder_;
  bool recordingTap_ = false;
  mutable QImage recordingFrame_;
  bool blackedOut_ = false;
  QPointer<AudienceFollowSource> followSource_;
  LogoOverlaySettings brandLogo_;
  std::shared_ptr<const RequestVisual> requestVisual_;
  QPointer<AudienceGuestSource> guestLoop_;
  QString failureStatus_;  // the media of the scene on air could not be played
  QString mediaStatus_;
  bool placing_ = false;    // the output itself is moving the window: it reports afterwards
  int windowHandlers_ = 0;  // calls under way that came from a window's own event handling
  std::vector<QPointer<ProgrammeWindow>> retiredWindows_;
};

}  // namespace glowmark
