#pragma once

#include <functional>

#include "output/OutputView.h"
#include "scene/Scene.h"

namespace glowmark {

// A scene shown in the operator window exactly as the audience output would draw it,
// without touching the audience output: the draft, a library entry, a monitor of what is
// on air. A value that the operator panels rebuild whenever what they show changes; they
// make the canvas once with makeView() and put it in their layout, then hand every new
// value to updateView(). The canvas letterboxes the programme into the size it gets.
struct CelebrationPreview {
  Scene scene;
  bool textVisible = true;
  // Extra set-up (a logo, a camera picture) applied after every update, so the commit
  // never overwrites it.
  std::function<void(OutputView&)> configureView{};

  // A new canvas of 960×540; the layout then sizes it.
  OutputView* makeView(QWidget* parent = nullptr) const;
  // Commits the scene in full (only the parts that changed are drawn anew), shows or hides
  // the text, then runs configureView.
  void updateView(OutputView& view) const;
};

}  // namespace glowmark
