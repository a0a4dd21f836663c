#pragma once

class QWidget;

// Pickers, sliders and number fields change their value under the mouse wheel
// even without keyboard focus, so scrolling a panel past one of them would edit
// the show. These make such a control take the wheel only while it has keyboard
// focus (a click or Tab gives it, the wheel never does); otherwise the wheel goes
// on to the panel, which scrolls.
//
// Every panel that OperatorView builds gets this for all its controls; a
// control made later, or outside an operator view, calls it itself.
namespace glowmark::wheel_focus {

// One control (a QComboBox, QAbstractSlider or QAbstractSpinBox, or any widget
// that the wheel would change). Calling it again does nothing more.
void takeWheelOnlyWithFocus(QWidget* control);

// Every picker, slider and number field inside `root`, `root` included.
void takeWheelOnlyWithFocusInside(QWidget* root);

}  // namespace glowmark::wheel_focus
