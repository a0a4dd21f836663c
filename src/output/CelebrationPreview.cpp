#include "output/CelebrationPreview.h"

namespace glowmark {

OutputView* CelebrationPreview::makeView(QWidget* parent) const {
  auto* view = new OutputView(QRect(0, 0, 960, 540), parent);
  view->setPicturesFollowSize(true);  // a preview is never shown at the full canvas size
  return view;
}

void CelebrationPreview::updateView(OutputView& view) const {
  view.commit(scene, false);
  view.setTextVisible(textVisible);
  if (configureView) configureView(view);
}

}  // namespace glowmark
