/*
 * Pushes camera and guest loop pictures into canvases through callbacks that hold each canvas
 * weakly, so a picture that comes after its canvas is gone is dropped. Guest pictures pass through
 * one shared GuestCanvasPictures, which is told the pixel size the canvas covers; a resize sends
 * the current picture again.
 */
#include "output/MediaSourceViews.h"

#include <QEvent>
#include <QPointer>

namespace glowmark {

void registerCameraProgramme(LiveCameraController& camera, OutputView& view) {
  const QPointer<OutputView> canvas(&view);
  camera.registerProgramme(&view, [canvas](const QImage& picture, const CameraOverlaySettings& settings) {
    if (canvas) canvas->setCameraFrame(picture, settings);
  });
}

GuestLoopFeed::GuestLoopFeed(GuestVideoLoop& loop, QObject* parent)
    : AudienceGuestSource(parent),
      loop_(loop),
      pictures_(std::make_shared<GuestCanvasPictures>(loop.reductions())) {}

void GuestLoopFeed::registerView(OutputView* view) {
  if (!view) return;
  const QPointer<OutputView> canvas(view);
  // The callback shares ownership of the reductions, so they stay alive for as long as the loop
  // keeps the callback.
  loop_.registerViewer(view, [canvas, pictures = pictures_](const QImage& picture) {
    if (canvas) canvas->setGuestFrame(pictures->forCanvas(picture, canvas->programmePixelSize()));
  });
  view->installEventFilter(this);
}

void GuestLoopFeed::unregisterView(OutputView* view) {
  if (view) view->removeEventFilter(this);
  loop_.unregisterViewer(view);
}

bool GuestLoopFeed::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    // A canvas that grew would otherwise enlarge a small picture until the next one arrives,
    // which a paused or failed loop never sends. Once the canvas has laid itself out anew.
    const QPointer<OutputView> canvas(qobject_cast<OutputView*>(watched));
    QMetaObject::invokeMethod(
        this,
        [this, canvas] {
          // By the time the posted call runs the canvas may be gone, unregistered or without a
          // guest picture; setting a frame then would bring its guest layer back.
          if (!canvas || !canvas->guestLayer() || !loop_.hasViewer(canvas)) return;
          const QImage& shown = loop_.active() ? loop_.picture() : loop_.poster();
          canvas->setGuestFrame(pictures_->forCanvas(shown, canvas->programmePixelSize()));
        },
        Qt::QueuedConnection);
  }
  return AudienceGuestSource::eventFilter(watched, event);
}

}  // namespace glowmark
