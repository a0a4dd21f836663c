#include "output/MediaSourceViews.h"

#include <QPointer>

namespace glowmark {

void registerCameraProgramme(LiveCameraController& camera, OutputView& view) {
  const QPointer<OutputView> canvas(&view);
  camera.registerProgramme(&view, [canvas](const QImage& picture, const CameraOverlaySettings& settings) {
    if (canvas) canvas->setCameraFrame(picture, settings);
  });
}

GuestLoopFeed::GuestLoopFeed(GuestVideoLoop& loop, QObject* parent)
    : AudienceGuestSource(parent), loop_(loop) {}

void GuestLoopFeed::registerView(OutputView* view) {
  if (!view) return;
  const QPointer<OutputView> canvas(view);
  loop_.registerViewer(view, [canvas](const QImage& picture) {
    if (canvas) canvas->setGuestFrame(picture);
  });
}

void GuestLoopFeed::unregisterView(OutputView* view) {
  loop_.unregisterViewer(view);
}

}  // namespace glowmark
