#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

#include "scene/OverlaySettings.h"
#include "scene/Scene.h"
#include "workspace/ports/PortTypes.h"

class QScreen;

namespace glowmark {

class FollowEnginePort;
class GuestVideoPort;

// The audience output: the programme window on a chosen display and its
// canvas. Main thread only; the callbacks come on the main thread.
class AudienceOutputPort : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  static constexpr QSize kOffscreenSize{960, 540};

  // Opens (or reuses) the programme window on `screen` and plays the scene.
  virtual void show(const Scene& scene, QScreen* screen, bool isOperator,
                    std::optional<ProgrammeWindowPresentation> presentation, bool present) = 0;
  // The same window, showing the follow engine's programme under the scene's text.
  virtual void showFollow(const Scene& scene, QScreen* screen, bool isOperator, FollowEnginePort& source,
                          std::optional<ProgrammeWindowPresentation> presentation, bool present) = 0;
  // Takes the scene's text and photo into the current scene; none without one.
  virtual std::optional<Scene> takeOverlay(const Scene& scene) = 0;
  virtual void prepareOffscreen(const Scene& scene, QSize size) = 0;
  virtual void close() = 0;
  virtual void blackout() = 0;
  virtual void revealWindow() = 0;
  virtual void revealGuest(bool present) = 0;
  virtual void resumeFollowInPlace(FollowEnginePort& follow) = 0;
  virtual bool toggleFullScreen() = 0;
  virtual void setTextVisible(bool visible) = 0;
  virtual void setDJLogo(const LogoOverlaySettings& logo) = 0;
  virtual void setCameraFrame(const std::optional<QImage>& picture,
                              const CameraOverlaySettings& settings) = 0;
  // Held weakly; none detaches.
  virtual void setGuestLoop(GuestVideoPort* loop) = 0;
  virtual void setRequestVisual(const RequestVisualRef& visual) = 0;
  virtual void prepareRecording() = 0;
  virtual std::optional<QImage> recordingBase() const = 0;
  virtual void clearRecording() = 0;
  // The media player plays (true) or pauses (false); nothing without a player.
  virtual void setPlaying(bool playing) = 0;

  virtual std::optional<Scene> currentScene() const = 0;
  // The media player's rate (0: paused); none without a player.
  virtual std::optional<double> playerRate() const = 0;
  virtual bool hasWindow() const = 0;
  virtual bool isFollowing() const = 0;
  virtual bool isFullScreen() const = 0;

  // The window moved to another display or changed presentation.
  std::function<void(const std::optional<QString>& displayID, bool fullScreen)> onPresentationChanged;
  // The window closed (the output has already forgotten it).
  std::function<void()> onClose;
  // Escape was pressed in the window while it was not full screen.
  std::function<void()> onEscape;
};

}  // namespace glowmark
