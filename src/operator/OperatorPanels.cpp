/*
 * Maps each operator module to a function that builds its panel content for a given view. Choosing
 * a factory creates no widgets; they are made when the factory is called, and again on each
 * further call. Most modules wrap a single panel, while Setup stacks several parts, Karaoke adds a
 * disclosure group and Camera links to the guide. The callbacks made here hold references to the
 * view, its model or its window coordinator, so those must outlive the widgets.
 */
#include "operator/OperatorPanels.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "operator/CloudPairingView.h"
#include "operator/DesignsPanel.h"
#include "operator/GuestVideoPanel.h"
#include "operator/ImagesPanel.h"
#include "operator/KaraokePanel.h"
#include "operator/LiveCameraPanel.h"
#include "operator/MixFXPanel.h"
#include "operator/OperatorBlocks.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "operator/OperatorWindowCoordinator.h"
#include "operator/OutputPanel.h"
#include "operator/PanelParts.h"
#include "operator/SetupPanel.h"
#include "operator/TextPanel.h"
#include "operator/TunecallRequestsPanel.h"
#include "operator/UserGuideView.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

// The Setup module: the performance source, the cloud pairing, the overlay bridge and the
// clearing of the event data.
PanelContent setup(OperatorView& view) {
  // Created without a parent, so whoever receives the content has to take it over; the parts below
  // belong to the box.
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  layout->addWidget(new SetupPanel(view, box));
  layout->addWidget(makeDivider(box));
  layout->addWidget(new CloudPairingView(view.model().cloud(), box));
  layout->addWidget(makeDivider(box));
  layout->addWidget(new BridgePanel(view, box));
  Workspace& model = view.model();
  ButtonBlock* clear =
      panel_parts::button(view, QStringLiteral("Clear event data…"), [&model] { model.clearEventData(); });
  clear->button()->setDefault(true);
  // Adding the row to the box's layout also makes the box the parent of the widgets in it.
  layout->addLayout(panel_parts::row({clear}));
  return {.content = box};
}

// The Karaoke content in its disclosure group, whose open state is the view's own.
PanelContent karaoke(OperatorView& view) {
  // The group starts from the view's remembered state, so a rebuilt panel opens as the operator
  // left it.
  auto* group = new DisclosureGroup(QStringLiteral("Local karaoke & singer queue"), operator_look::body(12),
                                    view.karaokeExpanded());
  group->contentLayout()->addWidget(new KaraokePanel(view, group));
  // Connected after construction, so setting the initial state writes nothing back. With the group
  // as context, the connection ends when the group is destroyed.
  QObject::connect(group, &DisclosureGroup::expandedChanged, group,
                   [&view](bool open) { view.setKaraokeExpanded(open); });
  return {.content = group};
}

// The Camera panel, whose tutorial button opens the guide at its chapter.
PanelContent camera(OperatorView& view) {
  OperatorWindowCoordinator& windows = view.windows();
  return {.content = new LiveCameraPanel(
              view, [&windows] { windows.showGuide(QStringLiteral("live-camera"), true); })};
}

}  // namespace

PanelContentFactory panelContentFactory(OperatorModule module) {
  switch (module) {
    case OperatorModule::text:
      return [](OperatorView& view) {
        // Text is the one module here that fills the bottom bar. Braced initialisers run in order,
        // so the panel is built before its bar.
        return PanelContent{.content = new TextPanel(view), .bottomBar = new TextBottomBar(view)};
      };
    case OperatorModule::mix:
      return [](OperatorView& view) { return PanelContent{.content = new MixFXPanel(view)}; };
    case OperatorModule::images:
      return [](OperatorView& view) { return PanelContent{.content = new ImagesPanel(view)}; };
    case OperatorModule::karaoke:
      return karaoke;
    case OperatorModule::designs:
      return [](OperatorView& view) { return PanelContent{.content = new DesignsPanel(view)}; };
    case OperatorModule::output:
      return [](OperatorView& view) { return PanelContent{.content = new OutputPanel(view)}; };
    case OperatorModule::setup:
      return setup;
    case OperatorModule::requests:
      return [](OperatorView& view) {
        // The client is looked up at each build, not when the factory is chosen.
        if (TunecallRequestsController* client = view.model().requests().client())
          return PanelContent{.content = new TunecallRequestsPanel(view, *client)};
        // A stand-in request port (the tests' doubles) has no client to show.
        return PanelContent{.content = new QWidget};
      };
    case OperatorModule::video:
      return [](OperatorView& view) { return PanelContent{.content = new GuestVideoPanel(view)}; };
    case OperatorModule::camera:
      return camera;
    case OperatorModule::help:
      return [](OperatorView& view) {
        // The chapter is read when the content is built, so it has to be set on the coordinator
        // before then.
        return PanelContent{.content = new UserGuideView(view.windows().guideChapter())};
      };
  }
  // Only a value outside the enum gets here, and it receives a default-constructed factory.
  return {};
}

}  // namespace glowmark
