#pragma once

// How the media sources' pictures reach canvases: the camera's programme
// picture and the guest loop's frames are pushed into registered OutputViews.

#include <QImage>
#include <memory>

#include "media/GuestVideoLoop.h"
#include "media/LiveCameraController.h"
#include "output/AudienceSources.h"
#include "output/GuestCanvasPictures.h"
#include "output/OutputView.h"

namespace glowmark {

// Adds `view` (held weakly) to the canvases that show the camera picture on the
// programme; it shows the current one at once. Registering again only sends it again.
void registerCameraProgramme(LiveCameraController& camera, OutputView& view);

// The guest loop as the canvases see it: a view registers for the loop's
// pictures in its guest layer. The audience output attaches its root canvas
// through it, and so can any other source that owns a programme canvas. Each
// canvas gets the picture at about the size it paints it (GuestCanvasPictures),
// again when it is resized.
class GuestLoopFeed final : public AudienceGuestSource {
  Q_OBJECT

 public:
  explicit GuestLoopFeed(GuestVideoLoop& loop, QObject* parent = nullptr);

  GuestVideoLoop& loop() const { return loop_; }

  void registerView(OutputView* view) override;
  void unregisterView(OutputView* view) override;
  bool active() const override { return loop_.active(); }
  QImage frame() const override { return loop_.frame(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  GuestVideoLoop& loop_;
  std::shared_ptr<GuestCanvasPictures> pictures_;
};

}  // namespace glowmark
