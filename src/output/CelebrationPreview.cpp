#include "output/CelebrationPreview.h"

namespace glowmark {

OutputView* CelebrationPreview::makeView(QWidget* parent) const {
  return new OutputView(QRect(0, 0, 960, 540), parent);
}

void CelebrationPreview::updateView(OutputView& view) const {
  view.commit(scene, false);
  view.setTextVisible(textVisible);
  if (configureView) configureView(view);
}

}  // namespace glowmark
