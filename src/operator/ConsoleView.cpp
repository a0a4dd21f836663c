/*
 * Lays out the operator's console as a top bar, a message row, a module strip and a status line,
 * with the programme monitors between the first two unless strip mode is on. Buttons hold rules,
 * small functions that read the workspace, the guest video or the window coordinator, and their
 * actions call those same objects. State comes back by two routes: the operator view's refreshed
 * signal runs refresh(), while three projections of the follow engine update Take, Show or the
 * status line alone. The projections must exist before the rows are built and connected. Decisions
 * that need no widget are plain functions in console_rules.
 */
#include "operator/ConsoleView.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "operator/FollowProjection.h"
#include "operator/OperatorBlocks.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorSymbols.h"
#include "operator/OperatorView.h"
#include "operator/OperatorWindowCoordinator.h"
#include "operator/StatusStrip.h"
#include "operator/TunecallRequestsToolButton.h"
#include "scene/AppBrand.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace console_rules {

// A closed output wins over blackout: closed with blackout set still reads "OUTPUT CLOSED".
QString outputStateText(bool outputOpen, bool blackout) {
  if (!outputOpen) return QStringLiteral("OUTPUT CLOSED");
  return blackout ? QStringLiteral("BLACKOUT") : QStringLiteral("LIVE");
}

// Busy blocks Take in every mode. Only follow mode looks at the other two values: with no guest
// video and canShow false it is disabled, and either one being true enables it. The other modes
// ignore both.
bool takeEnabled(bool busy, PerformanceMode mode, bool guestActive, bool canShow) {
  if (busy) return false;
  if (mode == PerformanceMode::follow) return guestActive || canShow;
  return true;
}

// Gray covers two cases, a mode other than follow and a follow engine that is not connected. Once
// connected, the dot is orange until a frame is ready, then green.
Dot stateDot(PerformanceMode mode, bool connected, bool frameReady) {
  if (mode != PerformanceMode::follow || !connected) return Dot::gray;
  return frameReady ? Dot::green : Dot::orange;
}

// An output error replaces everything else, the notice included. Otherwise the line is the notice,
// then the mode's own status, joined by " · ". In follow mode with the audience held, a notice N
// and a status S give "N · held text · S". A notice already contained in the status is not added
// twice, and an empty status leaves the notice alone with no separator after it.
QString statusText(const std::optional<QString>& outputError, PerformanceMode mode,
                   const QString& followStatus, const QString& workspaceStatus,
                   const std::optional<QString>& notice, bool audienceHeld) {
  if (outputError) return *outputError;
  QString shown = workspaceStatus;
  if (mode == PerformanceMode::follow)
    shown = audienceHeld ? FollowEnginePort::audienceHeldText() + QStringLiteral(" · ") + followStatus
                         : followStatus;
  if (!notice || shown.contains(*notice)) return shown;
  return shown.isEmpty() ? *notice : *notice + QStringLiteral(" · ") + shown;
}

// Besides the held flag, this searches the follow status for the exact, case-sensitive words
// "VIDEO HELD". Rewording that status where it is produced would silently drop the warning colour
// here.
bool statusWarns(PerformanceMode mode, const QString& followStatus, bool audienceHeld) {
  return mode == PerformanceMode::follow &&
         (audienceHeld || followStatus.contains(QStringLiteral("VIDEO HELD")));
}

}  // namespace console_rules

namespace {

using Tint = ButtonBlock::Tint;

constexpr QSize kWordmarkFrame{122, 28};
constexpr int kConsoleFont = 11;
constexpr int kSymbolSize = 16;
constexpr int kStatusHeight = 26;

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// dot. Gray leaves the switch and shares the final return.
QColor dotColor(console_rules::Dot dot) {
  switch (dot) {
    case console_rules::Dot::green:
      return operator_look::green();
    case console_rules::Dot::orange:
      return operator_look::orange();
    case console_rules::Dot::gray:
      break;
  }
  return operator_look::gray();
}

// Works on a copy of the widget's present palette, so that its other colour roles are kept.
void setForeground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

QWidget* makeBrandMark(QWidget* parent) {
  if (const std::optional<QImage>& wordmark = AppBrand::wordmark()) {
    QLabel* label = makePlainLabel(QString(), parent);
    const qreal ratio = parent->devicePixelRatioF();
    // Scales to physical pixels and then tags the image with the ratio. At a ratio of 2 the image
    // is fitted into 244 × 56 pixels and drawn within 122 × 28 points, which keeps it sharp.
    // Without the tag it would be drawn at twice the size and cut off by the fixed frame.
    QImage fitted = wordmark->scaled(kWordmarkFrame * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    label->setPixmap(QPixmap::fromImage(fitted));
    label->setFixedSize(kWordmarkFrame);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A label that holds only a picture has no text for a screen reader, so the name is given
    // here.
    label->setAccessibleName(QStringLiteral("Glowmark"));
    return label;
  }
  // Without the wordmark: the symbol in the accent, then the word.
  auto* mark = new QWidget(parent);
  auto* row = new QHBoxLayout(mark);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  QLabel* symbol = makePlainLabel(QString(), mark);
  symbol->setObjectName(QStringLiteral("brandSymbol"));
  symbol->setPixmap(operator_symbols::symbol(QStringLiteral("rectangle.on.rectangle"), operator_look::amber(),
                                             kSymbolSize, parent->devicePixelRatioF()));
  QLabel* word = makePlainLabel(QStringLiteral("Glowmark"), mark);
  word->setFont(operator_look::heading(13));
  row->addWidget(symbol);
  row->addWidget(word);
  mark->setAccessibleName(QStringLiteral("Glowmark"));
  return mark;
}

// A button of the console's small controls.
ButtonBlock* smallButton(OperatorView& view, std::function<QString()> label, std::function<void()> action,
                         ButtonBlock::Look look = ButtonBlock::Look::standard,
                         QFont::Weight weight = QFont::Normal) {
  auto* block = new ButtonBlock(std::move(label), std::move(action), look);
  block->button()->setProperty("small", true);
  // The prominent look is always demi-bold; the `weight` argument counts only for the other looks.
  block->button()->setFont(
      operator_look::body(kConsoleFont, look == ButtonBlock::Look::prominent ? QFont::DemiBold : weight));
  return view.bind(block);
}

// Name and symbol are functions rather than fixed strings, so that a button such as the pin can
// change its picture with the state it stands for.
ButtonBlock* symbolButton(OperatorView& view, std::function<QString()> name, std::function<QString()> symbol,
                          std::function<void()> action) {
  auto* block = new ButtonBlock(std::move(name), std::move(action));
  block->setSymbolRule(std::move(symbol), kSymbolSize);
  block->button()->setFixedSize(24, 22);
  block->button()->setCursor(Qt::PointingHandCursor);
  return view.bind(block);
}

// The 5 × 5 point state dot of the status line.
class StateDot : public QWidget {
 public:
  explicit StateDot(QWidget* parent) : QWidget(parent) { setFixedSize(5, 5); }
  void setColor(const QColor& color) {
    // The status line sets the colour at every refresh; an unchanged one must not cost a repaint.
    if (color_ == color) return;
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
  }

 private:
  QColor color_ = operator_look::gray();
};

}  // namespace

ConsoleView::ConsoleView(OperatorView& view, MonitorSources sources, QWidget* parent)
    : QWidget(parent), view_(view), sources_(std::move(sources)), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(10, 10, 10, 10);
  layout_->setSpacing(8);
  setFont(operator_look::body(kConsoleFont));

  // Made before the rows because the enabled rules of Take and Show read canShow_ and canOpen_,
  // and those rules already run while the message row is being built.
  canShow_ = new FollowProjection(
      view.source(), [](const FollowEnginePort& source) -> QVariant { return source.canShow(); }, this);
  canOpen_ = new FollowProjection(
      view.source(), [](const FollowEnginePort& source) -> QVariant { return source.canOpenProgramme(); },
      this);
  health_ = new FollowProjection(
      view.source(),
      [](const FollowEnginePort& source) -> QVariant {
        // The order is a contract with refreshStatus(), which reads these by position: 0
        // connected, 1 frame ready, 2 status text, 3 audience held. Change both places together.
        return QVariantList{source.connected(), source.frameReady(), source.status(), source.audienceHeld()};
      },
      this);

  layout_->addLayout(buildTopBar());
  layout_->addLayout(buildMessageRow());
  layout_->addLayout(buildModuleStrip());
  layout_->addLayout(buildStatusLine());
  layout_->addStretch(1);

  // Connected only now because take_ and show_ are created by buildMessageRow(). Each projection
  // refreshes just what depends on it, without a pass over the whole console.
  connect(canShow_, &FollowProjection::valueChanged, take_, &OperatorBlock::refresh);
  connect(canOpen_, &FollowProjection::valueChanged, show_, &OperatorBlock::refresh);
  connect(health_, &FollowProjection::valueChanged, this, &ConsoleView::refreshStatus);
  connect(&view, &OperatorView::refreshed, this, &ConsoleView::refresh);
  // The first pass fills the texts and, outside strip mode, creates the monitors, so the console
  // is complete before any signal arrives.
  refresh();
}

QLayout* ConsoleView::buildTopBar() {
  // The rules below capture these local references by reference. That binds them to the view,
  // workspace and coordinator themselves and not to this function's locals, so they stay valid
  // after it returns, for as long as those objects live.
  OperatorView& view = view_;
  Workspace& model = view.model();
  OperatorWindowCoordinator& windows = view.windows();
  auto* row = new QHBoxLayout;
  row->setSpacing(9);

  brand_ = makeBrandMark(this);
  row->addWidget(brand_, 0, Qt::AlignVCenter);

  QStringList modes;
  for (PerformanceMode mode : performance_mode::allCases) modes.append(performance_mode::rawValue(mode));
  // Reading uses the mode's numeric value as the picker's index, while writing looks the index up
  // in allCases. The two agree only while allCases lists the modes in numeric order from zero.
  mode_ =
      view.picker(QStringLiteral("Performance mode"), modes,
                  {.get = [&model] { return int(model.mode()); },
                   .set = [&model](const int& index) { model.setMode(performance_mode::allCases[index]); }});
  mode_->label()->setHidden(true);
  mode_->combo()->setFont(operator_look::body(kConsoleFont));
  mode_->setFixedWidth(155);
  row->addWidget(mode_, 0, Qt::AlignVCenter);

  guestVideo_ = smallButton(
      view, [] { return QStringLiteral("Guest video"); },
      [&windows] { windows.toggle(OperatorModule::video); });
  guestVideo_->setHelpRule(
      [] { return QStringLiteral("Load and loop a customer’s video independently of Serato"); });
  // smallButton() has bound the block before its later rules are set; this refresh applies them.
  // The same step closes the other buttons that are given rules.
  guestVideo_->refresh();
  row->addWidget(guestVideo_, 0, Qt::AlignVCenter);

  eject_ = smallButton(
      view, [] { return QStringLiteral("Eject"); }, [&model] { model.ejectGuestVideo(); });
  // The button is there only while a guest video is active, so there is nothing to press when
  // nothing can be ejected.
  eject_->setShownRule([&view] { return view.guest().active(); });
  eject_->setTintRule([] { return Tint::accent; });
  eject_->setHelpRule(
      [] { return QStringLiteral("Remove the guest video and return to the current DJ programme"); });
  eject_->refresh();
  row->addWidget(eject_, 0, Qt::AlignVCenter);
  row->addStretch(1);

  guide_ = symbolButton(
      view, [] { return QStringLiteral("How-to guide"); },
      [] { return QStringLiteral("questionmark.circle"); }, [&windows] { windows.showGuide(); });
  guide_->setHelpRule([] { return QStringLiteral("How-to guide and button reference"); });
  guide_->refresh();
  row->addWidget(guide_, 0, Qt::AlignVCenter);

  outputState_ = makePlainLabel(QString(), this);
  outputState_->setFont(operator_look::body(9, QFont::Bold));
  row->addWidget(outputState_, 0, Qt::AlignVCenter);

  // The symbol shows what a click will do: expand while in strip mode, compress otherwise. The pin
  // beside it works the other way round and shows the present state, filled when pinned.
  strip_ = symbolButton(
      view, [] { return QStringLiteral("Toggle strip mode"); },
      [&windows] {
        return windows.mini() ? QStringLiteral("rectangle.expand.vertical")
                              : QStringLiteral("rectangle.compress.vertical");
      },
      [&windows] { windows.toggleMini(); });
  strip_->setHelpRule([&windows] {
    return windows.mini() ? QStringLiteral("Show deck previews")
                          : QStringLiteral("Strip mode · hide previews");
  });
  strip_->refresh();
  row->addWidget(strip_, 0, Qt::AlignVCenter);

  pin_ = symbolButton(
      view, [] { return QStringLiteral("Pin operator windows"); },
      [&windows] { return windows.pinned() ? QStringLiteral("pin.fill") : QStringLiteral("pin"); },
      [&windows] { windows.togglePin(); });
  pin_->setTintRule([&windows] { return windows.pinned() ? Tint::accent : Tint::gray; });
  pin_->setHelpRule([] { return QStringLiteral("Float operator windows above other desktop windows"); });
  pin_->refresh();
  row->addWidget(pin_, 0, Qt::AlignVCenter);
  return row;
}

QLayout* ConsoleView::buildMessageRow() {
  OperatorView& view = view_;
  Workspace& model = view.model();
  auto* row = new QHBoxLayout;
  row->setSpacing(7);

  message_ = new QLineEdit(this);
  message_->setProperty("small", true);
  message_->setFont(operator_look::body(kConsoleFont));
  message_->setPlaceholderText(QStringLiteral("Type a message…"));
  message_->setToolTip(QStringLiteral("Private main message · Take commits it"));
  message_->setAccessibleName(QStringLiteral("Message"));
  // Every keystroke goes through the draft's setter; Return does nothing further.
  connect(message_, &QLineEdit::textEdited, this, [&model](const QString& typed) {
    // The whole draft is copied, changed in one field and handed back, so its other fields
    // survive. textEdited is not emitted by the setText() in refresh(), so filling the field from
    // the model does not come back here.
    Scene draft = model.draft();
    draft.name = typed;
    model.setDraft(draft);
  });
  row->addWidget(message_, 1);

  take_ = smallButton(
      view, [] { return QStringLiteral("Take"); }, [&model] { model.takeOverlay(); },
      ButtonBlock::Look::prominent);
  take_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  // Reads canShow from the projection's value, whose change signal refreshes this button. The
  // mode, the busy flag and the guest video are read afresh at each evaluation.
  take_->setEnabledRule([&view, this] {
    return console_rules::takeEnabled(view.model().busy(), view.model().mode(), view.guest().active(),
                                      canShow_->value().toBool());
  });
  take_->refresh();
  row->addWidget(take_);

  show_ = smallButton(
      view, [] { return QStringLiteral("Show"); }, [&model] { model.show(); });
  show_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
  show_->setHelpRule([] {
    return QStringLiteral(
        "Open the clean programme window even while video prepares. It stays black until authorized video is "
        "ready. Ctrl+8 brings it back.");
  });
  // The projection supplies only the engine's answer; the workspace makes the decision from it.
  show_->setEnabledRule([&model, this] { return model.programmeWindowEnabled(canOpen_->value().toBool()); });
  show_->refresh();
  row->addWidget(show_);

  // The label names the action, not the state: "Windowed" appears while the programme fills the
  // screen. The button is enabled only while an output is open.
  fullScreen_ = smallButton(
      view,
      [&model] {
        return model.programmeFullScreen() ? QStringLiteral("Windowed") : QStringLiteral("Full screen");
      },
      [&model] { model.toggleProgrammeFullScreen(); });
  fullScreen_->setHelpRule([] {
    return QStringLiteral("Fill the display occupied by the programme window, keeping playback running");
  });
  fullScreen_->setEnabledRule([&model] { return model.outputOpen(); });
  fullScreen_->refresh();
  row->addWidget(fullScreen_);

  // Here the label gives the present state, and the help text says what a click will do. The state
  // rule repeats it as "On" or "Off", so that it does not rest on the tint alone.
  text_ = smallButton(
      view, [&model] { return model.textEnabled() ? QStringLiteral("Text on") : QStringLiteral("Text off"); },
      [&model] { model.toggleTextVisibility(); });
  text_->setTintRule([&model] { return model.textEnabled() ? Tint::accent : Tint::gray; });
  text_->setStateRule(
      [&model] { return model.textEnabled() ? QStringLiteral("On") : QStringLiteral("Off"); });
  text_->setHelpRule([&model] {
    return model.textEnabled() ? QStringLiteral("Hide programme text; video, images and logo keep playing")
                               : QStringLiteral("Reveal the committed text without taking private edits");
  });
  text_->refresh();
  row->addWidget(text_);

  blackout_ = smallButton(
      view, [] { return QStringLiteral("Blackout"); }, [&model] { model.clear(); });
  // Either route to an audience is enough: with the output closed but Syphon running, Blackout can
  // still be pressed.
  blackout_->setEnabledRule([&model] { return model.outputOpen() || model.syphonRunning(); });
  blackout_->refresh();
  row->addWidget(blackout_);

  // Close has no enabled rule, unlike Show or Blackout, so returnToDJ() may be called when no
  // output is open.
  close_ = smallButton(
      view, [] { return QStringLiteral("Close"); }, [&model] { model.returnToDJ(); });
  close_->setShortcut(QKeySequence(Qt::Key_Escape));
  close_->setHelpRule([] { return QStringLiteral("Close audience output"); });
  close_->refresh();
  row->addWidget(close_);
  return row;
}

QLayout* ConsoleView::buildModuleStrip() {
  OperatorView& view = view_;
  Workspace& model = view.model();
  OperatorWindowCoordinator& windows = view.windows();
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  for (OperatorModule module : toolstripOperatorModules) {
    // Requests has a widget type of its own, fed by the workspace's requests. It shares the
    // strip's width like the others but is not entered in modules_, so a lookup there finds no
    // button for it.
    if (module == OperatorModule::requests) {
      requests_ = new TunecallRequestsToolButton(
          model.requests(), [&windows] { windows.toggle(OperatorModule::requests); }, this);
      row->addWidget(requests_, 1);
      continue;
    }
    ButtonBlock* button = smallButton(
        view, [module] { return rawValue(module); }, [&windows, module] { windows.toggle(module); },
        ButtonBlock::Look::standard, QFont::Medium);
    const bool camera = module == OperatorModule::camera;
    // `module` and `camera` are captured by value because they end with each turn of the loop. For
    // the camera, being on the programme comes first: green even when its window is also open,
    // where other modules would show the accent.
    button->setTintRule([&windows, &model, module, camera] {
      if (camera && model.cameraOnProgramme()) return Tint::green;
      return windows.visibleModules().contains(module) ? Tint::accent : Tint::gray;
    });
    button->setHelpRule([&model, module, camera] {
      if (camera && model.cameraOnProgramme())
        return QStringLiteral("Camera is on the programme · open controls to Hide or Stop");
      return QStringLiteral("Open ") + rawValue(module) + QStringLiteral(" module");
    });
    // The strip shares its width out equally, whatever the labels' lengths, but
    // never narrower than a label needs: the window's minimum follows from that.
    button->button()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Must come before the next line: the minimum width is taken from the button's size hint,
    // which depends on the label that the refresh puts in place.
    button->refresh();
    button->setMinimumWidth(button->button()->sizeHint().width());
    modules_.insert(module, button);
    row->addWidget(button, 1);
  }
  return row;
}

QLayout* ConsoleView::buildStatusLine() {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->setContentsMargins(0, 0, 0, 0);

  dotWidget_ = new StateDot(this);
  // The dot sits on the middle of the first line of text.
  auto* dotColumn = new QVBoxLayout;
  // With 4 above it, the 5-point dot spans 4 to 9 and is centred at 6.5. The stretch below keeps
  // it there instead of letting it drift to the middle of the row.
  dotColumn->setContentsMargins(0, 4, 0, 0);
  dotColumn->addWidget(dotWidget_);
  dotColumn->addStretch(1);
  row->addLayout(dotColumn);

  status_ = new LineLimitedText(this);
  status_->setFont(operator_look::body(10));
  // The height stays the same whether refresh() allows one line or two, so a longer status does
  // not move the rows or resize the window.
  status_->setFixedHeight(kStatusHeight);
  // A click on the line is the operator's sign that its notice has been read.
  status_->installEventFilter(this);
  row->addWidget(status_, 1);
  row->addStretch(0);

  spinner_ = new BusySpinner(10, this);
  spinner_->setHidden(true);
  row->addWidget(spinner_, 0, Qt::AlignTop);

  QLabel* reminder = makePlainLabel(QStringLiteral("DRAFT → TAKE"), this);
  reminder->setFont(operator_look::body(8, QFont::DemiBold));
  setForeground(reminder, operator_look::secondary());
  row->addWidget(reminder, 0, Qt::AlignTop);
  return row;
}

// The floor is a lower bound, not a size. updateGeometry() makes the surrounding layout ask
// minimumSizeHint() again; without it a new floor would go unnoticed until something else caused a
// new layout.
void ConsoleView::setMinimumFloor(QSize floor) {
  if (floor_ == floor) return;
  floor_ = floor;
  updateGeometry();
}

// Takes the larger value in each direction separately: a layout needing 600 × 200 with a floor of
// 500 × 300 gives 600 × 300.
QSize ConsoleView::minimumSizeHint() const {
  return QWidget::minimumSizeHint().expandedTo(floor_);
}

// Brings everything that is not a self-refreshing block in line with the model. It runs at every
// refresh of the operator view, so each step must be harmless when nothing has changed.
void ConsoleView::refresh() {
  const Workspace& model = view_.model();
  const bool strip = view_.windows().mini();
  // Both branches rely on monitors_ reading as null once the monitors are deleted. That keeps a
  // second refresh in strip mode from deleting them again and lets leaving strip mode build new
  // ones.
  if (strip && monitors_) {
    // In strip mode no monitor and no canvas exists at all.
    delete monitors_;
  } else if (!strip && !monitors_) {
    monitors_ = new ProgrammeMonitors(view_, sources_, this);
    // Index 1 is directly below the top bar at index 0; the message row and everything after it
    // move down by one. Adding or removing a row above would mean changing this number.
    layout_->insertWidget(1, monitors_);
  }

  const QString state = console_rules::outputStateText(model.outputOpen(), model.blackout());
  if (outputState_->text() != state) outputState_->setText(state);
  setForeground(outputState_, model.outputOpen() ? operator_look::amber() : operator_look::secondary());

  // While the operator types, the draft already holds the same text, so the field and its caret
  // are left alone. Only a draft changed from elsewhere replaces what is shown.
  if (message_->text() != model.draft().name) message_->setText(model.draft().name);
  spinner_->setHidden(!model.busy());
  status_->setLineLimit(strip ? 1 : 2);
  refreshStatus();
}

bool ConsoleView::eventFilter(QObject* watched, QEvent* event) {
  // Acts on the release of any mouse button. The event is then passed on to the base class and not
  // consumed, so the status text still receives its click.
  if (watched == status_ && event->type() == QEvent::MouseButtonRelease)
    view_.model().dismissRecoveredRecordingsNotice();
  return QWidget::eventFilter(watched, event);
}

// Called by refresh() and also directly when the health projection changes, so it reads all it
// needs itself and relies on no earlier step of refresh().
void ConsoleView::refreshStatus() {
  const Workspace& model = view_.model();
  const QVariantList health = health_->value().toList();
  // QList::value() gives an invalid QVariant for a missing position, which reads as false or an
  // empty string. An empty list therefore counts as not connected and gives a gray dot, where
  // indexing would be out of range.
  const bool connected = health.value(0).toBool();
  const bool frameReady = health.value(1).toBool();
  const QString followStatus = health.value(2).toString();
  const bool held = health.value(3).toBool();
  dot_ = console_rules::stateDot(model.mode(), connected, frameReady);
  // The cast is unchecked: dotWidget_ has to remain the StateDot made in buildStatusLine().
  static_cast<StateDot*>(dotWidget_)->setColor(dotColor(dot_));
  status_->setText(console_rules::statusText(model.outputError(), model.mode(), followStatus, model.status(),
                                             model.recoveredRecordingsNotice(), held));
  // The hand cursor marks the line as clickable while a notice is waiting; eventFilter() handles
  // the click that dismisses it.
  status_->setCursor(model.recoveredRecordingsNotice() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  status_->setColor(console_rules::statusWarns(model.mode(), followStatus, held)
                        ? operator_look::orange()
                        : operator_look::secondary());
}

}  // namespace glowmark
