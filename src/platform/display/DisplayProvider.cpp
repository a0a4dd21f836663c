#include "platform/display/DisplayProvider.h"

#include <QGuiApplication>
#include <QWindow>

#ifdef GLOWMARK_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace glowmark::platform {

SystemDisplayProvider::SystemDisplayProvider(QObject* parent) : DisplayProvider(parent) {
  settle_.setSingleShot(true);
  settle_.setInterval(0);
  connect(&settle_, &QTimer::timeout, this, &DisplayProvider::screensChanged);
  connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
    watch(screen);
    noteChange();
  });
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
    xScreens_.remove(screen);
    noteChange();
  });
  connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { noteChange(); });
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
}

void SystemDisplayProvider::watch(QScreen* screen) {
  connect(screen, &QScreen::geometryChanged, this, [this] { noteChange(); });
  connect(screen, &QScreen::availableGeometryChanged, this, [this] { noteChange(); });
  connect(screen, &QScreen::refreshRateChanged, this, [this] { noteChange(); });
}

void SystemDisplayProvider::noteChange() {
  settle_.start();
}

QList<DisplayInfo> SystemDisplayProvider::displays() const {
  // The primary display comes first: callers take the first entry as the
  // operator's own display, and Qt's list order is not the primary-first order
  // of every platform (the offscreen one lists its screens in reverse).
  QList<QScreen*> ordered = QGuiApplication::screens();
  if (QScreen* primary = QGuiApplication::primaryScreen(); primary && ordered.removeOne(primary))
    ordered.prepend(primary);
  QList<ScreenDescription> screens;
  for (QScreen* screen : ordered) {
    screens.append(ScreenDescription{.connector = screen->name(),
                                     .manufacturer = screen->manufacturer(),
                                     .model = screen->model(),
                                     .serialNumber = screen->serialNumber(),
                                     .xScreen = xScreenOf(screen),
                                     .frame = screen->geometry(),
                                     .visibleFrame = screen->availableGeometry(),
                                     .refreshRate = screen->refreshRate(),
                                     .devicePixelRatio = screen->devicePixelRatio(),
                                     .screen = screen});
  }
  return describeDisplays(screens);
}

int SystemDisplayProvider::xScreenOf(QScreen* screen) const {
  const auto known = xScreens_.constFind(screen);
  if (known != xScreens_.constEnd()) return *known;
  int number = 0;
#ifdef GLOWMARK_HAVE_XCB
  // Qt does not say which X screen a QScreen lies on. A window made (never shown) on the
  // screen is created under that X screen's root window, and the server's list of roots is
  // in X screen order.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection) {
      QWindow probe;
      probe.setFlags(Qt::ToolTip | Qt::FramelessWindowHint);
      probe.setScreen(screen);
      probe.create();
      const auto window = xcb_window_t(probe.winId());
      if (xcb_query_tree_reply_t* tree =
              xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr)) {
        int index = 0;
        for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection)); roots.rem;
             xcb_screen_next(&roots), ++index) {
          if (roots.data->root == tree->root) {
            number = index;
            break;
          }
        }
        std::free(tree);
      }
    }
  }
#endif
  xScreens_.insert(screen, number);
  return number;
}

FixedDisplayProvider::FixedDisplayProvider(QList<ScreenDescription> screens, QObject* parent)
    : DisplayProvider(parent), displays_(describeDisplays(screens)) {}

void FixedDisplayProvider::setScreens(QList<ScreenDescription> screens) {
  displays_ = describeDisplays(screens);
  Q_EMIT screensChanged();
}

}  // namespace glowmark::platform
