/*
 * Flips rectangles between Qt's desktop coordinates and y-up ones about the primary screen's
 * bottom edge, and works out a new panel's size and origin. The placement functions look up no
 * screen themselves: they take y-up rectangles, so areas and frames must go through toYUp first
 * and the result back through toYDown.
 */
#include "operator/ScreenSpace.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace glowmark {

ScreenSpace ScreenSpace::current() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return ScreenSpace(0);
  const QRect frame = primary->geometry();
  return ScreenSpace(frame.y() + frame.height());
}

QRectF ScreenSpace::toYUp(const QRectF& yDown) const {
  // The height is subtracted as well because the origin moves from the top edge to the bottom one:
  // with a primary bottom of 1080, y 100 and height 200 give 780.
  return QRectF(yDown.x(), primaryBottom_ - yDown.y() - yDown.height(), yDown.width(), yDown.height());
}

QRectF ScreenSpace::toYDown(const QRectF& yUp) const {
  // The flip is its own inverse.
  return toYUp(yUp);
}

namespace panel_placement {

namespace {
constexpr double kGap = 8;
constexpr double kMargin = 12;
}  // namespace

QSize contentSize(QSize preferred, const QRectF& visibleArea) {
  const double width = std::min<double>(preferred.width(), std::max(visibleArea.width() - 32, 340.0));
  const double height = std::min<double>(preferred.height(), std::max(visibleArea.height() - 60, 250.0));
  return QSize(int(width), int(height));
}

QPointF origin(const QRectF& area, const QRectF& mainFrame, const QSizeF& panel) {
  const double x0 = mainFrame.right() + kGap;
  // QRectF::top() is the smaller y, which in y-up space is the bottom edge.
  const double areaMinY = area.top();
  const double areaMaxY = area.bottom();
  // In y-up space bottom() is the upper edge, so this levels the two tops.
  const double y0 = std::max(mainFrame.bottom() - panel.height(), areaMinY + kMargin);
  const double x = std::max(area.left() + kMargin, std::min(area.right() - panel.width() - kMargin, x0));
  const double y = std::max(areaMinY + kMargin, std::min(areaMaxY - panel.height() - kMargin, y0));
  return QPointF(x, y);
}

}  // namespace panel_placement

}  // namespace glowmark
