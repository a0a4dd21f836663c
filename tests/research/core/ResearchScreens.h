#pragma once

// The test process's real screens as a display list that a test can change, the primary first.

#include <QGuiApplication>
#include <QScreen>

#include "platform/display/DisplayProvider.h"

namespace glowmark::test {

// A screen of the offscreen platform may describe itself not at all; each gets a connector
// name here, so that it has an identity of its own as a monitor on a desktop does.
inline platform::ScreenDescription describeScreen(QScreen* screen) {
  const QString name = screen->name().isEmpty()
                           ? QStringLiteral("SCREEN-%1").arg(QGuiApplication::screens().indexOf(screen))
                           : screen->name();
  return {.connector = name,
          .frame = screen->geometry(),
          .visibleFrame = screen->availableGeometry(),
          .screen = screen};
}

inline QList<platform::ScreenDescription> primaryScreenOnly() {
  return {describeScreen(QGuiApplication::primaryScreen())};
}

inline QList<platform::ScreenDescription> allScreens() {
  QList<platform::ScreenDescription> screens = primaryScreenOnly();
  for (QScreen* screen : QGuiApplication::screens())
    if (screen != QGuiApplication::primaryScreen()) screens.append(describeScreen(screen));
  return screens;
}

}  // namespace glowmark::test
