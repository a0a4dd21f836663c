/*
 * Reads the screens from Qt afresh at each call of screens(), and turns screens coming, going,
 * moving or resizing into the single signal screenParametersChanged.
 */
#include "workspace/ports/SystemDisplayList.h"

#include <QGuiApplication>

namespace glowmark {

SystemDisplayList::SystemDisplayList(QObject* parent) : DisplayListPort(parent) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // Under a plain QCoreApplication, or with no application yet, there are no screens to watch.
  if (!app) return;
  connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
    // The loop below covers only the screens present at construction, so a later one must be
    // watched from here or its geometry changes would go unnoticed.
    watch(screen);
    Q_EMIT screenParametersChanged();
  });
  connect(app, &QGuiApplication::screenRemoved, this, &DisplayListPort::screenParametersChanged);
  connect(app, &QGuiApplication::primaryScreenChanged, this, &DisplayListPort::screenParametersChanged);
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
}

void SystemDisplayList::watch(QScreen* screen) {
  connect(screen, &QScreen::geometryChanged, this, &DisplayListPort::screenParametersChanged);
  connect(screen, &QScreen::availableGeometryChanged, this, &DisplayListPort::screenParametersChanged);
}

QList<ScreenEntry> SystemDisplayList::screens() const {
  QList<ScreenEntry> entries;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return entries;
  for (QScreen* screen : QGuiApplication::screens())
    entries.append({.displayNumber = std::nullopt, .localizedName = screen->name(), .screen = screen});
  return entries;
}

}  // namespace glowmark
