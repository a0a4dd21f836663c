/*
 * Forwards the workspace's camera calls to the owned controller and relays its pictures and change
 * signals back through the port.
 */
#include "workspace/ports/LiveCameraAdapter.h"

#include "output/MediaSourceViews.h"

namespace glowmark {

LiveCameraAdapter::LiveCameraAdapter(std::unique_ptr<LiveCameraController> camera, QObject* parent)
    : LiveCameraPort(parent), camera_(std::move(camera)) {
  // The port's onFrame is looked up at each picture, so the workspace may set, replace or clear it
  // long after construction.
  camera_->onFrame = [this](const std::optional<QImage>& picture) {
    if (onFrame) onFrame(picture);
  };
  connect(camera_.get(), &LiveCameraController::statusChanged, this, &LiveCameraPort::statusChanged);
  connect(camera_.get(), &LiveCameraController::choicesChanged, this, &LiveCameraPort::choicesChanged);
  connect(camera_.get(), &LiveCameraController::frameChanged, this, &LiveCameraPort::frameChanged);
  connect(camera_.get(), &LiveCameraController::runningChanged, this, &LiveCameraPort::runningChanged);
  connect(camera_.get(), &LiveCameraController::startingChanged, this, &LiveCameraPort::startingChanged);
}

LiveCameraAdapter::~LiveCameraAdapter() {
  // Cuts the ways back into this object first: camera_ is destroyed only after this body has run,
  // and the lambda holds a bare `this`.
  camera_->onFrame = nullptr;
  QObject::disconnect(camera_.get(), nullptr, this, nullptr);
}

void LiveCameraAdapter::startPreview(const QString& deviceID, std::function<bool()> stillAllowed) {
  camera_->startPreview(deviceID, std::move(stillAllowed));
}

void LiveCameraAdapter::registerProgramme(OutputView& view) {
  registerCameraProgramme(*camera_, view);
}

}  // namespace glowmark
