#pragma once

#include <QWidget>
#include <functional>

#include "operator/OperatorModule.h"

namespace glowmark {

class OperatorView;

// What fills a module's panel; the operator view puts it into the module's frame.
struct PanelContent {
  // The module's own controls, top to bottom.
  QWidget* content = nullptr;
  // A bar that stays in view under the scrolling content (only the Text panel has one).
  QWidget* bottomBar = nullptr;
};

// Makes a module's content for one operator view; the widgets it returns
// belong to the view from then on.
using PanelContentFactory = std::function<PanelContent(OperatorView& view)>;

// The content of each module in this build. A module whose panel has not been
// built yet gets a short notice saying so.
PanelContentFactory panelContentFactory(OperatorModule module);

}  // namespace glowmark
