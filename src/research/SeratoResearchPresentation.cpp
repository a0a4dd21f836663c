/*
 * Builds a window around one canvas that the presentation owns from start to end, and takes it
 * down again through a single path. privatePrimary records the display arrangement, builds the
 * window, checks the arrangement before showing it, and then starts the deadline timer and the
 * display observer. From then on update refreshes the caption and rechecks the displays, while a
 * window close, the timer, a display change and an explicit close lead to finishClose, where
 * cleaned_ lets only the first through. An offscreen presentation has no recorded primary display
 * and no caption, so update and checkDisplays return at once.
 */
#include "research/SeratoResearchPresentation.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/display/DisplayProvider.h"
#include "research/ResearchFollowEngine.h"
#include "research/ResearchText.h"
#include "scene/RizirazavError.h"
#include "serato/SeratoSourceReader.h"

namespace glowmark {

namespace {

const QString kDesktopUnavailable =
    QStringLiteral("Primary operator desktop is unavailable for private research");

// The window title, the heading label and the caption spell out 30 seconds in their own text, so a
// change here has to be made there too.
constexpr double kDeadlineSeconds = 30;

// The id has to be a plain number: "12" gives 12. A failed toUInt answers 0, so ok is what keeps
// an unreadable id from passing as display 0.
std::optional<quint32> displayNumber(const platform::DisplayInfo& display) {
  bool ok = false;
  const quint32 number = display.id.toUInt(&ok);
  if (!ok) return std::nullopt;
  return number;
}

// A rectangle given y up from the bottom left of content `height` high, as Qt's y-down
// widget geometry.
QRect widgetGeometry(const QRectF& upward, double height) {
  // For the title in content 760 high, y 716 and height 28 give 760 - 716 - 28 = 16 pixels from
  // the top.
  return QRectF(upward.x(), height - upward.y() - upward.height(), upward.width(), upward.height()).toRect();
}

// The window's content: the canvas with the title above it and the caption below, laid out
// again whenever the content changes size.
class ResearchContentView final : public QWidget {
 public:
  ResearchContentView(OutputView* canvas, QLabel* title, QLabel* caption)
      : canvas_(canvas), title_(title), caption_(caption) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.045f, 0.045f, 0.045f));
    setPalette(palette);
    setAutoFillBackground(true);
    // Taking the three as children hands them to Qt's parent ownership. The labels then live as
    // long as this view, but the canvas is also held by the presentation and has to leave before
    // this view is destroyed.
    for (QWidget* child :
         {static_cast<QWidget*>(canvas_), static_cast<QWidget*>(title_), static_cast<QWidget*>(caption_)})
      child->setParent(this);
  }

  void layoutChildren() {
    const auto layout = SeratoResearchPresentation::contentLayout(QSizeF(size()));
    const double height = this->height();
    // The canvas is taken out when the presentation closes, and a resize may still arrive
    // afterwards. The parent test keeps this view from moving a canvas it no longer holds, and the
    // QPointer covers one already destroyed.
    if (canvas_ && canvas_->parentWidget() == this) {
      canvas_->setGeometry(widgetGeometry(layout.canvas, height));
      canvas_->layoutNow();
    }
    title_->setGeometry(widgetGeometry(layout.title, height));
    caption_->setGeometry(widgetGeometry(layout.caption, height));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    layoutChildren();
  }

 private:
  QPointer<OutputView> canvas_;
  QLabel* title_;
  QLabel* caption_;
};

QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wrapping) {
  auto* result = new QLabel(text);
  result->setTextFormat(Qt::PlainText);
  result->setFont(font);
  QPalette palette = result->palette();
  palette.setColor(QPalette::WindowText, color);
  result->setPalette(palette);
  result->setWordWrap(wrapping);
  result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  result->setFocusPolicy(Qt::NoFocus);
  return result;
}

}  // namespace

// CustomizeWindowHint switches off the default window decorations, so the title bar and close
// button have to be asked for by name.
NonKeyResearchWindow::NonKeyResearchWindow(const QRect& contentRect)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowDoesNotAcceptFocus) {
  // Shown without being activated, and never the window whose closing ends the application.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_QuitOnClose, false);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(contentRect);
}

// Runs for the operator's close and also for the close() call in finishClose. In the second case
// cleaned_ is already set, so the signal leads to a finishClose that returns at once.
void NonKeyResearchWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  Q_EMIT closing();
}

int SeratoResearchPresentation::windowCreationCount = 0;

QString SeratoResearchPresentation::name(CloseReason reason) {
  switch (reason) {
    case CloseReason::operatorClosed:
      return QStringLiteral("operatorClosed");
    case CloseReason::deadline:
      return QStringLiteral("deadline");
    case CloseReason::displayChanged:
      return QStringLiteral("displayChanged");
    case CloseReason::cleanup:
      return QStringLiteral("cleanup");
  }
  // Reached only by a value outside the enumeration. With no default label, a compiler can warn
  // when a new reason is left out of the switch.
  return {};
}

SeratoResearchPresentation::SeratoResearchPresentation()
    : view_(std::make_unique<OutputView>(QRect(0, 0, 960, 540))) {}

// Lets go without running onClose or setting a reason. The canvas has to leave the window first:
// as a child it would be deleted with the window, and view_ would then delete it a second time.
SeratoResearchPresentation::~SeratoResearchPresentation() {
  deadlineTimer_.reset();
  QObject::disconnect(displayObserver_);
  // The canvas belongs to the presentation, not to the window it lay in.
  if (view_->parentWidget()) view_->setParent(nullptr);
  ownedWindow_.reset();
}

std::unique_ptr<SeratoResearchPresentation> SeratoResearchPresentation::offscreen() {
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<SeratoResearchPresentation>(new SeratoResearchPresentation());
}

std::optional<QRectF> SeratoResearchPresentation::primaryFrame(const QRectF& visible) {
  const double w = visible.width(), h = visible.height();
  // Written as a negated test so that a NaN size is refused as well.
  if (!(w >= 480 && h >= 360)) return std::nullopt;
  // Leaves 24 pixels free on each side up to the size limit. A 1920×1080 area at the origin gives
  // 1120×760 at (400, 160); the smallest accepted area, 480×360, gives 432×312.
  const QSizeF size(std::min(w - 48, 1120.0), std::min(h - 48, 760.0));
  const QPointF centre = visible.center();
  return QRectF(QPointF(centre.x() - size.width() / 2, centre.y() - size.height() / 2), size);
}

SeratoResearchPresentation::ContentLayout SeratoResearchPresentation::contentLayout(const QSizeF& content) {
  const double w = content.width(), h = content.height();
  // The 142 is 86 below the canvas, 44 for the title band and a gap of 12. The canvas takes the
  // largest 16:9 size that fits: content of 1120×760 allows 618 × 16 / 9 ≈ 1098.7 by height but
  // 1088 by width, so it becomes 1088×612. The inner max keeps the height positive in very low
  // content.
  const double v = std::min(std::max(h - 142, 1.0) * 16 / 9, w - 32);
  return ContentLayout{.canvas = QRectF((w - v) / 2, 86, v, v * 9 / 16),
                       .title = QRectF(16, h - 44, w - 32, 28),
                       .caption = QRectF(16, 8, w - 32, 66)};
}

bool SeratoResearchPresentation::topologyMatches(std::optional<quint32> primary, const QSet<quint32>& screens,
                                                 std::optional<quint32> expectedPrimary,
                                                 const QSet<quint32>& expectedScreens) {
  // Two absent primaries do not count as a match. The sets ignore order, so {1, 2} equals {2, 1},
  // but a changed primary or an added or removed display fails.
  return primary && expectedPrimary && *primary == *expectedPrimary && screens == expectedScreens &&
         screens.contains(*primary);
}

std::unique_ptr<SeratoResearchPresentation> SeratoResearchPresentation::privatePrimary(
    double start, platform::DisplayProvider* displays, std::function<double()> clock) {
  if (windowCreationCount != 0) throw RizirazavError::message(kDesktopUnavailable);
  std::unique_ptr<platform::DisplayProvider> ownDisplays;
  if (!displays) {
    ownDisplays = std::make_unique<platform::SystemDisplayProvider>();
    displays = ownDisplays.get();
  }
  if (!clock) clock = seratoMonotonicSeconds;

  // The primary display comes first in the list.
  const QList<platform::DisplayInfo> screens = displays->displays();
  // If the first display's id is not a number there is no primary, and the search below finds
  // nothing rather than settling for another display.
  const std::optional<quint32> mainID = screens.isEmpty() ? std::nullopt : displayNumber(screens.front());
  const platform::DisplayInfo* primary = nullptr;
  for (const platform::DisplayInfo& screen : screens) {
    if (mainID && displayNumber(screen) == mainID) {
      primary = &screen;
      break;
    }
  }
  if (!primary) throw RizirazavError::message(kDesktopUnavailable);
  const std::optional<QRectF> frame = primaryFrame(QRectF(primary->visibleFrame));
  if (!frame) throw RizirazavError::message(kDesktopUnavailable);

  std::unique_ptr<SeratoResearchPresentation> presentation(new SeratoResearchPresentation());
  SeratoResearchPresentation& p = *presentation;
  // Held weakly, because a provider passed in belongs to the caller. Should it be destroyed, no
  // primary can be read any more and the next checkDisplays closes the window.
  p.displays_ = displays;
  p.ownDisplays_ = std::move(ownDisplays);
  p.primaryID_ = mainID;
  // The arrangement that later checks compare against; displays without a numeric id are left out
  // here and there alike.
  p.displayIDs_ = p.currentDisplayIDs();

  const QRect contentRect = frame->toRect();
  p.ownedWindow_ = std::make_unique<NonKeyResearchWindow>(contentRect);
  // Counted as soon as the window exists and not lowered here, so a start that fails further down
  // also uses up the process's one window.
  ++windowCreationCount;
  NonKeyResearchWindow& window = *p.ownedWindow_;
  if (primary->screen) window.setScreen(primary->screen);
  window.setGeometry(contentRect);
  // Titled and closable only: neither resizable nor able to fill the screen.
  window.setFixedSize(contentRect.size());
  window.setWindowTitle(QStringLiteral("Glowmark · PRIVATE MUTED TEST · 30 seconds"));
  QPalette black = window.palette();
  black.setColor(QPalette::Window, Qt::black);
  window.setPalette(black);
  window.setAutoFillBackground(true);

  QFont titleFont = window.font();
  titleFont.setPointSizeF(15);
  titleFont.setBold(true);
  QFont captionFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  captionFont.setPointSizeF(11);
  captionFont.setWeight(QFont::Normal);
  QLabel* title = label(QStringLiteral("PRIVATE OPERATOR TEST · MUTED · CLOSES AFTER 30 SECONDS"), titleFont,
                        Qt::white, false);
  QLabel* caption =
      label(QStringLiteral(
                "Connecting read-only research · exact selected files only · no audio or audience output"),
            captionFont, QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3), true);
  // Nothing in the window takes the keyboard focus.
  p.view_->setFocusPolicy(Qt::NoFocus);
  auto* content = new ResearchContentView(p.view_.get(), title, caption);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  content->resize(contentRect.size());
  // A hidden widget gets its resize event only when it is about to be shown, so the children are
  // laid out by hand to have their places before that.
  content->layoutChildren();
  p.window_ = &window;
  p.caption_ = caption;
  QObject::connect(
      &window, &NonKeyResearchWindow::closing, presentation.get(),
      [target = presentation.get()] { target->finishClose(CloseReason::operatorClosed, false); });

  // Catches a display change since the list was read, or a window that did not land on the primary
  // display, before anything is visible.
  p.checkDisplays();
  if (p.cleaned_)
    throw RizirazavError::message(QStringLiteral("Primary desktop changed before private presentation"));

  // A new window is shown in front; showing it never activates it.
  window.show();
  if (QWindow* handle = window.windowHandle()) {
    QObject::connect(handle, &QWindow::screenChanged, presentation.get(), [target = presentation.get()] {
      if (target->hasWindow()) target->checkDisplays();
    });
  }

  // Time spent since the start counts against the 30 seconds. With start 100 and the clock at
  // 101.2345, 28.7655 seconds remain and the timer gets 28766 ms; a start already too old gives 0,
  // which fires once the event loop runs.
  const double remaining = std::max(0.0, start + kDeadlineSeconds - clock());
  p.deadlineTimer_ = std::make_unique<QTimer>();
  p.deadlineTimer_->setSingleShot(true);
  p.deadlineTimer_->setTimerType(Qt::PreciseTimer);
  // Rounded up, so that the deadline never comes early.
  p.deadlineTimer_->setInterval(
      int(std::min(std::ceil(remaining * 1000), double(std::numeric_limits<int>::max()))));
  QPointer<SeratoResearchPresentation> weak = presentation.get();
  QObject::connect(p.deadlineTimer_.get(), &QTimer::timeout, [weak] {
    // finishClose destroys the timer, which must not happen while the timer is still emitting
    // timeout. The close is therefore queued on the application object, and the weak pointer
    // covers a presentation destroyed before the queued call runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
          if (weak) weak->close(CloseReason::deadline);
        },
        Qt::QueuedConnection);
  });
  p.deadlineTimer_->start();

  p.displayObserver_ = QObject::connect(
      displays, &platform::DisplayProvider::screensChanged, presentation.get(),
      [weak] {
        // A reported change closes the window without comparing arrangements, even if the displays
        // end up as they were. Being queued, it runs after the provider's signal has returned.
        if (weak) weak->close(CloseReason::displayChanged);
      },
      Qt::QueuedConnection);
  return presentation;
}

std::optional<quint32> SeratoResearchPresentation::mainDisplayID() const {
  if (!displays_) return std::nullopt;
  const QList<platform::DisplayInfo> screens = displays_->displays();
  if (screens.isEmpty()) return std::nullopt;
  return displayNumber(screens.front());
}

QSet<quint32> SeratoResearchPresentation::currentDisplayIDs() const {
  QSet<quint32> numbers;
  if (!displays_) return numbers;
  for (const platform::DisplayInfo& screen : displays_->displays())
    if (const auto number = displayNumber(screen)) numbers.insert(*number);
  return numbers;
}

// Finds the window's display by its QScreen pointer. A screen missing from the provider's list
// gives nothing, which checkDisplays treats as having left the primary display.
std::optional<quint32> SeratoResearchPresentation::windowDisplayID() const {
  if (!window_ || !displays_) return std::nullopt;
  QScreen* screen = window_->screen();
  if (!screen) return std::nullopt;
  for (const platform::DisplayInfo& display : displays_->displays())
    if (display.screen == screen) return displayNumber(display);
  return std::nullopt;
}

void SeratoResearchPresentation::checkDisplays() {
  if (!primaryID_ || cleaned_) return;
  const std::optional<quint32> windowID = windowDisplayID();
  // With displays {1, 2} and primary 1 recorded, unplugging 2, making 2 the primary or dragging
  // the window onto 2 each closes the presentation.
  if (!topologyMatches(mainDisplayID(), currentDisplayIDs(), primaryID_, displayIDs_) || !windowID ||
      *windowID != *primaryID_)
    finishClose(CloseReason::displayChanged, true);
}

void SeratoResearchPresentation::update(const ResearchFollowEngine& source, double elapsed) {
  if (!caption_) return;
  checkDisplays();
  // The check just above may have closed the presentation, which also drops the caption.
  if (cleaned_) return;
  const std::optional<SeratoSnapshot> snapshot = source.lastSnapshot();
  QStringList lines;
  for (int index = 0; index < 2; ++index) {
    // A value stays NaN when there is no snapshot, no such deck or no player, so a missing reading
    // cannot be mistaken for a real 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double position = nan, velocity = nan, video = nan;
    if (snapshot) {
      const auto deck = std::find_if(snapshot->decks.begin(), snapshot->decks.end(),
                                     [index](const SeratoDeckState& state) { return state.index == index; });
      if (deck != snapshot->decks.end()) {
        position = deck->position;
        velocity = deck->velocity;
      }
    }
    if (const auto decoder = source.decoder(index); decoder && decoder->player)
      video = decoder->player->currentTime();
    lines.append(research_text::formatted("Deck%d source %.3f / video %.3f / rate %.3f", index + 1, position,
                                          video, velocity));
  }
  // The temporary byte arrays behind constData() live until the end of this full expression, so
  // the text has to be formatted within it.
  caption_->setText(
      research_text::formatted("%.1f / 30 seconds · %s\n%s\n720p experimental video / 1080p text · "
                               "unit-interval mapping unqualified · "
                               "receipt timing is not latency proof",
                               elapsed, source.status().toUtf8().constData(),
                               lines.join(QStringLiteral("    ")).toUtf8().constData()));
}

void SeratoResearchPresentation::close(CloseReason reason) {
  finishClose(reason, true);
}

void SeratoResearchPresentation::finishClose(CloseReason reason, bool closeWindow) {
  if (cleaned_) return;
  // Set before anything else, because onClose and the window's close event can both lead back
  // here.
  cleaned_ = true;
  closeReason_ = reason;
  deadlineTimer_.reset();
  QObject::disconnect(displayObserver_);
  displayObserver_ = {};
  if (onClose) {
    // Moved into a local and cleared before the call, so it cannot run twice. It runs while the
    // canvas, caption and window are still in place, and with closeReason_ already set.
    const std::function<void()> action = std::move(onClose);
    onClose = nullptr;
    action();
  }
  clearCanvas();
  if (caption_) caption_->setText(QString());
  caption_ = nullptr;
  NonKeyResearchWindow* window = window_.data();
  window_ = nullptr;
  // The canvas leaves the window before the window closes, and view() stays valid afterwards.
  if (view_->parentWidget()) view_->setParent(nullptr);
  if (window && closeWindow) window->close();
}

void SeratoResearchPresentation::clearCanvas() {
  const std::shared_ptr<platform::Layer> program = view_->programmeLayer();
  std::vector<std::shared_ptr<platform::Layer>> pending{program};
  std::shared_ptr<platform::Layer> typography;
  // Walks the layer tree with an explicit stack, stripping animations and pictures from each layer
  // but leaving the tree itself intact.
  while (!pending.empty()) {
    const std::shared_ptr<platform::Layer> layer = pending.back();
    pending.pop_back();
    layer->removeAllAnimations();
    layer->setContents(QImage());
    if (layer == view_->typographyLayer()) typography = layer;
    for (const auto& sublayer : layer->sublayers()) pending.push_back(sublayer);
  }
  // Only the typography layer loses its sublayers, and only if the walk reached it from the
  // programme layer.
  if (typography)
    for (const auto& sublayer : typography->sublayers()) sublayer->removeFromSuperlayer();
  view_->setVideoLayer(nullptr);
}

}  // namespace glowmark
