#pragma once

#include <functional>
#include <optional>

#include "output/AudienceSources.h"
#include "output/OutputView.h"
#include "scene/OverlaySettings.h"
#include "scene/Scene.h"

namespace glowmark {

// The guest loop inside an operator canvas, with a scene's text and subject
// picture and the DJ logo over it. A value that the operator panels rebuild
// when what they show changes: makeView() once, updateView() with every new
// value, dismantleView() when the canvas leaves the panel.
struct GuestVideoPreview {
  AudienceGuestSource* source = nullptr;
  // None: nothing over the loop but the logo.
  std::optional<Scene> scene;
  bool textVisible = true;
  LogoOverlaySettings logo;
  // Run after every make and update, so the owner can adjust the canvas.
  std::function<void(OutputView&)> configureView{};

  // A 640×360 canvas, registered with the loop, which shows it its picture at once.
  OutputView* makeView(QWidget* parent = nullptr) const;
  void updateView(OutputView& view) const;
  // Takes the guest picture off the canvas; it leaves the loop by itself when it goes.
  static void dismantleView(OutputView& view);
  // The default scene without its texts and without flair: nothing but the backdrop.
  static Scene blankScene();
};

}  // namespace glowmark
