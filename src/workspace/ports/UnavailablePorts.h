#pragma once

// Stand-ins for controllers that this build does not have yet. Each one says
// so in its own status, refuses what it cannot do, never reports success and
// never opens a device, a file of its own or a network connection.

#include "workspace/ports/AudienceOutputPort.h"

namespace glowmark {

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

}  // namespace glowmark
