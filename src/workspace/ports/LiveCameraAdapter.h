/*
 * Puts a live camera controller behind the workspace's camera port. Calls go straight down to the
 * controller, while its pictures and signals come back up through the wiring made in the
 * constructor. The adapter owns the controller and keeps no camera state of its own.
 */
#pragma once

#include <memory>

#include "media/LiveCameraController.h"
#include "workspace/ports/LiveCameraPort.h"

namespace glowmark {

// The workspace's camera: the live camera controller of the media sources.
class LiveCameraAdapter final : public LiveCameraPort {
  Q_OBJECT

 public:
  // `camera` must not be null: the constructor already dereferences it to install the callback.
  explicit LiveCameraAdapter(std::unique_ptr<LiveCameraController> camera, QObject* parent = nullptr);
  ~LiveCameraAdapter() override;

  // The controller itself, for what only it offers (the fixture's pictures).
  LiveCameraController& controller() const { return *camera_; }

  void startPreview(const QString& deviceID, std::function<bool()> stillAllowed) override;
  // On its own this override would hide the port's stop() without a message; the using declaration
  // below keeps that one callable.
  void stop(const QString& message) override { camera_->stop(message); }
  using LiveCameraPort::stop;
  void publishProgramme(const std::optional<QImage>& picture,
                        const CameraOverlaySettings& settings) override {
    camera_->publishProgramme(picture, settings);
  }
  bool ready() const override { return camera_->ready(); }
  std::optional<QImage> frame() const override { return camera_->frame(); }
  QString status() const override { return camera_->status(); }
  QList<CameraChoice> choices() const override { return camera_->choices(); }
  void refreshDevices() override { camera_->refreshDevices(); }
  bool running() const override { return camera_->running(); }
  bool starting() const override { return camera_->starting(); }
  void registerProgramme(OutputView& view) override;

 private:
  std::unique_ptr<LiveCameraController> camera_;
};

}  // namespace glowmark
