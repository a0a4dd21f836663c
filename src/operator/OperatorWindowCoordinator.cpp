/*
 * Owns the operator's main window and one tool window per module, makes them on first use and
 * hides rather than destroys them afterwards. Menu actions lead to show, toggle, pin, strip and
 * guide calls, which change the shared state, adjust the existing windows and emit a signal that
 * the views inside listen to. Placement takes its screen area from a replaceable function and
 * falls back in steps when no screen is found. Closing is caught by an event filter, so user
 * closes and program hides keep the same record of visible modules. Shutdown takes the filter off
 * first and then really closes the windows.
 */
#include "operator/OperatorWindowCoordinator.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>

#include "operator/ConsoleView.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "operator/ScreenSpace.h"
#include "workspace/AppUpdater.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

// These sizes are for the content without the menu bar; setContentSize adds what surrounds it. The
// strip's height equals its minimum, so strip mode opens at the lowest height it allows.
constexpr QSize kMainContent{640, 310};
constexpr QSize kMainMinimum{560, 265};
constexpr int kStripHeight = 140;
constexpr int kStripMinimumHeight = 140;
constexpr QSize kNoScreenArea{1280, 800};

// The default source of screen areas. It gives nothing when the frame's centre lies on no screen,
// for instance after a display was unplugged, and callers then ask again without a frame. The
// available geometry leaves out taskbars and docks.
std::optional<QRect> screenArea(const std::optional<QRect>& windowFrame) {
  const QScreen* screen =
      windowFrame ? QGuiApplication::screenAt(windowFrame->center()) : QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  return screen->availableGeometry();
}

// The content of a main window is its central widget; the menu bar above it is
// the window's own. Laid out now, also while the window is hidden.
QSize contentSize(QMainWindow* window) {
  if (QLayout* layout = window->layout()) {
    layout->invalidate();
    layout->activate();
  }
  return window->centralWidget() ? window->centralWidget()->size() : window->size();
}

// Whatever the window has beyond its content is measured and added to the wanted size. With a
// window of 640 × 332 and content of 640 × 310, the menu bar takes 22, so a wanted height of 140
// becomes 162. A negative difference counts as zero.
void setContentSize(QMainWindow* window, QSize size) {
  const QSize chrome = window->size() - contentSize(window);
  window->resize(size + chrome.expandedTo(QSize(0, 0)));
  // Called for its side effect: it lays the window out at the new size at once.
  contentSize(window);
}

// A window of 640 × 310 in an area of 1280 × 800 at the origin goes to (320, 245).
QPoint centred(const QRect& area, QSize size) {
  return QPoint(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

// The frame around a window's content, as the window manager draws it; the
// main window's once it has been shown, nothing before.
QMargins frameMargins(const QWidget* window) {
  if (!window) return {};
  const QRect frame = window->frameGeometry();
  const QRect inner = window->geometry();
  // QRect's right and bottom lie one pixel inside the true edge, but both rectangles share that
  // offset, so the differences are exact.
  return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                  frame.bottom() - inner.bottom());
}

}  // namespace

// The updater is kept as a plain pointer, not owned, and may be null, as in the preview run. An
// empty area function is replaced by the one that asks the real screens.
OperatorWindowCoordinator::OperatorWindowCoordinator(Workspace& workspace, AppUpdater* updater,
                                                     VisibleArea visibleArea, QObject* parent)
    : OperatorWindowsPort(parent),
      workspace_(workspace),
      updater_(updater),
      visibleArea_(visibleArea ? std::move(visibleArea) : VisibleArea(screenArea)) {}

// The views inside the windows hold references to this coordinator, so the windows are deleted
// here, while its members still exist.
OperatorWindowCoordinator::~OperatorWindowCoordinator() {
  // Windows go before the menus whose items they carry.
  panels_.clear();
  mainWindow_.reset();
  menus_.clear();
}

AppUpdater* OperatorWindowCoordinator::updater() const {
  return updater_;
}

QAction* OperatorWindowCoordinator::pinItem() const {
  return pinItem_;
}

QAction* OperatorWindowCoordinator::stripItem() const {
  return stripItem_;
}

// Null until the module is first prepared. A hidden panel is still returned, so finding one does
// not mean it is on screen.
QWidget* OperatorWindowCoordinator::panel(OperatorModule module) const {
  const auto found = panels_.find(module);
  return found == panels_.end() ? nullptr : found->second.get();
}

// Builds the main window once without showing it; later calls return the same one.
QMainWindow* OperatorWindowCoordinator::prepareMain() {
  if (mainWindow_) return mainWindow_.get();
  auto window = std::make_unique<QMainWindow>();
  window->setWindowTitle(QStringLiteral("Glowmark · Performance"));
  operator_look::apply(window.get());
  auto* view = new OperatorView(workspace_, *this, std::nullopt);
  // The window's minimum follows the console's rows, never below the floor.
  if (auto* console = qobject_cast<ConsoleView*>(view->content())) console->setMinimumFloor(kMainMinimum);
  // Comes before the sizing below, which measures the central widget.
  window->setCentralWidget(view);
  // Set while the window is still hidden, because changing the flag on a shown window would hide
  // it.
  if (pinned_) window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setContentSize(window.get(), kMainContent);
  const QRect area = visibleArea_(std::nullopt).value_or(QRect(QPoint(0, 0), kNoScreenArea));
  window->move(centred(area, window->frameGeometry().size()));
  window->installEventFilter(this);
  mainWindow_ = std::move(window);
  // Gives the window the keys of a menu made earlier; a menu made later adds its own in
  // windowMenu.
  attachWindowActions(mainWindow_.get());
  return mainWindow_.get();
}

void OperatorWindowCoordinator::showMain() {
  QMainWindow* window = prepareMain();
  // Clears only the minimised bit, so a window that was maximised comes back maximised.
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

// Also answers while the main window is hidden: panels are then placed beside where it was.
std::optional<QRect> OperatorWindowCoordinator::mainFrame() const {
  if (!mainWindow_) return std::nullopt;
  return mainWindow_->frameGeometry();
}

// Tries the screen under the main window, then the primary screen, then a fixed area of 1280 ×
// 800, so panel sizes can be worked out with no screen at all.
QRect OperatorWindowCoordinator::sizingArea() const {
  if (const std::optional<QRect> frame = mainFrame())
    if (const std::optional<QRect> area = visibleArea_(frame)) return *area;
  return visibleArea_(std::nullopt).value_or(QRect(QPoint(0, 0), kNoScreenArea));
}

QWidget* OperatorWindowCoordinator::prepareModule(OperatorModule module, bool present) {
  // An existing panel is neither resized nor placed again, so it stays where the operator left it.
  if (QWidget* existing = panel(module)) {
    if (present) this->present(module);
    return existing;
  }
  const QSize content = panel_placement::contentSize(preferredSize(module), QRectF(sizingArea()));

  auto made = std::make_unique<QWidget>(nullptr, Qt::Tool);
  QWidget* window = made.get();
  window->setWindowTitle(QStringLiteral("Glowmark · ") + rawValue(module));
  window->setMinimumSize(module == OperatorModule::designs ? QSize(280, 250) : QSize(340, 250));
  if (pinned_) window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  operator_look::apply(window);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new OperatorView(workspace_, *this, module));
  window->resize(content);
  placePanel(window, content);
  window->installEventFilter(this);
  attachWindowActions(window);

  // Stored before presenting, because present looks the window up in this map.
  panels_[module] = std::move(made);
  if (present) this->present(module);
  return window;
}

void OperatorWindowCoordinator::placePanel(QWidget* window, QSize content) {
  const ScreenSpace space = ScreenSpace::current();
  // A new panel has no frame until it is shown, so the main window's margins serve as the
  // estimate. They are zero if that window is missing or has never been shown.
  const QMargins margins = frameMargins(mainWindow_.get());
  const QSize frameSize = content.grownBy(margins);
  const std::optional<QRect> main = mainFrame();
  if (!main) {
    const QRect area = visibleArea_(std::nullopt).value_or(QRect(QPoint(0, 0), kNoScreenArea));
    window->move(centred(area, frameSize));
    return;
  }
  // If neither the main window's screen nor the primary one can be found, the main window's own
  // frame is the area.
  const QRect area = visibleArea_(main).value_or(visibleArea_(std::nullopt).value_or(*main));
  const QPointF origin =
      panel_placement::origin(space.toYUp(QRectF(area)), space.toYUp(QRectF(*main)), QSizeF(frameSize));
  // The placement is worked out with y growing upwards. Turning the axis swaps the upper and lower
  // edge, so the whole rectangle is converted back and its top left corner read afterwards;
  // converting the origin alone would be off by the height.
  const QRectF placed = space.toYDown(QRectF(origin, QSizeF(frameSize)));
  // A window's position is that of its frame.
  window->move(placed.topLeft().toPoint());
}

void OperatorWindowCoordinator::present(OperatorModule module) {
  // Recorded and announced before the window is looked up and shown, so listeners already find the
  // module in the set while its window may still be hidden.
  visibleModules_.insert(module);
  Q_EMIT visibleModulesChanged();
  QWidget* window = panel(module);
  if (!window) return;
  window->show();
  window->raise();
  window->activateWindow();
}

void OperatorWindowCoordinator::toggle(OperatorModule module) {
  // Goes by the real window and not by visibleModules_.
  const QWidget* window = panel(module);
  if (window && window->isVisible())
    hide(module);
  else
    prepareModule(module, true);
}

void OperatorWindowCoordinator::cameraRule(OperatorModule module) {
  if (module != OperatorModule::camera || workspace_.cameraOnProgramme()) return;
  // The camera is not on the programme, so stopping it ends only the private
  // preview; the programme has no camera picture to remove.
  workspace_.stopCamera();
}

// A hide from code sends no close event, so the camera rule and the record are handled here as
// well as in eventFilter. The camera is dealt with first. For a module never prepared, the set is
// still updated and the signal sent.
void OperatorWindowCoordinator::hide(OperatorModule module) {
  cameraRule(module);
  if (QWidget* window = panel(module)) window->hide();
  visibleModules_.remove(module);
  Q_EMIT visibleModulesChanged();
}

void OperatorWindowCoordinator::setStaysOnTop(QWidget* window) {
  if (!window) return;
  // Changing a window's flags hides it; a shown window is shown again where it was.
  const bool shown = window->isVisible();
  // Both values are read before the flag changes, since the change hides the window and may move
  // it. A hidden window only gets the flag.
  const QPoint position = window->pos();
  window->setWindowFlag(Qt::WindowStaysOnTopHint, pinned_);
  if (shown) {
    window->move(position);
    window->show();
  }
}

void OperatorWindowCoordinator::togglePin() {
  // Flipped first, because setStaysOnTop reads it.
  pinned_ = !pinned_;
  // setChecked sends toggled but not triggered, so it does not run this method a second time.
  if (pinItem_) pinItem_->setChecked(pinned_);
  setStaysOnTop(mainWindow_.get());
  for (const auto& [module, window] : panels_) setStaysOnTop(window.get());
  Q_EMIT pinnedChanged();
}

void OperatorWindowCoordinator::toggleMini() {
  mini_ = !mini_;
  if (stripItem_) stripItem_->setChecked(mini_);
  // The console leaves out (or builds again) its monitors first: the window's
  // minimum follows what the console then holds.
  Q_EMIT miniChanged();
  if (QMainWindow* window = mainWindow_.get()) {
    // Kept so that the window shrinks and grows downwards from the same corner.
    const QPoint topLeft = window->pos();
    if (auto* view = qobject_cast<OperatorView*>(window->centralWidget())) {
      if (auto* console = qobject_cast<ConsoleView*>(view->content()))
        console->setMinimumFloor(
            QSize(kMainMinimum.width(), mini_ ? kStripMinimumHeight : kMainMinimum.height()));
      // Now, not once the event loop turns: the resize below is held to the new minimum.
      view->updateGeometry();
    }
    // The width is kept, at least 560, but the height is not remembered: a content of 900 × 500
    // becomes 900 × 140 as a strip and 900 × 310 when strip mode ends.
    const int width = std::max(contentSize(window).width(), kMainMinimum.width());
    setContentSize(window, QSize(width, mini_ ? kStripHeight : kMainContent.height()));
    window->move(topLeft);
  }
}

void OperatorWindowCoordinator::showGuide(const QString& chapter, bool present) {
  guideChapter_ = chapter;
  // A new identifier marks each request, so asking for the same chapter twice still counts as two
  // requests.
  guideInstance_ = QUuid::createUuid();
  // An open guide rebuilds itself during this signal, so chapter and identifier must be set by
  // now. If there is no guide yet, prepareModule builds it afterwards from the same values.
  Q_EMIT guideChanged();
  prepareModule(OperatorModule::help, present);
}

void OperatorWindowCoordinator::moduleAction(QAction* item) {
  if (!item) return;
  const QVariant represented = item->data();
  // Items whose data is not a string, or names no module, are ignored.
  if (represented.typeId() != QMetaType::QString) return;
  if (const std::optional<OperatorModule> module = operatorModuleFromRawValue(represented.toString()))
    toggle(*module);
}

// Adding an action makes its shortcut work in that window without giving it ownership. Entries
// become null when their menu is deleted, hence the check.
void OperatorWindowCoordinator::attachWindowActions(QWidget* window) {
  for (const QPointer<QAction>& action : windowActions_)
    if (action) window->addAction(action);
}

QMenu* OperatorWindowCoordinator::windowMenu() {
  auto menu = std::make_unique<QMenu>(QStringLiteral("Window"));
  QList<QPointer<QAction>> actions;
  const auto add = [&](const QString& title, const QKeySequence& key, auto slot) {
    QAction* action = menu->addAction(title);
    if (!key.isEmpty()) action->setShortcut(key);
    connect(action, &QAction::triggered, this, slot);
    actions.append(action);
    return action;
  };
  add(QStringLiteral("Performance"), QKeySequence(Qt::CTRL | Qt::Key_1), [this] { showMain(); });
  for (OperatorModule module : allOperatorModules) {
    QAction* action = menu->addAction(rawValue(module));
    action->setShortcut(windowMenuShortcut(module));
    // The raw value is both title and data; moduleAction reads the data, so the module does not
    // depend on the text shown.
    action->setData(rawValue(module));
    connect(action, &QAction::triggered, this, [this, action] { moduleAction(action); });
    actions.append(action);
  }
  add(QStringLiteral("Programme window"), QKeySequence(Qt::CTRL | Qt::Key_8),
      [this] { workspace_.revealProgramme(); });
  menu->addSeparator();
  QAction* pin = add(QStringLiteral("Pin operator windows"), {}, [this] { togglePin(); });
  QAction* strip = add(QStringLiteral("Strip mode"), {}, [this] { toggleMini(); });
  pin->setCheckable(true);
  strip->setCheckable(true);
  // From here on pin and strip changes tick the items of this newest menu, and no longer those of
  // an earlier one.
  pinItem_ = pin;
  stripItem_ = strip;

  // The keys of the newest menu work in every operator window, whichever is active.
  const auto windows = [this] {
    QList<QWidget*> all;
    if (mainWindow_) all.append(mainWindow_.get());
    for (const auto& [module, window] : panels_) all.append(window.get());
    return all;
  }();
  for (QWidget* window : windows)
    for (const QPointer<QAction>& old : windowActions_)
      if (old) window->removeAction(old);
  windowActions_ = actions;
  for (QWidget* window : windows) attachWindowActions(window);

  // Moving the pointer leaves the menu at its address, so the actions captured above stay valid.
  // The caller gets a menu that the coordinator still owns.
  menus_.push_back(std::move(menu));
  return menus_.back().get();
}

QMenu* OperatorWindowCoordinator::helpMenu() {
  auto menu = std::make_unique<QMenu>(QStringLiteral("Help"));
  // Ctrl+? belongs to the Window menu's "How to" item; a key is bound once.
  connect(menu->addAction(QStringLiteral("Glowmark How-to Guide")), &QAction::triggered, this,
          [this] { showGuide(QStringLiteral("start"), true); });
  connect(menu->addAction(QStringLiteral("Guest video controls")), &QAction::triggered, this,
          [this] { prepareModule(OperatorModule::video, true); });
  menus_.push_back(std::move(menu));
  return menus_.back().get();
}

bool OperatorWindowCoordinator::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Close) return OperatorWindowsPort::eventFilter(watched, event);
  if (mainWindow_ && watched == mainWindow_.get()) {
    if (closing_) return false;
    // The main window is hidden, never closed: Performance brings it back as it was.
    event->ignore();
    mainWindow_->hide();
    // Returning true keeps the event from reaching the window, which would otherwise accept it and
    // close.
    return true;
  }
  for (const auto& [module, window] : panels_) {
    if (window.get() != watched) continue;
    // A panel's close goes ahead, which for these widgets means hiding. The window stays in the
    // map, and only the camera and the record of visible modules need attention.
    cameraRule(module);
    visibleModules_.remove(module);
    Q_EMIT visibleModulesChanged();
  }
  return false;
}

void OperatorWindowCoordinator::shutdown() {
  closing_ = true;
  // The shells go later: shutdown may run inside a window's own event.
  for (auto& [module, window] : panels_) {
    // Without this, the close below would come back to eventFilter, which walks and reports on the
    // very panels being taken apart.
    window->removeEventFilter(this);
    if (QLayout* layout = window->layout())
      while (QLayoutItem* item = layout->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted. The views go now, while the
        // workspace they refer to is still there; only the empty shells wait for the event loop.
        delete item->widget();
        delete item;
      }
    window->close();
    // Leaves a null entry in the map, which is cleared right after the loop.
    window.release()->deleteLater();
  }
  panels_.clear();
  visibleModules_.clear();
  if (mainWindow_) {
    mainWindow_->removeEventFilter(this);
    // takeCentralWidget hands ownership back, so the main view can be deleted at once like the
    // panels' views.
    delete mainWindow_->takeCentralWidget();
    mainWindow_->close();
    mainWindow_.release()->deleteLater();
  }
  // Forgotten so that later pin or strip changes leave the menu items alone; the menus themselves
  // stay until the destructor.
  pinItem_ = nullptr;
  stripItem_ = nullptr;
  // Sent once, after all the state is emptied, in place of one signal per panel.
  Q_EMIT visibleModulesChanged();
}

}  // namespace glowmark
