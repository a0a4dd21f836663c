/*
 * Wires the output and recording controls, and a small second panel for Syphon, to the workspace
 * and the recorder. The constructors do nearly all the work: they build blocks from getter,
 * setter, label and action functions, so a value is read from the model when a block refreshes and
 * written back when the operator acts. Rules given to single blocks decide when they are shown or
 * enabled, and each such rule is followed by a refresh that applies it. The panels keep pointers
 * to their blocks but no copy of the values, so the workspace and recorder stay the only source.
 */
#include "operator/OutputPanel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "operator/FollowProjection.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorSymbols.h"
#include "operator/OperatorView.h"
#include "operator/PanelParts.h"
#include "output/ProgrammeWindowPresentation.h"
#include "scene/AppBrand.h"
#include "workspace/Workspace.h"

namespace glowmark {

using panel_parts::editDraft;

namespace {

// Pairs the text shown in the picker with the name kept in the scene's visual style. A row's
// position is also its picker index, so labels, lookup and setter must all go through this one
// table.
struct Fit {
  const char* label;
  const char* stored;
};
constexpr Fit kFits[] = {{"Fit · whole picture", "Fit"}, {"Fill · crop to screen", "Fill"}};

// Keeps the table's order. The labels hold a non-ASCII dot, so they are decoded as UTF-8.
QStringList fitLabels() {
  QStringList out;
  for (const Fit& fit : kFits) out.append(QString::fromUtf8(fit.label));
  return out;
}

// Finds the row whose stored name matches exactly, case included: "Fill" gives 1, while "fill" or
// an unknown name gives -1, meaning no row.
int fitIndex(const QString& stored) {
  for (int i = 0; i < int(std::size(kFits)); ++i)
    if (stored == QString::fromUtf8(kFits[i].stored)) return i;
  return -1;
}

}  // namespace

// The show button calls this from its label function with the current mode, so the wording follows
// a mode change without rebuilding the panel.
QString OutputPanel::showLabel(PerformanceMode mode) {
  if (mode == PerformanceMode::follow) return QStringLiteral("Show experimental Serato programme");
  return QStringLiteral("Show ") + performance_mode::rawValue(mode).toLower();
}

// The local names model and recorder are references, so the lambdas that capture them reach the
// real objects after the constructor returns. Those objects and the view must therefore outlive
// the blocks. The order of the calls that add to rows is the order on screen.
OutputPanel::OutputPanel(OperatorView& view, QWidget* parent) : QWidget(parent), view_(view) {
  Workspace& model = view.model();
  ProgrammeRecorderPort& recorder = view.recorder();
  const QFont caption = operator_look::caption();
  const QColor secondary = operator_look::secondary();
  // Made before the show button, because that button's enabled rule reads it through this panel
  // and is already evaluated during construction.
  canOpen_ = new FollowProjection(
      view.source(), [](const FollowEnginePort& source) -> QVariant { return source.canOpenProgramme(); },
      this);

  QVBoxLayout* rows = panel_parts::column(this, 12);
  rows->setContentsMargins(16, 16, 16, 16);
  rows->addWidget(view.eyebrow(QStringLiteral("AUDIENCE OUTPUT")));

  loop_ = view.toggle(QStringLiteral("Loop background video"),
                      {.get = [&model] { return model.draft().loopsVideo(); },
                       .set =
                           [&model](const bool& on) {
                             // Always an explicit choice once the operator has made one.
                             editDraft(model, [on](Scene& d) { d.loopVideo = on; });
                           }});
  loop_->box()->setFont(caption);
  // Looping is offered in the standalone mode only; the draft keeps its value while the toggle is
  // hidden.
  loop_->setShownRule([&model] { return model.mode() == PerformanceMode::standalone; });
  loop_->refresh();
  rows->addWidget(loop_);

  QStringList presentations;
  // The getter casts the enum value to an index, while the setter looks the index up in this
  // array. The two agree only as long as the enumerators count from 0 in the array's order.
  for (ProgrammeWindowPresentation presentation : kProgrammeWindowPresentations)
    presentations.append(presentationLabel(presentation));
  presentation_ = view.picker(
      QStringLiteral("Programme window"), presentations,
      {.get = [&model] { return int(model.outputPresentation()); },
       .set = [&model](
                  const int& index) { model.setOutputPresentation(kProgrammeWindowPresentations[index]); }});
  rows->addWidget(presentation_);

  display_ = view.bind(new ChoicePickerBlock(
      QStringLiteral("Display"),
      [&model] {
        // The list is built anew on every call, so displays found by a refresh can appear. The
        // model stores the display's id rather than its position, which may change between calls.
        QList<ChoicePickerBlock::Entry> entries{{QStringLiteral("Choose a display…"), QString()}};
        for (const DisplayChoice& display : model.displays()) entries.append({display.name, display.id});
        return entries;
      },
      {.get = [&model] { return model.selectedDisplay(); },
       .set = [&model](const QString& id) { model.setSelectedDisplay(id); }}));
  refreshDisplays_ =
      panel_parts::button(view, QStringLiteral("Refresh"), [&model] { model.refreshDisplays(); });
  auto* displayRow = new QHBoxLayout;
  displayRow->addWidget(display_, 1);
  displayRow->addWidget(refreshDisplays_);
  rows->addLayout(displayRow);

  picture_ = view.picker(QStringLiteral("Picture"), fitLabels(),
                         {.get = [&model] { return fitIndex(model.draft().visualStyle().fit); },
                          .set =
                              [&model](const int& index) {
                                // The style is read, changed in one field and written back whole,
                                // so its other settings survive a switch between fit and fill.
                                editDraft(model, [index](Scene& d) {
                                  CelebrationStyle style = d.visualStyle();
                                  style.fit = QString::fromUtf8(kFits[index].stored);
                                  d.setVisualStyle(style);
                                });
                              }});
  auto* pictureRow = new QHBoxLayout;
  pictureRow->addWidget(picture_, 1);
  pictureRow->addWidget(panel_parts::note(QStringLiteral("TV + projector · same programme"),
                                          operator_look::caption2(), secondary));
  rows->addLayout(pictureRow);

  show_ = panel_parts::button(
      view, [&model] { return showLabel(model.mode()); }, [&model] { model.show(); },
      ButtonBlock::Look::prominent);
  show_->button()->setIcon(QIcon(operator_symbols::symbol(QStringLiteral("play.rectangle.fill"), Qt::black,
                                                          16, show_->devicePixelRatioF())));
  show_->button()->setMinimumHeight(30);
  // Qt maps its control modifier to the Command key on macOS, so the shortcut is Command-Return
  // there.
  show_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
  // The workspace makes the decision; the panel only supplies whether the follow engine can open a
  // programme. The connection below evaluates the rule again when that answer changes.
  show_->setEnabledRule([&model, this] { return model.programmeWindowEnabled(canOpen_->value().toBool()); });
  show_->refresh();
  connect(canOpen_, &FollowProjection::valueChanged, show_, &OperatorBlock::refresh);
  auto* showBox = new QVBoxLayout;
  showBox->setContentsMargins(0, 8, 0, 8);
  showBox->addWidget(show_);
  rows->addLayout(showBox);

  pause_ = panel_parts::button(
      view, [&model] { return model.playbackPaused() ? QStringLiteral("Resume") : QStringLiteral("Pause"); },
      [&model] { model.togglePlayback(); });
  // Pausing needs an open output, a player, no blackout and no active guest. The test is whether a
  // rate exists, not its size: a rate of 0 still counts, so a stopped player can be resumed.
  pause_->setEnabledRule([&view] {
    const Workspace& m = view.model();
    return m.outputOpen() && m.output().playerRate().has_value() && !m.blackout() && !view.guest().active();
  });
  pause_->refresh();
  blackout_ = panel_parts::button(view, QStringLiteral("Blackout"), [&model] { model.clear(); });
  // Either outlet is enough: with the programme window closed but Syphon running, blackout stays
  // available.
  blackout_->setEnabledRule([&model] { return model.outputOpen() || model.syphonRunning(); });
  blackout_->refresh();
  close_ = panel_parts::button(view, QStringLiteral("Close output"), [&model] { model.returnToDJ(); });
  auto* controls = new QHBoxLayout;
  controls->addWidget(pause_);
  controls->addWidget(blackout_);
  controls->addStretch(1);
  controls->addWidget(close_);
  rows->addLayout(controls);

  rows->addWidget(makeDivider(this));
  rows->addWidget(panel_parts::boldCaption(QStringLiteral("RECORD YOUR SET")));

  input_ = view.bind(
      new ChoicePickerBlock(QStringLiteral("Master-audio input"),
                            [&recorder] {
                              QList<ChoicePickerBlock::Entry> entries{
                                  {QStringLiteral("Choose mixer / loopback input…"), QString()}};
                              for (const AudioInputDevice& device : recorder.devices())
                                entries.append({device.localizedName, device.uniqueID});
                              return entries;
                            },
                            {.get = [&model] { return model.recordingAudioDeviceID(); },
                             .set = [&model](const QString& id) { model.setRecordingAudioDeviceID(id); }}));
  // The input and its device list are held fixed while the recorder is active; the refresh button
  // below follows the same rule.
  input_->setEnabledRule([&recorder] { return !recorder.isActive(); });
  input_->refresh();
  rows->addWidget(input_);

  refreshInputs_ =
      panel_parts::button(view, QStringLiteral("Refresh inputs"), [&recorder] { recorder.refreshDevices(); });
  refreshInputs_->setEnabledRule([&recorder] { return !recorder.isActive(); });
  refreshInputs_->refresh();
  record_ = panel_parts::button(
      view,
      [&recorder] {
        return recorder.running() ? QStringLiteral("Stop recording")
                                  : QStringLiteral("Record video + audio…");
      },
      [&model, &recorder] {
        // The state is read at the moment of the press, by the same test that picks the label, so
        // one button serves for both start and stop.
        if (recorder.running())
          model.stopRecording();
        else
          model.startRecording();
      });
  // The order of the tests matters. A busy recorder blocks the button even while running. A
  // running one can be stopped even if the output has since closed or the input was cleared. Only
  // a new recording needs both an open output and an input.
  record_->setEnabledRule([&model, &recorder] {
    if (recorder.busy()) return false;
    if (recorder.running()) return true;
    return model.outputOpen() && !model.recordingAudioDeviceID().isEmpty();
  });
  record_->refresh();
  rows->addLayout(panel_parts::row({refreshInputs_, record_}));

  recorderStatus_ = view.bind(new panel_parts::SelectableCaptionBlock(
      [&recorder] { return recorder.status(); }, caption, AppBrand::ivory));
  rows->addWidget(recorderStatus_);
  rows->addWidget(panel_parts::note(
      QStringLiteral(
          "Select your mixer’s master feed or a configured loopback input. Serato audio is not captured "
          "automatically. Check routing and make a short test recording before your set."),
      operator_look::caption2(), secondary));

  // The text function may run while there is no error, so it falls back to an empty string instead
  // of reading an empty optional. The shown rule then hides the line.
  error_ = view.caption([&model] { return model.outputError().value_or(QString()); }, caption,
                        operator_look::orange());
  error_->setShownRule([&model] { return model.outputError().has_value(); });
  error_->refresh();
  rows->addWidget(error_);
  rows->addWidget(panel_parts::note(
      QStringLiteral(
          "Show opens a separate clean programme with no editor or deck controls. Move its ordinary "
          "window to your TV/projector, or explicitly choose full screen on the selected display. Take "
          "updates layers without replacing the window or players. No audience opens at launch."),
      caption, secondary));
}

// Qt also sends this event when a minimised window is restored, so the inputs are read again then
// too.
void OutputPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The audio inputs present now, every time the panel appears.
  view_.recorder().refreshDevices();
}

// Paints a faint rounded card behind the child widgets. The alpha is 0.035 * 255 = 8.925, rounded
// to 9 of 255, so whatever lies beneath shows through almost unchanged.
void OutputPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 12, 12);
  painter.fillPath(shape, QColor(255, 255, 255, qRound(0.035 * 255)));
}

// The view is used only during construction and is not stored; the lambdas hold the workspace,
// which must outlive the panel. The rows go into the disclosure group's content layout, not the
// panel's own, so that they belong to the part the group folds.
BridgePanel::BridgePanel(OperatorView& view, QWidget* parent) : QWidget(parent) {
  Workspace& model = view.model();
  const QFont caption = operator_look::caption();
  group_ = new DisclosureGroup(QStringLiteral("Optional MixEmergency overlay bridge"), caption, false, this);
  panel_parts::column(this, 0)->addWidget(group_);
  QVBoxLayout* rows = group_->contentLayout();
  rows->setSpacing(10);
  rows->setContentsMargins(0, 8, 0, 0);
  rows->addWidget(
      panel_parts::note(QStringLiteral("Host-dependent static Syphon overlay. MixEmergency owns its "
                                       "Serato synchronization; this is not a Glowmark deck adapter."),
                        caption, operator_look::secondary()));
  syphon_ = panel_parts::button(
      view,
      [&model] {
        return model.syphonRunning() ? QStringLiteral("Stop Syphon") : QStringLiteral("Start Syphon");
      },
      [&model] { model.toggleSyphon(); });
  status_ = view.caption([&model] { return model.syphonStatus(); }, caption, operator_look::secondary());
  auto* row = new QHBoxLayout;
  row->addWidget(syphon_);
  // The status takes all the spare width, so a long message gets the room and the button keeps its
  // size.
  row->addWidget(status_, 1);
  rows->addLayout(row);
}

}  // namespace glowmark
