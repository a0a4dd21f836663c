#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>

namespace glowmark::platform {

// What the system says about one screen, before it is given an id and a name.
struct ScreenDescription {
  QString connector;  // the output it is plugged into (the RandR output name on X11: "HDMI-1")
  QString manufacturer;
  QString model;
  QString serialNumber;
  int xScreen = 0;     // the X screen it belongs to (0 everywhere but multi-screen X servers)
  QRect frame;         // in the desktop's coordinates (y down, as Qt has them)
  QRect visibleFrame;  // without panels and docks
  double refreshRate = 60;
  double devicePixelRatio = 1;
  QPointer<QScreen> screen;  // null for screens made up by tests
};

// One physical display as the rest of the system sees it.
struct DisplayInfo {
  // Decimal text that names this display for as long as it stays on the same connector,
  // whatever its place in the list: a display unplugged from the middle of the list is missed
  // by its id, and the displays after it keep theirs. Empty for a screen that describes
  // itself not at all, which is then known by its name.
  QString id;
  QString name;  // for people: the monitor's model, else its connector; made distinct in a list
  QRect frame;
  QRect visibleFrame;
  double refreshRate = 60;
  double devicePixelRatio = 1;
  QString connector;
  int xScreen = 0;
  QPointer<QScreen> screen;
};

// The id of a display described so: a stable hash (the first 32 bits of SHA-256) of its
// connector, manufacturer, model, serial number and X screen, as decimal text. Empty when the
// description names nothing at all.
QString stableDisplayId(const ScreenDescription& description);

// Ids and names for a whole list, in its order. A screen that names nothing gets no id and the
// name "Display <n>"; two screens that describe themselves alike still get distinct ids and names.
QList<DisplayInfo> describeDisplays(const QList<ScreenDescription>& screens);

}  // namespace glowmark::platform
