#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace glowmark {

// The operator's screen space: origin at the bottom left of the primary screen,
// y growing upwards. Window placement is worked out there; Qt's desktop
// coordinates (origin top left, y down) are converted here and nowhere else.
class ScreenSpace {
 public:
  // Flips about the bottom edge of the primary screen, given in Qt's coordinates.
  explicit ScreenSpace(double primaryBottom) : primaryBottom_(primaryBottom) {}
  // The space of the screens this process sees now (no screen: flips about 0).
  static ScreenSpace current();

  QRectF toYUp(const QRectF& yDown) const;
  QRectF toYDown(const QRectF& yUp) const;

 private:
  double primaryBottom_;
};

// Size and place of a module panel when it is made. Rectangles are y-up.
namespace panel_placement {

// The panel's content size: the module's preferred size, shrunk to a small
// screen's visible area but never below 340 × 250.
QSize contentSize(QSize preferred, const QRectF& visibleArea);

// The origin of a panel frame of `panel` size beside the main window's frame:
// 8 points to its right with the top edges level, kept 12 points inside the
// area; when the panel does not fit, the left and bottom margins win.
QPointF origin(const QRectF& area, const QRectF& mainFrame, const QSizeF& panel);

}  // namespace panel_placement

}  // namespace glowmark
