/*
 * Lays out the controls for choosing, playing and ejecting a guest video, with a private preview
 * above them. The buttons call the workspace, while texts and rules read the guest port afresh, so
 * the panel keeps no copy of the playback state. The preview is a single output view, made in the
 * constructor, updated on the operator view's refreshed signal and dismantled in the destructor.
 */
#include "operator/GuestVideoPanel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "operator/OperatorWindowCoordinator.h"
#include "operator/PanelParts.h"
#include "operator/PictureFrame.h"
#include "operator/StatusStrip.h"
#include "output/GuestVideoPreview.h"
#include "scene/AppBrand.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

// The panel's preview: the loop's own pictures, nothing over them; an empty
// black picture while nothing is chosen.
GuestVideoPreview panelPreview(GuestVideoPort& guest) {
  // Builds the same description for making the view and for updating it, so the two cannot drift
  // apart. The callback holds the guest port by reference, so the port must outlive its use. The
  // picture is black only when the guest is neither ready nor active; either one alone lifts the
  // blackout.
  return GuestVideoPreview{
      .source = guest.feed(),
      .scene = std::nullopt,
      .textVisible = true,
      .logo = {},
      .configureView = [&guest](OutputView& view) { view.setBlackout(!guest.ready() && !guest.active()); }};
}

}  // namespace

GuestVideoPanel::GuestVideoPanel(OperatorView& view, QWidget* parent) : QWidget(parent), view_(view) {
  Workspace& model = view.model();
  GuestVideoPort& guest = view.guest();
  OperatorWindowCoordinator& windows = view.windows();
  QVBoxLayout* rows = panel_parts::column(this, 12);
  const QFont caption = operator_look::caption();
  const QColor secondary = operator_look::secondary();

  rows->addWidget(view.eyebrow(QStringLiteral("CUSTOMER VIDEO · INDEPENDENT LOOP")));

  // At most two lines of the brand heading; a long name without spaces breaks
  // where it must and ends elided, with the whole name as its help text.
  name_ = view.bind(new panel_parts::LimitedCaptionBlock([&guest] { return guest.name(); }, 2,
                                                         operator_look::heading(16), AppBrand::ivory));
  rows->addWidget(name_);

  frame_ = new PictureFrame(8, std::nullopt, std::nullopt, this);
  canvas_ = panelPreview(guest).makeView();
  frame_->setPicture(canvas_);
  // Applies the guest's present state now instead of at the first refreshed signal.
  refreshPreview();
  rows->addWidget(frame_);

  choose_ =
      panel_parts::button(view, QStringLiteral("Choose video…"), [&model] { model.chooseGuestVideo(); });
  // A new choice is barred while a loop plays or a video is being prepared.
  choose_->setEnabledRule([&guest] { return !guest.active() && !guest.preparing(); });
  choose_->refresh();
  play_ = panel_parts::button(
      view, [] { return QStringLiteral("Play loop"); }, [&model] { model.playGuestVideo(true); },
      ButtonBlock::Look::prominent);
  // Readiness is not enough: a loop already playing or the karaoke mode also disables the button.
  play_->setEnabledRule([&guest, &model] {
    return guest.ready() && !guest.active() && model.mode() != PerformanceMode::karaoke;
  });
  play_->refresh();
  eject_ = panel_parts::button(view, QStringLiteral("Eject"), [&model] { model.ejectGuestVideo(); });
  // Preparation counts as well. With preparing true and ready and active false, Choose and Play
  // are disabled and Eject is the one action left.
  eject_->setEnabledRule([&guest] { return guest.ready() || guest.preparing(); });
  eject_->refresh();
  rows->addLayout(panel_parts::row({choose_, play_, eject_}));

  // The spinner sits inside a block because the block carries the shown rule; hiding it hides the
  // spinner and closes the gap in the column.
  progress_ = view.bind(new OperatorBlock(this));
  panel_parts::column(progress_, 0)->addWidget(new BusySpinner(14, progress_), 0, Qt::AlignLeft);
  progress_->setShownRule([&guest] { return guest.preparing(); });
  progress_->refresh();
  rows->addWidget(progress_);

  status_ = view.bind(
      new panel_parts::SelectableCaptionBlock([&guest] { return guest.status(); }, caption, AppBrand::ivory));
  rows->addWidget(status_);

  loops_ =
      view.caption([&guest] { return QStringLiteral("Completed loops: ") + QString::number(guest.loops()); },
                   caption, AppBrand::ivory);
  loops_->setShownRule([&guest] { return guest.active(); });
  loops_->refresh();
  rows->addWidget(loops_);

  rows->addWidget(panel_parts::note(
      QStringLiteral(
          "Choose previews privately. Play loop deliberately opens or replaces the programme picture and "
          "repeats until Eject. Serato keeps playing the music and following its decks underneath. Eject "
          "returns to the current mix; unavailable Serato video returns to black. Text and logos remain "
          "under "
          "their existing controls. Guest audio stays muted."),
      caption, secondary, this));
  rows->addWidget(panel_parts::note(
      QStringLiteral(
          "Your guest selection is local to this session. It never starts at launch or carries into "
          "a different workspace."),
      caption, secondary, this));

  tutorial_ = panel_parts::button(view, QStringLiteral("Read the guest-video tutorial"),
                                  [&windows] { windows.showGuide(QStringLiteral("guest-video"), true); });
  rows->addWidget(tutorial_, 0, Qt::AlignLeft);

  // The canvas is no operator block with a rule of its own, so it needs this connection to follow
  // the guest's state.
  connect(&view, &OperatorView::refreshed, this, &GuestVideoPanel::refreshPreview);
}

// This body runs before the QWidget destructor deletes the child widgets, so a canvas still in the
// panel is dismantled while it is whole.
GuestVideoPanel::~GuestVideoPanel() {
  if (canvas_) GuestVideoPreview::dismantleView(*canvas_);
}

// Updates the existing canvas instead of making another, so the frame keeps the picture widget it
// was given.
void GuestVideoPanel::refreshPreview() {
  if (canvas_) panelPreview(view_.guest()).updateView(*canvas_);
}

}  // namespace glowmark
