#include "operator/WheelFocus.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace glowmark::wheel_focus {

namespace {

constexpr const char* kGuarded = "glowmarkWheelOnlyWithFocus";

// Ignored, a wheel event goes on to the parent widgets: the scroll view scrolls.
class WheelGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    const auto* control = static_cast<QWidget*>(watched);
    if (control->hasFocus()) return false;
    event->ignore();
    return true;
  }
};

QObject& guard() {
  static auto* shared = new WheelGuard;  // never destroyed: controls may outlive any owner
  return *shared;
}

// A scroll bar is a slider too, but the wheel is what it is for: it stays as it is.
bool changesUnderTheWheel(const QWidget* widget) {
  if (qobject_cast<const QScrollBar*>(widget)) return false;
  return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
         qobject_cast<const QAbstractSpinBox*>(widget);
}

}  // namespace

void takeWheelOnlyWithFocus(QWidget* control) {
  if (!control || control->property(kGuarded).toBool()) return;
  control->setProperty(kGuarded, true);
  control->setFocusPolicy(Qt::StrongFocus);
  control->installEventFilter(&guard());
}

void takeWheelOnlyWithFocusInside(QWidget* root) {
  if (!root) return;
  if (changesUnderTheWheel(root)) takeWheelOnlyWithFocus(root);
  for (QWidget* child : root->findChildren<QWidget*>())
    if (changesUnderTheWheel(child)) takeWheelOnlyWithFocus(child);
}

}  // namespace glowmark::wheel_focus
