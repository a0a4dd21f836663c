#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include "platform/display/DisplayInfo.h"

namespace glowmark::platform {

// The displays of the system, and word when they change. Owners take one as a constructor
// parameter: the system's by default, a fixed list in tests and check modes.
class DisplayProvider : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // The displays now, in the system's order (the primary display first).
  virtual QList<DisplayInfo> displays() const = 0;

 Q_SIGNALS:
  // A display came or went, or one changed its frame or refresh rate. A burst of changes (a
  // monitor plugged in moves the others too) comes as one signal, after the system settled.
  void screensChanged();
};

// The screens Qt knows. On X11 each display's X screen is asked of the X server, so that the
// screens of a multi-screen server (as Xvfb with several -screen options makes), which share
// output names and geometry, still get distinct ids.
class SystemDisplayProvider final : public DisplayProvider {
  Q_OBJECT

 public:
  explicit SystemDisplayProvider(QObject* parent = nullptr);
  QList<DisplayInfo> displays() const override;

 private:
  void watch(QScreen* screen);
  void noteChange();
  int xScreenOf(QScreen* screen) const;

  QTimer settle_;
  mutable QHash<const QScreen*, int> xScreens_;  // found once per screen: it never changes
};

// A list that the owner sets; for tests and check modes.
class FixedDisplayProvider final : public DisplayProvider {
  Q_OBJECT

 public:
  explicit FixedDisplayProvider(QList<ScreenDescription> screens = {}, QObject* parent = nullptr);
  QList<DisplayInfo> displays() const override { return displays_; }
  // Replaces the list and signals the change at once.
  void setScreens(QList<ScreenDescription> screens);

 private:
  QList<DisplayInfo> displays_;
};

}  // namespace glowmark::platform
