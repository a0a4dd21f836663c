#pragma once

#include <QList>

#include "workspace/ports/DisplayListPort.h"

namespace glowmark {

// The screens Qt reports, in its order. X11 and Wayland give no stable number
// for a physical display, so entries carry none and the workspace identifies
// each by its position.
class SystemDisplayList final : public DisplayListPort {
  Q_OBJECT

 public:
  explicit SystemDisplayList(QObject* parent = nullptr);

  QList<ScreenEntry> screens() const override;

 private:
  void watch(QScreen* screen);
};

}  // namespace glowmark
