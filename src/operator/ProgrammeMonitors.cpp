/*
 * Shows three monitors side by side, each picking its title, picture and caption from one small
 * State through the pure functions in monitor_rules. MonitorView::refresh() runs on a view refresh
 * or a new follow readout, reads the state afresh and replaces the canvas only when the kind of
 * picture changes. Scene drawing is put off to the next turn of the event loop, so several
 * refreshes cost one draw. A monitor without a deck index is the programme monitor, and only that
 * one shows the guest loop or the scene.
 */
#include "operator/ProgrammeMonitors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "operator/FollowProjection.h"
#include "operator/LineLimitedText.h"
#include "operator/OperatorBlocks.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "operator/PictureFrame.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace monitor_rules {

// The order is the priority: an active guest loop hides the mode, and follow mode hides whether
// the output is open.
QString programmeTitle(const State& state) {
  if (state.guestActive) return QStringLiteral("GUEST LOOP");
  if (state.mode == PerformanceMode::follow) return QStringLiteral("PROGRAMME");
  if (state.outputOpen) return QStringLiteral("LIVE DESIGN");
  return QStringLiteral("PRIVATE DRAFT");
}

// A guest loop changes the programme only. Outside follow mode a deck monitor has nothing to show
// and gets the placeholder.
Picture picture(const State& state, bool programme) {
  if (programme && state.guestActive) return Picture::guest;
  if (state.mode == PerformanceMode::follow) return Picture::follow;
  return programme ? Picture::scene : Picture::placeholder;
}

// Tests in the same order as picture(), so text and picture agree. With 3 loops the guest line
// ends in "loops 3".
QString caption(const State& state, bool programme, const QString& readout) {
  if (programme && state.guestActive)
    return QStringLiteral("Independent guest video · muted · loops ") + QString::number(state.guestLoops);
  if (state.mode == PerformanceMode::follow) return readout;
  if (!programme) return QStringLiteral("Serato mode only");
  if (state.outputOpen) return QStringLiteral("Committed design · video on output");
  return QStringLiteral("Private until Take / Show");
}

}  // namespace monitor_rules

namespace {

constexpr double kCornerRadius = 5;

QLabel* smallLabel(QWidget* parent, int size, QFont::Weight weight, double tracking) {
  QLabel* label = makePlainLabel(QString(), parent);
  QFont font = operator_look::body(size, weight);
  if (tracking > 0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, operator_look::secondary());
  label->setPalette(palette);
  return label;
}

}  // namespace

MonitorView::MonitorView(OperatorView& view, QString title, SeratoPreviewFeed feed, std::optional<int> deck,
                         MonitorSources sources, QWidget* parent)
    : QWidget(parent),
      view_(view),
      fixedTitle_(std::move(title)),
      feed_(feed),
      deck_(deck),
      sources_(std::move(sources)),
      title_(smallLabel(this, 9, QFont::DemiBold, 1)),
      frame_(new PictureFrame(kCornerRadius, QColor(255, 255, 255, 26), std::nullopt, this)),
      caption_(new LineLimitedText(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(title_);
  layout->addWidget(frame_);
  layout->addWidget(caption_);
  // One line; where it is too narrow the middle goes, so a loop count or a
  // deck's figures at the end stay in view, and the help text has it all.
  caption_->setFont(operator_look::body(9));
  caption_->setColor(operator_look::secondary());
  caption_->setLineLimit(1);
  caption_->setElideMode(Qt::ElideMiddle);
  caption_->setFixedHeight(12);
  // The ignored width keeps a long caption from widening the monitor; it is elided instead.
  caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

  // Has to exist before the refresh() at the end of the constructor, which reads its value for the
  // caption. The deck index is captured by value because the function outlives the constructor.
  readout_ = new FollowProjection(
      view.source(),
      [deck](const FollowEnginePort& source) -> QVariant {
        // The programme moves here while the room still sees the frame from before the loss.
        if (!deck) return source.audienceHeld() ? FollowEnginePort::audienceHeldText() : source.mixReadout();
        // The engine may report fewer lines than there are decks: with one line, deck index 1 gets
        // an empty text.
        const QStringList lines = source.deckReadouts();
        return *deck < lines.size() ? lines[*deck] : QString();
      },
      this);
  connect(readout_, &FollowProjection::valueChanged, this, &MonitorView::refresh);
  connect(&view, &OperatorView::refreshed, this, &MonitorView::refresh);
  refresh();
}

monitor_rules::State MonitorView::state() const {
  const Workspace& model = view_.model();
  return {.mode = model.mode(),
          .outputOpen = model.outputOpen(),
          .guestActive = view_.guest().active(),
          .guestLoops = view_.guest().loops()};
}

QString MonitorView::readout() const {
  return readout_->value().toString();
}

// Asks the kind first, so a canvas of another kind is not handed out as the scene's.
OutputView* MonitorView::sceneCanvas() const {
  return kind_ == monitor_rules::Picture::scene ? qobject_cast<OutputView*>(frame_->picture()) : nullptr;
}

void MonitorView::refresh() {
  using monitor_rules::Picture;
  const monitor_rules::State now = state();
  const bool programme = !deck_;
  const QString title = programme ? monitor_rules::programmeTitle(now) : fixedTitle_;
  if (title_->text() != title) title_->setText(title);

  // A change of picture kind replaces the canvas; the same kind keeps it.
  kind_ = monitor_rules::picture(now, programme);
  // A kind without a source becomes the placeholder before the comparison with shown_, so repeated
  // refreshes keep the same placeholder widget.
  if ((kind_ == Picture::guest && !sources_.guestPreview) ||
      (kind_ == Picture::follow && !sources_.followPreview))
    kind_ = Picture::placeholder;
  // shown_ starts empty, so the first refresh puts in a picture whatever the kind.
  if (shown_ != kind_) {
    shown_ = kind_;
    preview_.reset();
    switch (kind_) {
      case Picture::scene:
        frame_->setPicture(CelebrationPreview{}.makeView());
        break;
      case Picture::guest:
        frame_->setPicture(sources_.guestPreview(nullptr));
        break;
      case Picture::follow:
        // The factory may be set and still return null, which is known only after calling it.
        if (QWidget* preview = sources_.followPreview(feed_, nullptr)) {
          frame_->setPicture(preview);
          break;
        }
        // An engine without monitor canvases: the placeholder stands in from now on.
        sources_.followPreview = nullptr;
        // Both fields must change together. The next refresh finds the source empty, arrives at
        // the placeholder again and sees it already shown. Only this monitor's copy of the sources
        // was cleared; the other monitors find out for themselves.
        kind_ = Picture::placeholder;
        shown_ = kind_;
        frame_->setPicture(new PlaceholderPicture);
        break;
      case Picture::placeholder:
        frame_->setPicture(new PlaceholderPicture);
        break;
    }
  }

  if (kind_ == Picture::scene) {
    const Workspace& model = view_.model();
    // With the output open the preview shows the live scene, or the draft if there is none, and
    // follows the text switch. With it closed it shows the draft, with text on.
    preview_ = CelebrationPreview{
        .scene = now.outputOpen ? model.live().value_or(model.draft()) : model.draft(),
        .textVisible = now.outputOpen ? model.textEnabled() : true,
        .configureView = sources_.configureProgramme,
    };
    // Changes that arrive together are drawn once, when the event loop next turns.
    if (!drawPending_) {
      // The flag lets one timer serve any number of refreshes: three in one turn store preview_
      // three times and draw the last one.
      drawPending_ = true;
      QTimer::singleShot(0, this, [this] {
        drawPending_ = false;
        // The canvas is looked up when the timer fires, because a refresh in between may have
        // replaced or removed it. Having `this` as context drops the call if the monitor is
        // destroyed first.
        if (OutputView* canvas = sceneCanvas(); canvas && preview_) preview_->updateView(*canvas);
      });
    }
  }

  // Taken from the state rather than from kind_, so in follow mode the readout still appears under
  // a placeholder.
  const QString caption = monitor_rules::caption(now, programme, readout());
  caption_->setText(caption);
}

ProgrammeMonitors::ProgrammeMonitors(OperatorView& view, MonitorSources sources, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // Each monitor gets its own copy of the sources. The equal stretch below gives the three the
  // same share of the width.
  deck1_ = new MonitorView(view, QStringLiteral("DECK 1"), SeratoPreviewFeed::deck1, 0, sources, this);
  // The title is empty because the programme monitor works out its own on each refresh.
  programme_ = new MonitorView(view, QString(), SeratoPreviewFeed::programme, std::nullopt, sources, this);
  deck2_ = new MonitorView(view, QStringLiteral("DECK 2"), SeratoPreviewFeed::deck2, 1, sources, this);
  for (MonitorView* monitor : {deck1_, programme_, deck2_}) row->addWidget(monitor, 1, Qt::AlignTop);
}

}  // namespace glowmark
