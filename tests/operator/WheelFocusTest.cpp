#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

#include "OperatorRig.h"
#include "operator/OperatorBlocks.h"
#include "operator/WheelFocus.h"

// Only what the window system delivers goes on to the parent widgets when the
// widget under the pointer leaves it: the friend that Qt names for its own tests
// sends an event that way.
bool qt_sendSpontaneousEvent(QObject* receiver, QEvent* event) {
  return QCoreApplication::sendSpontaneousEvent(receiver, event);
}

namespace glowmark {
namespace {

using test::named;
using test::OperatorRig;

// One notch of the wheel over the middle of a widget, as the window system
// delivers it (to the widget under the pointer, then up to its parents).
void wheelDown(QWidget* widget) {
  const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
  QWheelEvent event(inside, widget->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  qt_sendSpontaneousEvent(widget, &event);
}

// What a control shows: the picker's entry or the slider's or number field's value.
QString valueOf(QWidget* control) {
  if (auto* combo = qobject_cast<QComboBox*>(control)) return QString::number(combo->currentIndex());
  if (auto* slider = qobject_cast<QAbstractSlider*>(control)) return QString::number(slider->value());
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) return spin->text();
  return {};
}

QList<QWidget*> valueControls(QWidget* root) {
  QList<QWidget*> controls;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w))
      controls.append(w);
  return controls;
}

TEST(WheelFocus, NoPickerOrSliderOfAnyPanelChangesUnderTheWheelWithoutFocus) {
  OperatorRig rig;
  std::vector<QWidget*> roots{rig.console()};
  for (OperatorModule module : allOperatorModules) roots.push_back(rig.view(module));
  int checked = 0;
  for (QWidget* root : roots) {
    for (QWidget* control : valueControls(root)) {
      if (qobject_cast<QScrollBar*>(control)) {  // a scroll bar is meant to scroll
        EXPECT_NE(control->focusPolicy(), Qt::StrongFocus);
        continue;
      }
      SCOPED_TRACE(control->accessibleName().toStdString() + " in " +
                   root->window()->windowTitle().toStdString());
      EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
      const QString before = valueOf(control);
      const Scene draft = rig.workspace->draft();
      wheelDown(control);
      EXPECT_EQ(valueOf(control), before);
      EXPECT_EQ(rig.workspace->draft(), draft);
      ++checked;
    }
  }
  EXPECT_GE(checked, 9);  // the Text panel alone has three pickers and six sliders
}

TEST(WheelFocus, TheTextPanelScrollsPastItsFontPickerAndOnlyAFocusedPickerChanges) {
  OperatorRig rig;
  OperatorView* view = rig.view(OperatorModule::text, true);
  QWidget* window = view->window();
  window->resize(380, 300);  // shorter than the panel, so it scrolls
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QScrollBar* scroll = view->scrollArea()->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 0);
  QComboBox* font = named<QComboBox>(view, QStringLiteral("Font"));
  ASSERT_NE(font, nullptr);
  scroll->setValue(scroll->maximum() / 2);  // room to scroll either way
  const int scrolled = scroll->value();
  const QString fontBefore = rig.workspace->draft().font;

  wheelDown(font);
  EXPECT_EQ(rig.workspace->draft().font, fontBefore);
  EXPECT_NE(scroll->value(), scrolled) << "the panel scrolled instead";

  font->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(font->hasFocus());
  const int stayed = scroll->value();
  wheelDown(font);
  EXPECT_NE(rig.workspace->draft().font, fontBefore);
  EXPECT_EQ(scroll->value(), stayed);
}

TEST(WheelFocus, AControlMadeLaterCanTakeTheSameRule) {
  QSpinBox spin;
  spin.setRange(0, 10);
  spin.setValue(5);
  wheel_focus::takeWheelOnlyWithFocus(&spin);
  wheel_focus::takeWheelOnlyWithFocus(&spin);  // once is enough; again changes nothing
  EXPECT_EQ(spin.focusPolicy(), Qt::StrongFocus);
  wheelDown(&spin);
  EXPECT_EQ(spin.value(), 5);
}

TEST(SliderBlock, PercentagesNeverReadMinusZero) {
  struct Case {
    double value;
    const char* shown;
  } cases[] = {{-0.004, "0%"}, {-0.0, "0%"},  {0.004, "0%"}, {-0.006, "-1%"},
               {0.856, "86%"}, {-1, "-100%"}, {1.6, "160%"}};
  for (const Case& c : cases) EXPECT_EQ(SliderBlock::percentText(c.value), c.shown) << c.value;
}

}  // namespace
}  // namespace glowmark
