/*
 * Registers a small canvas with the guest source, if there is one, which then feeds it frames
 * directly, while updates renew its scene, text switch and logo.
 */
#include "output/GuestVideoPreview.h"

namespace glowmark {

OutputView* GuestVideoPreview::makeView(QWidget* parent) const {
  auto* view = new OutputView(QRect(0, 0, 640, 360), parent);
  view->setPicturesFollowSize(true);
  if (source) source->registerView(view);
  if (configureView) configureView(*view);
  return view;
}

void GuestVideoPreview::updateView(OutputView& view) const {
  view.commit(scene.value_or(blankScene()), false);
  view.setTextVisible(textVisible);
  view.setDJLogo(logo);
  // Registering again only shows the loop's current picture once more.
  if (source) source->registerView(&view);
  // Runs last, so whatever it sets wins over the values committed above.
  if (configureView) configureView(view);
}

void GuestVideoPreview::dismantleView(OutputView& view) {
  view.setGuestFrame(QImage());
}

Scene GuestVideoPreview::blankScene() {
  return blankOverlayScene();
}

}  // namespace glowmark
