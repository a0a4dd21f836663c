/*
 * Builds the panel in which the operator types and styles the draft, and the button bar that goes
 * with it. Controls come from the view as pairs of functions: one reads the workspace's draft, the
 * other changes it through editDraft, so the panel keeps no copy of a value. When the view reports
 * a refresh, the panel queues one redraw of the preview, or puts it off until it is shown if it is
 * hidden by then. The bar calls the workspace to take the overlay or switch the text, and works
 * out its labels and enabled state from rules that read the current state.
 */
#include "operator/TextPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "operator/ColorBinding.h"
#include "operator/FollowProjection.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorSymbols.h"
#include "operator/OperatorView.h"
#include "operator/PanelParts.h"
#include "operator/PictureFrame.h"
#include "output/CelebrationPreview.h"
#include "scene/CelebrationTypography.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

using panel_parts::column;
using panel_parts::editDraft;

// Pairs the words the operator reads with the text kept in the draft. The two may differ: "Scroll
// across" is stored as "Marquee", so a label can be reworded without changing what drafts hold.
struct Choice {
  const char* label;
  const char* stored;
};

// A picker's index is a position in this table, used both to list the labels and to find or write
// the stored value, so an entry's two texts must stay together. The speed slider's shown rule also
// compares with the stored "Still".
constexpr Choice kMotions[] = {
    {"Still", "Still"},         {"Scroll across", "Marquee"},
    {"Scroll up", "Scroll up"}, {"Scroll down", "Scroll down"},
    {"Float", "Float"},         {"Rise in", "Rise"},
    {"Pulse", "Pulse"},         {"Flash", "Flash"},
};

constexpr Choice kFonts[] = {
    {"Georgia", "Elegant"}, {"Bold", "Bold"}, {"Rounded", "Rounded"}, {"Avenir Condensed", "Condensed"},
    {"Menlo", "Menlo"},
};

// The table's length is deduced from the array, so adding an entry needs no count to be changed.
template <std::size_t N>
QStringList labels(const Choice (&choices)[N]) {
  QStringList out;
  for (const Choice& choice : choices) out.append(QString::fromUtf8(choice.label));
  return out;
}

// The entry whose stored value is exactly the text, or −1.
template <std::size_t N>
int indexOf(const Choice (&choices)[N], const QString& stored) {
  // Compares stored values, not labels: "Marquee" gives 1, while "Scroll across" gives −1.
  for (std::size_t i = 0; i < N; ++i)
    if (stored == QString::fromUtf8(choices[i].stored)) return int(i);
  return -1;
}

constexpr int kPreviewMaxHeight = 132;
constexpr double kPreviewRadius = 8;
// The comparison is strict and absolute: a draft at 0.505 matches a position at 0.5, and one at
// 0.52 does not.
constexpr double kTolerance = 0.01;

// Binds a control to one number of the draft's geometry, chosen by a pointer to member. The
// functions hold the workspace by reference, so it must outlive the control, and hold the field
// pointer by value.
Binding<double> geometryBinding(Workspace& model, double OverlayGeometry::*field) {
  return {.get = [&model, field] { return model.draft().layoutGeometry().*field; },
          .set =
              [&model, field](const double& value) {
                editDraft(model, [&](Scene& draft) {
                  // The geometry is read whole, changed in one field and written back whole, so
                  // the other fields keep their values.
                  OverlayGeometry geometry = draft.layoutGeometry();
                  geometry.*field = value;
                  draft.setLayoutGeometry(geometry);
                });
              }};
}

// Lets a caller change one property of the style and keep the rest: the style is copied out of the
// draft, handed to the change and set again as a whole. The change is held by reference, so it has
// to run before this function returns.
void editStyle(Workspace& model, const std::function<void(CelebrationStyle&)>& change) {
  editDraft(model, [&](Scene& draft) {
    CelebrationStyle style = draft.visualStyle();
    change(style);
    draft.setVisualStyle(style);
  });
}

}  // namespace

// Moves a copy of the draft with the same positionText call the button makes, then compares the
// two geometries. The coordinates of the named positions therefore need not be repeated here, and
// the draft itself is not altered.
bool selectedTextPosition(const Scene& draft, const QString& name) {
  Scene moved = draft;
  moved.positionText(name);
  const OverlayGeometry at = moved.layoutGeometry();
  const OverlayGeometry now = draft.layoutGeometry();
  return std::abs(at.x() - now.x()) < kTolerance && std::abs(at.y() - now.y()) < kTolerance &&
         std::abs(at.scale() - now.scale()) < kTolerance;
}

// The name serves both as the button's caption and as the key given to positionText, so changing
// the caption alone would break the lookup.
TextPositionButton::TextPositionButton(OperatorView& view, const QString& name, QWidget* parent)
    : OperatorBlock(parent), view_(view), name_(name), button_(new QPushButton(name, this)) {
  column(this, 0)->addWidget(button_);
  button_->setProperty("position", true);
  button_->setFont(operator_look::body(11, QFont::Medium));
  button_->setMinimumHeight(25);
  // A small minimum lets three buttons in a row shrink with a narrow panel instead of forcing it
  // to their captions' width.
  button_->setMinimumWidth(10);
  button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The check mark follows the name.
  button_->setLayoutDirection(Qt::RightToLeft);
  button_->setAccessibleName(QStringLiteral("Text position: ") + name);
  connect(button_, &QPushButton::clicked, this,
          [this] { editDraft(view_.model(), [this](Scene& draft) { draft.positionText(name_); }); });
}

void TextPositionButton::refreshValue() {
  const bool selected = selectedTextPosition(view_.model().draft(), name_);
  // Skips the icon and restyling work when nothing changed. The description is empty until the
  // first run, so that run goes through even when the result equals the initial false.
  if (selected == selected_ && !button_->accessibleDescription().isEmpty()) return;
  selected_ = selected;
  button_->setProperty("selected", selected);
  button_->setIcon(selected
                       ? QIcon(operator_symbols::symbol(QStringLiteral("checkmark"), operator_look::amber(),
                                                        12, button_->devicePixelRatioF()))
                       : QIcon());
  button_->setIconSize(QSize(10, 10));
  button_->setAccessibleDescription(selected ? QStringLiteral("Selected") : QStringLiteral("Not selected"));
  // Qt does not reapply style sheet rules by itself when a dynamic property changes; removing and
  // reapplying the style makes the new "selected" value count.
  button_->style()->unpolish(button_);
  button_->style()->polish(button_);
}

// Adds the parts from top to bottom, so the order of the addWidget and addLayout calls is the
// order on screen. The control functions keep a reference to the workspace, which therefore has to
// outlive the panel.
TextPanel::TextPanel(OperatorView& view, QWidget* parent)
    : QWidget(parent),
      view_(view),
      preview_(new PictureFrame(kPreviewRadius, std::nullopt, kPreviewMaxHeight)) {
  Workspace& model = view.model();
  QVBoxLayout* outer = column(this, 16);

  // The private preview of the draft and its caption.
  preview_->setPicture(CelebrationPreview{}.makeView());
  outer->addWidget(preview_);
  connect(&view, &OperatorView::refreshed, this, &TextPanel::refreshPreview);
  // The first drawing is queued like the later ones. If the panel is still hidden when its turn
  // comes, it is marked stale and showEvent draws it.
  refreshPreview();
  QLabel* privateCaption = makePlainLabel(QStringLiteral("PRIVATE PREVIEW · APPLY WHEN READY"), this);
  privateCaption->setFont(operator_look::caption2(QFont::Medium));
  QPalette accent = privateCaption->palette();
  accent.setColor(QPalette::WindowText, view.amber());
  privateCaption->setPalette(accent);
  outer->addWidget(privateCaption);

  auto* typography = new QWidget(this);
  QVBoxLayout* rows = column(typography, 12);
  outer->addWidget(typography);

  rows->addWidget(view.field(QStringLiteral("MESSAGE / BIRTHDAY NAME"), view.draftText(&Scene::name)));

  headingGroup_ =
      new DisclosureGroup(QStringLiteral("Heading and supporting line"), operator_look::caption(), false);
  headingGroup_->contentLayout()->setSpacing(10);
  headingGroup_->contentLayout()->setContentsMargins(0, 8, 0, 0);
  headingGroup_->contentLayout()->addWidget(
      view.field(QStringLiteral("HEADING"), view.draftText(&Scene::headline)));
  headingGroup_->contentLayout()->addWidget(
      view.field(QStringLiteral("SUPPORTING LINE"), view.draftText(&Scene::subtitle)));
  rows->addWidget(headingGroup_);

  QLabel* positionTitle = makePlainLabel(QStringLiteral("TEXT POSITION"), this);
  positionTitle->setFont(operator_look::caption(QFont::Bold));
  rows->addWidget(positionTitle);
  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(5);
  grid->setHorizontalSpacing(6);
  const QStringList& presets = OverlayGeometry::presets();
  // Fills the grid row by row in the order of the presets: index 5 lands in row 1, column 2.
  // Reordering the presets would move the buttons.
  for (int i = 0; i < presets.size(); ++i)
    grid->addWidget(view.bind(new TextPositionButton(view, presets[i])), i / 3, i % 3);
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
  rows->addLayout(grid);

  // The picker deals in table positions and the draft in stored text, so the getter looks the text
  // up and the setter translates back. Choosing index 1 stores "Marquee"; text missing from the
  // table reads as −1.
  rows->addWidget(
      view.picker(QStringLiteral("Animation"), labels(kMotions),
                  {.get = [&model] { return indexOf(kMotions, model.draft().visualStyle().motion); },
                   .set =
                       [&model](const int& index) {
                         editStyle(model, [index](CelebrationStyle& style) {
                           style.motion = QString::fromUtf8(kMotions[index].stored);
                         });
                       }}));
  rows->addWidget(view.slider(QStringLiteral("Text size"), view.draftNumber(&Scene::textScale), 0.45, 1.6));

  auto* fontRow = new QHBoxLayout;
  fontRow->setSpacing(12);
  // The picker's stretch of 1 gives it the row's spare width, while the colour well beside it has
  // 0.
  fontRow->addWidget(view.picker(QStringLiteral("Font"), labels(kFonts),
                                 {.get = [&model] { return indexOf(kFonts, model.draft().font); },
                                  .set =
                                      [&model](const int& index) {
                                        editDraft(model, [index](Scene& draft) {
                                          draft.font = QString::fromUtf8(kFonts[index].stored);
                                        });
                                      }}),
                     1, Qt::AlignVCenter);
  fontRow->addWidget(
      view.colorWell(QStringLiteral("Colour"), colorBinding(view.draftText(&Scene::textColor))), 0,
      Qt::AlignVCenter);
  rows->addLayout(fontRow);

  // The text and the shown rule both ask for the same notice. The empty string stands in when
  // there is none, which is also when the rule hides the caption.
  CaptionBlock* overflow = view.caption(
      [&model] { return CelebrationTypography::overflowNotice(model.draft()).value_or(QString()); },
      operator_look::caption(), operator_look::orange());
  overflow->setShownRule(
      [&model] { return CelebrationTypography::overflowNotice(model.draft()).has_value(); });
  // Applies the rule just set, so the caption starts out shown or hidden as the draft requires.
  overflow->refresh();
  rows->addWidget(overflow);
  rows->addWidget(view.caption(
      [] {
        return QStringLiteral(
            "Position and style changes stay in this preview. Apply to screen updates your current design. "
            "Hide "
            "text leaves the video playing.");
      },
      operator_look::caption(), operator_look::secondary()));

  fineGroup_ =
      new DisclosureGroup(QStringLiteral("Fine position and more styling"), operator_look::caption(), false);
  QVBoxLayout* fine = fineGroup_->contentLayout();
  fine->setSpacing(10);
  fine->setContentsMargins(0, 8, 0, 0);
  // These three sliders edit the same layout geometry that the position buttons are compared with,
  // so a fine adjustment can take the check mark off a button.
  fine->addWidget(view.slider(QStringLiteral("Move left / right"),
                              geometryBinding(model, &OverlayGeometry::textX), -1, 1));
  fine->addWidget(
      view.slider(QStringLiteral("Move down / up"), geometryBinding(model, &OverlayGeometry::textY), -1, 1));
  fine->addWidget(view.slider(QStringLiteral("Text block size"),
                              geometryBinding(model, &OverlayGeometry::textBlockScale), 0.25, 1));
  SliderBlock* speed =
      view.slider(QStringLiteral("Animation speed"),
                  {.get = [&model] { return model.draft().visualStyle().speed; },
                   .set =
                       [&model](const double& value) {
                         editStyle(model, [value](CelebrationStyle& style) { style.speed = value; });
                       }},
                  0.25, 3);
  // Speed has no effect to show on still text, so the slider is hidden for the stored motion
  // "Still". Hiding it leaves the draft's speed as it was.
  speed->setShownRule([&model] { return model.draft().visualStyle().motion != QStringLiteral("Still"); });
  speed->refresh();
  fine->addWidget(speed);
  // Choosing a template restyles the draft through the workspace, font and accent included.
  const QStringList& templates = CelebrationTypography::templates();
  // Both functions capture their own copy of the template list, so an index read by one means the
  // same entry to the other. A style missing from the list reads as −1.
  fine->addWidget(view.picker(
      QStringLiteral("Design style"), templates,
      {.get = [&model, templates] { return int(templates.indexOf(model.draft().visualStyle().template_)); },
       .set = [&model, templates](const int& index) { model.applyTemplate(templates.at(index)); }}));
  fine->addWidget(
      view.colorWell(QStringLiteral("Accent colour"), colorBinding(view.draftText(&Scene::accent))));
  fine->addWidget(view.toggle(QStringLiteral("Decorative flourish"),
                              {.get = [&model] { return model.draft().visualStyle().flair; },
                               .set =
                                   [&model](const bool& on) {
                                     editStyle(model, [on](CelebrationStyle& style) { style.flair = on; });
                                   }}));
  auto* exportRow = new QHBoxLayout;
  exportRow->addWidget(view.bind(
      new ButtonBlock([] { return QStringLiteral("Export PNG…"); }, [&model] { model.exportPNG(); })));
  exportRow->addStretch(1);
  fine->addLayout(exportRow);
  rows->addWidget(fineGroup_);
}

// The cast gives null when the frame holds no picture or one of another type; drawPreview then
// does nothing.
OutputView* TextPanel::previewCanvas() const {
  return qobject_cast<OutputView*>(preview_->picture());
}

void TextPanel::refreshPreview() {
  // Drawing the preview costs far more than a keystroke: edits that arrive
  // together are drawn once, when the event loop next turns.
  if (previewPending_) return;
  previewPending_ = true;
  // Three refreshes in one turn of the event loop queue one drawing, since the later two find the
  // flag set. Passing the panel as context cancels the call if the panel is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before drawing, so a refresh that arrives during the drawing queues another instead
    // of being lost.
    previewPending_ = false;
    // A hidden panel draws its preview when it is shown again.
    previewStale_ = !isVisible();
    if (!previewStale_) drawPreview();
  });
}

// Reads the draft at the moment of drawing, so a batch of edits shows its final state. The text is
// drawn here whether or not the programme text is switched on.
void TextPanel::drawPreview() {
  if (OutputView* canvas = previewCanvas())
    CelebrationPreview{.scene = view_.model().draft(), .textVisible = true}.updateView(*canvas);
}

void TextPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Nothing was skipped while hidden, or a drawing is still queued and will find the panel
  // visible.
  if (!previewStale_) return;
  previewStale_ = false;
  drawPreview();
}

}  // namespace glowmark

namespace glowmark {

// Busy outranks the rest: with the guest loop playing the answer is still false. In the follow
// mode either of the last two values is enough; in other modes neither is looked at.
bool TextBottomBar::applyEnabled(bool busy, PerformanceMode mode, bool guestActive, bool canShow) {
  if (busy) return false;
  if (mode == PerformanceMode::follow) return guestActive || canShow;
  return true;
}

TextBottomBar::TextBottomBar(OperatorView& view, QWidget* parent) : QWidget(parent) {
  Workspace& model = view.model();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);

  // Keeps the follow engine's answer as a value that signals its changes. It is a child of the
  // bar, so the enabled rule below can hold a plain pointer to it.
  auto* canShow = new FollowProjection(
      view.source(), [](const FollowEnginePort& source) -> QVariant { return source.canShow(); }, this);
  apply_ = new ButtonBlock([] { return QStringLiteral("Apply to screen"); },
                           [&model] { model.takeOverlay(); }, ButtonBlock::Look::prominent);
  apply_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  apply_->setEnabledRule([&view, canShow] {
    return applyEnabled(view.model().busy(), view.model().mode(), view.guest().active(),
                        canShow->value().toBool());
  });
  view.bind(apply_);
  // A change in what the engine can show re-evaluates the enabled rule at once, without waiting
  // for another refresh of the view.
  connect(canShow, &FollowProjection::valueChanged, apply_, &OperatorBlock::refresh);
  row->addWidget(apply_, 1);

  // The caption names what a press will do, not the present state: it reads "Hide text" while text
  // is enabled.
  text_ = view.bind(new ButtonBlock(
      [&model] { return model.textEnabled() ? QStringLiteral("Hide text") : QStringLiteral("Show text"); },
      [&model] { model.toggleTextVisibility(); }));
  text_->setHelpRule([] { return QStringLiteral("Changes only committed text; draft edits stay private"); });
  text_->refresh();
  row->addWidget(text_);
}

}  // namespace glowmark
