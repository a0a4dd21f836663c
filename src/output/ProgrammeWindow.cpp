#include "output/ProgrammeWindow.h"

#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "output/OutputView.h"

namespace glowmark {

namespace programme_window {

QRect placedFromBottomLeft(const QRect& area, QSize size, int inset) {
  // Qt's y grows downwards: the bottom edge of the area is at y + height.
  const int bottom = area.y() + area.height() - inset;
  return QRect(area.x() + inset, bottom - size.height(), size.width(), size.height());
}

QRect movableFrame(const QRect& visible) {
  const QSize size(std::max(1, std::min(visible.width() - 2 * kInset, kMaximumMovableSize.width())),
                   std::max(1, std::min(visible.height() - 2 * kInset, kMaximumMovableSize.height())));
  return placedFromBottomLeft(visible, size, kInset);
}

QRect keptInside(const QRect& frame, const QRect& visible) {
  // Symmetric in both axes, so it holds for y up as for y down.
  const int w = std::min(visible.width(), frame.width());
  const int h = std::min(visible.height(), frame.height());
  const int x = std::min(visible.x() + visible.width() - w, std::max(frame.x(), visible.x()));
  const int y = std::min(visible.y() + visible.height() - h, std::max(frame.y(), visible.y()));
  return QRect(x, y, w, h);
}

}  // namespace programme_window

namespace {

Qt::WindowFlags flagsFor(bool movable, ProgrammeWindow::Level level) {
  Qt::WindowFlags flags = Qt::Window;
  if (!movable) flags |= Qt::FramelessWindowHint;
  if (level == ProgrammeWindow::Level::status) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

}  // namespace

ProgrammeWindow::ProgrammeWindow(const QRect& frame, QScreen* screen, bool movableStyle, QWidget* parent)
    : QWidget(parent) {
  setWindowTitle(title());
  // The audience window is never the application's main window: closing it must not quit.
  setAttribute(Qt::WA_QuitOnClose, false);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);

  root_ = new OutputView(QRect(QPoint(0, 0), frame.size()), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(root_);
  setFocusProxy(root_);

  applyStyle(movableStyle, movableStyle ? Level::normal : Level::status, screen, frame);
}

ProgrammeWindow::~ProgrammeWindow() = default;

ProgrammeWindow::Level ProgrammeWindow::level() const {
  return windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? Level::status : Level::normal;
}

void ProgrammeWindow::makeMovable(const QRect& frame, Level level) {
  applyStyle(true, level, nullptr, frame);
}

void ProgrammeWindow::makeFillDisplay(const QRect& frame, QScreen* screen) {
  applyStyle(false, Level::status, screen, frame);
}

void ProgrammeWindow::applyStyle(bool movable, Level level, QScreen* screen, const QRect& frame) {
  const bool wasVisible = isVisible();
  movable_ = movable;
  // Changing the flags of a shown window hides it; it is shown again below.
  const Qt::WindowFlags flags = flagsFor(movable, level);
  if (windowFlags() != flags) setWindowFlags(flags);
  if (screen && this->screen() != screen) setScreen(screen);
  // A display the windowing system knows is filled by its own full-screen state (which also
  // lifts the window above panels); one it does not know gets a borderless window of its frame.
  fullScreenState_ = !movable && screen;
  Qt::WindowStates states = windowState() & ~Qt::WindowFullScreen;
  if (fullScreenState_) states |= Qt::WindowFullScreen;
  if (windowState() != states) setWindowState(states);
  setGeometry(frame);
  if (wasVisible) {
    if (fullScreenState_) {
      showFullScreen();
    } else {
      show();
    }
  }
}

void ProgrammeWindow::restoreIfMinimised() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
}

void ProgrammeWindow::layoutNow() {
  root_->setGeometry(rect());
  root_->layoutNow();
}

void ProgrammeWindow::bringToFront() {
  restoreIfMinimised();
  if (fullScreenState_) {
    showFullScreen();
  } else {
    show();
  }
  raise();
  activateWindow();
  root_->setFocus(Qt::ActiveWindowFocusReason);
}

void ProgrammeWindow::closeQuietly() {
  quiet_ = true;
  close();
}

void ProgrammeWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  if (!quiet_) Q_EMIT closedByOperator();
}

void ProgrammeWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  Q_EMIT placementChanged();
}

void ProgrammeWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (QWindow* handle = windowHandle())
    connect(handle, &QWindow::screenChanged, this, &ProgrammeWindow::placementChanged, Qt::UniqueConnection);
}

}  // namespace glowmark
