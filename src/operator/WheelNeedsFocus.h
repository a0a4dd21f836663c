#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace glowmark {

// Scrolling a panel must not change a setting on its way past: a picker or
// slider takes the wheel only once it has the focus, and otherwise leaves the
// wheel to the panel's scroll view.
class WheelNeedsFocus final : public QObject {
 public:
  using QObject::QObject;

  static void install(QWidget* control) {
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelNeedsFocus(control));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control || control->hasFocus()) return false;
    event->ignore();  // on to the parents
    return true;
  }
};

}  // namespace glowmark
