#include "operator/OperatorPanels.h"

#include <QLabel>
#include <QVBoxLayout>

#include "operator/MixFXPanel.h"
#include "operator/OperatorBlocks.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "operator/TextPanel.h"

namespace glowmark {

namespace {

// The panel of a module whose subsystem this build does not have yet.
PanelContent notice(OperatorModule module) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  const bool guide = module == OperatorModule::help;
  // The guide has no frame of its own padding.
  const int margin = guide ? 20 : 0;
  layout->setContentsMargins(margin, margin, margin, margin);
  QLabel* text = makePlainLabel(guide ? QStringLiteral("The how-to guide is not available in this build.")
                                      : QStringLiteral("The ") + rawValue(module) +
                                            QStringLiteral(" panel is not available in this build."),
                                box);
  text->setWordWrap(true);
  QPalette palette = text->palette();
  palette.setColor(QPalette::WindowText, operator_look::secondary());
  text->setPalette(palette);
  layout->addWidget(text);
  layout->addStretch(1);
  return {.content = box};
}

}  // namespace

PanelContentFactory panelContentFactory(OperatorModule module) {
  switch (module) {
    case OperatorModule::text:
      return [](OperatorView& view) {
        return PanelContent{.content = new TextPanel(view), .bottomBar = new TextBottomBar(view)};
      };
    case OperatorModule::mix:
      return [](OperatorView& view) { return PanelContent{.content = new MixFXPanel(view)}; };
    default:
      return [module](OperatorView&) { return notice(module); };
  }
}

}  // namespace glowmark
