#pragma once

#include <memory>

#include "workspace/ports/AudienceOutputPort.h"

namespace glowmark {

class AudienceOutput;

// The workspace's audience output over the real programme window. Screens come
// in as the platform's objects and go to the output as the display layer's
// descriptions, so both sides name a display by the same stable id.
class AudienceOutputAdapter final : public AudienceOutputPort {
  Q_OBJECT

 public:
  explicit AudienceOutputAdapter(std::unique_ptr<AudienceOutput> output, QObject* parent = nullptr);
  ~AudienceOutputAdapter() override;

  AudienceOutput& output() const { return *output_; }

  void show(const Scene& scene, QScreen* screen, bool isOperator,
            std::optional<ProgrammeWindowPresentation> presentation, bool present) override;
  void showFollow(const Scene& scene, QScreen* screen, bool isOperator, FollowEnginePort& source,
                  std::optional<ProgrammeWindowPresentation> presentation, bool present) override;
  std::optional<Scene> takeOverlay(const Scene& scene) override;
  void prepareOffscreen(const Scene& scene, QSize size) override;
  void close() override;
  void blackout() override;
  void revealWindow() override;
  void revealGuest(bool present) override;
  void resumeFollowInPlace(FollowEnginePort& follow) override;
  bool toggleFullScreen() override;
  void setTextVisible(bool visible) override;
  void setDJLogo(const LogoOverlaySettings& logo) override;
  void setCameraFrame(const std::optional<QImage>& picture, const CameraOverlaySettings& settings) override;
  void setGuestLoop(GuestVideoPort* loop) override;
  void setRequestVisual(const RequestVisualRef& visual) override;
  void prepareRecording() override;
  std::optional<QImage> recordingBase() const override;
  void clearRecording() override;
  void setPlaying(bool playing) override;

  std::optional<Scene> currentScene() const override;
  std::optional<double> playerRate() const override;
  bool hasWindow() const override;
  bool isFollowing() const override;
  bool isFullScreen() const override;

 private:
  std::unique_ptr<AudienceOutput> output_;
};

}  // namespace glowmark
