/*
 * Builds the content of one operator window and keeps it in step with the model. The constructor
 * first connects the change signals of the model, its ports and the window coordinator to one
 * slot, then builds either the console or a module's panel. That slot emits a single refresh
 * signal, to which each bound block and the guest monitor are attached. Panel factories receive
 * the view itself and call back into its block makers while the panel is being built. Edits travel
 * the other way, through bindings that copy the draft, change one field and set it again.
 */
#include "operator/OperatorView.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "operator/ConsoleView.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorPanels.h"
#include "operator/OperatorWindowCoordinator.h"
#include "operator/StatusStrip.h"
#include "operator/WheelFocus.h"
#include "output/GuestVideoPreview.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

// Passing the owner to the constructor installs the layout on it, so the owner must not have a
// layout yet. The margins are set explicitly because the style's defaults would apply otherwise.
QVBoxLayout* bareStack(QWidget* owner, int spacing, int margin) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->setSpacing(spacing);
  return layout;
}

// Help and designs also get no strip from the frame, but through their early returns in
// buildModule, not through this test.
bool hasStatusStrip(OperatorModule module) {
  return module != OperatorModule::setup && module != OperatorModule::requests;
}

}  // namespace

// The view keeps references only, so the workspace, its ports and the coordinator must outlive it.
OperatorView::OperatorView(Workspace& model, OperatorWindowCoordinator& windows,
                           std::optional<OperatorModule> module, QWidget* parent)
    : QWidget(parent),
      model_(model),
      source_(model.follow()),
      recorder_(model.recorder()),
      guest_(model.guestVideo()),
      windows_(windows),
      module_(module) {
  setAutoFillBackground(true);
  observe();
  if (!module_) {
    auto* layout = bareStack(this, 0, 0);
    auto* console = new ConsoleView(*this, monitorSources(), this);
    layout->addWidget(console);
    content_ = console;
  } else {
    buildModule(*module_);
  }
  // Comes after the content is built; rebuildGuide repeats it for the content it puts in later.
  wheel_focus::takeWheelOnlyWithFocusInside(this);
}

OperatorView::~OperatorView() = default;

QColor OperatorView::amber() const {
  return operator_look::amber();
}

// A value shown by a block needs its change signal in one of these lists, or the block keeps its
// old reading until some other signal arrives. Signals are not gathered: three changes in a row
// cause three refreshes. The view is the receiver, so the connections end with it.
void OperatorView::observe() {
  for (void (Workspace::*signal)() : {
           &Workspace::draftChanged,
           &Workspace::liveChanged,
           &Workspace::queueChanged,
           &Workspace::singerChanged,
           &Workspace::logoChanged,
           &Workspace::recordingAudioDeviceIDChanged,
           &Workspace::statusChanged,
           &Workspace::recoveredRecordingsNoticeChanged,
           &Workspace::busyChanged,
           &Workspace::displaysChanged,
           &Workspace::selectedDisplayChanged,
           &Workspace::outputPresentationChanged,
           &Workspace::programmeFullScreenChanged,
           &Workspace::textEnabledChanged,
           &Workspace::mixTransitionsChanged,
           &Workspace::outputErrorChanged,
           &Workspace::blackoutChanged,
           &Workspace::playbackPausedChanged,
           &Workspace::syphonStatusChanged,
           &Workspace::modeChanged,
           &Workspace::djSoftwareChanged,
           &Workspace::libraryChanged,
           &Workspace::sceneTitleChanged,
           &Workspace::selectedSceneIDChanged,
           &Workspace::thumbnailsChanged,
           &Workspace::cameraSettingsChanged,
           &Workspace::cameraOnProgrammeChanged,
       })
    connect(&model_, signal, this, &OperatorView::refresh);
  // These signals belong to the base class, so their member pointers have another type than those
  // above and need a loop of their own.
  for (void (WorkspaceShowState::*signal)() :
       {&WorkspaceShowState::outputOpenChanged, &WorkspaceShowState::syphonRunningChanged})
    connect(&model_, signal, this, &OperatorView::refresh);
  for (void (ProgrammeRecorderPort::*signal)() :
       {&ProgrammeRecorderPort::runningChanged, &ProgrammeRecorderPort::busyChanged,
        &ProgrammeRecorderPort::statusChanged, &ProgrammeRecorderPort::devicesChanged})
    connect(&recorder_, signal, this, &OperatorView::refresh);
  for (void (GuestVideoPort::*signal)() :
       {&GuestVideoPort::activeChanged, &GuestVideoPort::statusChanged, &GuestVideoPort::loopsChanged,
        &GuestVideoPort::nameChanged, &GuestVideoPort::preparingChanged, &GuestVideoPort::readyChanged})
    connect(&guest_, signal, this, &OperatorView::refresh);
  for (void (CloudCompanionPort::*signal)() :
       {&CloudCompanionPort::pairedChanged, &CloudCompanionPort::statusChanged,
        &CloudCompanionPort::workingChanged})
    connect(&model_.cloud(), signal, this, &OperatorView::refresh);
  // These connections are made before the one in buildModule, so on a guide request the old guide
  // is refreshed once and only then replaced.
  for (void (OperatorWindowCoordinator::*signal)() :
       {&OperatorWindowCoordinator::miniChanged, &OperatorWindowCoordinator::pinnedChanged,
        &OperatorWindowCoordinator::visibleModulesChanged, &OperatorWindowCoordinator::guideChanged})
    connect(&windows_, signal, this, &OperatorView::refresh);
}

MonitorSources OperatorView::monitorSources() {
  MonitorSources sources;
  LiveCameraPort& camera = model_.camera();
  // The programme monitor shows the camera picture-in-picture as the programme does.
  SongRequestsPort& requests = model_.requests();
  // The request banner reaches the programme monitor as it reaches the audience.
  sources.configureProgramme = [&camera, &requests](OutputView& canvas) {
    camera.registerProgramme(canvas);
    requests.registerProgramme(canvas);
  };
  // The guest loop with the live scene's text and the DJ logo over it, kept in step with the view.
  sources.guestPreview = [this, configure = sources.configureProgramme](QWidget* parent) -> QWidget* {
    // The description is put together anew on each call, so every update reads the scene, text
    // switch and logo as they are at that moment rather than as they were when the monitor was
    // made.
    const auto preview = [this, configure] {
      return GuestVideoPreview{.source = guest_.feed(),
                               .scene = model_.live(),
                               .textVisible = model_.textEnabled(),
                               .logo = model_.appliedLogo(),
                               .configureView = configure};
    };
    OutputView* canvas = preview().makeView(parent);
    // Updated once right away, since the next refresh may be long in coming.
    preview().updateView(*canvas);
    // The canvas is the connection's context object: when the console drops its monitors the
    // connection goes too, and the captured pointer is not used again.
    connect(this, &OperatorView::refreshed, canvas, [canvas, preview] { preview().updateView(*canvas); });
    return canvas;
  };
  // The programme and deck monitors of the follow mode are the follow engine's own canvases; only
  // the programme's gets what the programme shows besides the mix.
  sources.followPreview = [&follow = source_, configure = sources.configureProgramme](SeratoPreviewFeed feed,
                                                                                     QWidget* parent) {
    // Deck feeds get an empty configure function, so neither the camera nor the request port is
    // told about their canvases.
    return follow.makeProgrammePreview(feed, feed == SeratoPreviewFeed::programme ? configure : nullptr, parent);
  };
  return sources;
}

void OperatorView::refresh() {
  Q_EMIT refreshed();
}

// Chooses among three frames: the guide alone in the layout, the designs content with a margin of
// 18, and for the other modules a scroll area with an optional strip and bottom bar. Members that
// a frame does not use stay null, and the accessors report that as it is.
void OperatorView::buildModule(OperatorModule module) {
  auto* layout = bareStack(this, 0, 0);
  if (module == OperatorModule::help) {
    // The guide starts afresh at its chapter on every guide request.
    rebuildGuide();
    connect(&windows_, &OperatorWindowCoordinator::guideChanged, this, &OperatorView::rebuildGuide);
    return;
  }

  // The factory runs before content_ and scrollArea_ are set, so panel code must not rely on those
  // accessors while it builds.
  const PanelContent made = panelContentFactory(module)(*this);
  if (module == OperatorModule::designs) {
    // The library scrolls its own list and carries the status strip as its last row.
    auto* frame = new QWidget(this);
    bareStack(frame, 14, 18)->addWidget(made.content);
    layout->addWidget(frame);
    content_ = made.content;
    return;
  }

  scrollArea_ = new QScrollArea(this);
  // The content follows the viewport's width. With the horizontal bar switched off, anything whose
  // minimum is wider than the viewport is cut off rather than scrolled to.
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* scrolled = new QWidget;
  scrolled->setObjectName(QStringLiteral("scrollContent"));
  QVBoxLayout* stack = bareStack(scrolled, 16, 16);
  stack->addWidget(made.content);
  content_ = made.content;
  if (hasStatusStrip(module)) {
    statusStrip_ = statusPanel();
    stack->addWidget(statusStrip_);
  }
  // Takes up the spare height, so that in a tall window the blocks stay together at the top.
  stack->addStretch(1);
  // Set only once the layout is in place, as QScrollArea requires; it also takes ownership of the
  // widget, which was made without a parent.
  scrollArea_->setWidget(scrolled);
  layout->addWidget(scrollArea_, 1);

  if (made.bottomBar) {
    layout->addWidget(makeDivider(this));
    auto* bar = new QWidget(this);
    bareStack(bar, 0, 12)->addWidget(made.bottomBar);
    layout->addWidget(bar);
    // Points at the module's own bar, not at the padded wrapper around it.
    bottomBar_ = made.bottomBar;
  }
}

// The first call finds content_ null, and deleting null does nothing. Later calls delete the old
// guide outright, which takes it out of the layout and ends the refresh connections of its blocks
// before the new one is built.
void OperatorView::rebuildGuide() {
  delete content_;
  content_ = panelContentFactory(OperatorModule::help)(*this).content;
  layout()->addWidget(content_);
  wheel_focus::takeWheelOnlyWithFocusInside(content_);
}

// Refreshes at once so that the block starts with the model's value instead of waiting for a
// change. The block must be put into a layout by the caller; binding does not give it a parent.
void OperatorView::bindBlock(OperatorBlock* block) {
  connect(this, &OperatorView::refreshed, block, &OperatorBlock::refresh);
  block->refresh();
}

// A plain label, not bound to the view: its text stays as given here.
QLabel* OperatorView::eyebrow(const QString& text) {
  return makeEyebrow(text);
}

FieldBlock* OperatorView::field(const QString& label, Binding<QString> text) {
  return bind(new FieldBlock(label, std::move(text)));
}

SliderBlock* OperatorView::slider(const QString& label, Binding<double> value, double lower, double upper) {
  return bind(new SliderBlock(label, std::move(value), lower, upper));
}

PickerBlock* OperatorView::picker(const QString& label, const QStringList& entries, Binding<int> selection) {
  return bind(new PickerBlock(label, entries, std::move(selection)));
}

ToggleBlock* OperatorView::toggle(const QString& label, Binding<bool> value) {
  return bind(new ToggleBlock(label, std::move(value)));
}

ColorWellBlock* OperatorView::colorWell(const QString& label, Binding<QColor> color) {
  return bind(new ColorWellBlock(label, std::move(color)));
}

CaptionBlock* OperatorView::caption(std::function<QString()> text, const QFont& font, const QColor& color) {
  return bind(new CaptionBlock(std::move(text), font, color));
}

// Each call makes another strip. Only the one buildModule asks for is remembered as the frame's.
StatusStrip* OperatorView::statusPanel() {
  return bind(new StatusStrip(model_));
}

// The closures capture the workspace and not the view, so a binding stays usable for as long as
// the workspace lives.
Binding<QString> OperatorView::draftText(QString Scene::*field) {
  Workspace& model = model_;
  return {.get = [&model, field] { return model.draft().*field; },
          .set =
              [&model, field](const QString& text) {
                // The draft is read again at the moment of writing, not when the binding was made.
                // If the subtitle changed in the meantime, writing the headline keeps the new
                // subtitle.
                Scene draft = model.draft();
                draft.*field = text;
                model.setDraft(draft);
              }};
}

// The number is written as it comes; limits such as a slider's lower and upper bound are not
// applied here.
Binding<double> OperatorView::draftNumber(double Scene::*field) {
  Workspace& model = model_;
  return {.get = [&model, field] { return model.draft().*field; },
          .set =
              [&model, field](const double& value) {
                Scene draft = model.draft();
                draft.*field = value;
                model.setDraft(draft);
              }};
}

}  // namespace glowmark
