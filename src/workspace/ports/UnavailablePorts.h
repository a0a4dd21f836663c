#pragma once

// Stand-ins for controllers that this build does not have yet. Each one says
// so in its own status, refuses what it cannot do, never reports success and
// never opens a device, a file of its own or a network connection.

#include "workspace/ports/AudienceOutputPort.h"
#include "workspace/ports/FollowEnginePort.h"

namespace glowmark {

namespace unavailable {
inline const QString kFollow = QStringLiteral("Following the DJ software is not available in this build.");
inline const QString kFollowAccess =
    QStringLiteral("Video access for the DJ software is not available in this build.");
inline const QString kFallbackVideo = QStringLiteral("Fallback video is not available in this build.");
}  // namespace unavailable

// No programme window can open: every show leaves the output closed.
class UnavailableAudienceOutput final : public AudienceOutputPort {
 public:
  void show(const Scene&, QScreen*, bool, std::optional<ProgrammeWindowPresentation>, bool) override {}
  void showFollow(const Scene&, QScreen*, bool, FollowEnginePort&, std::optional<ProgrammeWindowPresentation>,
                  bool) override {}
  std::optional<Scene> takeOverlay(const Scene&) override { return std::nullopt; }
  void prepareOffscreen(const Scene&, QSize) override {}
  void close() override {}
  void blackout() override {}
  void revealWindow() override {}
  void revealGuest(bool) override {}
  void resumeFollowInPlace(FollowEnginePort&) override {}
  bool toggleFullScreen() override { return false; }
  void setTextVisible(bool) override {}
  void setDJLogo(const LogoOverlaySettings&) override {}
  void setCameraFrame(const std::optional<QImage>&, const CameraOverlaySettings&) override {}
  void setGuestLoop(GuestVideoPort*) override {}
  void setRequestVisual(const RequestVisualRef&) override {}
  void prepareRecording() override {}
  std::optional<QImage> recordingBase() const override { return std::nullopt; }
  void clearRecording() override {}
  void setPlaying(bool) override {}
  std::optional<Scene> currentScene() const override { return std::nullopt; }
  std::optional<double> playerRate() const override { return std::nullopt; }
  bool hasWindow() const override { return false; }
  bool isFollowing() const override { return false; }
  bool isFullScreen() const override { return false; }
};

// Never attaches to the DJ software and stores no permission or mode.
class UnavailableFollowEngine final : public FollowEnginePort {
 public:
  void setScope(const QString&, const QStringList&, bool) override {}
  std::optional<QString> restorePermissions(const QString&, bool) override { return std::nullopt; }
  void rememberMode(const QString&) override {}
  void startAutomaticFollowing(bool) override {}
  void disconnect(bool) override {}
  void configureTransitions(const DeckTransitionSettings&) override {}
  void setDJLogo(const LogoOverlaySettings&) override {}
  void setTextVisible(bool) override {}
  void setBlackout(bool) override {}
  void takeOverlay(const Scene&) override {}
  Scene committedOverlay() const override { return Scene{}; }
  bool canShow() const override { return false; }
  bool canOpenProgramme() const override { return false; }
  std::optional<QString> unavailableReason() const override { return unavailable::kFollow; }
  QString status() const override { return unavailable::kFollow; }
  QString accessStatus() const override { return unavailable::kFollowAccess; }
  // The loop section says at once that no loop can be chosen.
  QString fallbackLabel() const override { return unavailable::kFallbackVideo; }
};


}  // namespace glowmark
