/*
 * Draws the operator windows' line icons as vector strokes, at the size and pixel density the
 * caller asks for. The one public function prepares a transparent pixmap, scales the painter so
 * that 24 units span the requested size, sets a round-capped pen in the wanted colour, and hands
 * the painter to the drawing function matched by name. The drawing functions choose no colour of
 * their own except for one black plus sign; they rely on the pen and the empty brush they are
 * given. Those that need a thicker pen save and restore the painter around it.
 */
#include "operator/OperatorSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace glowmark::operator_symbols {

namespace {

// Each symbol is drawn into a 24 × 24 box.
void film(QPainter& p) {
  p.drawRoundedRect(QRectF(4, 3, 16, 18), 2.5, 2.5);
  p.drawLine(QPointF(8, 3), QPointF(8, 21));
  p.drawLine(QPointF(16, 3), QPointF(16, 21));
  p.drawLine(QPointF(8, 12), QPointF(16, 12));
  // The row at 12 meets the centre line drawn above, so together they cross the whole width from 4
  // to 20, while 7 and 17 mark only the two edge strips.
  for (double y : {7.0, 12.0, 17.0}) {
    p.drawLine(QPointF(4, y), QPointF(8, y));
    p.drawLine(QPointF(16, y), QPointF(20, y));
  }
}

// Each side is a subpath of its own: the second moveTo keeps the left wall from being joined to
// the right one. The walls narrow to x 11 and x 13 at y 12, which leaves a neck two units wide
// between the stroke centres.
void hourglass(QPainter& p) {
  p.drawLine(QPointF(6, 3.5), QPointF(18, 3.5));
  p.drawLine(QPointF(6, 20.5), QPointF(18, 20.5));
  QPainterPath glass;
  glass.moveTo(7.5, 3.5);
  glass.cubicTo(7.5, 9, 11, 10, 11, 12);
  glass.cubicTo(11, 14, 7.5, 15, 7.5, 20.5);
  glass.moveTo(16.5, 3.5);
  glass.cubicTo(16.5, 9, 13, 10, 13, 12);
  glass.cubicTo(13, 14, 16.5, 15, 16.5, 20.5);
  p.drawPath(glass);
}

void infoCircle(QPainter& p) {
  p.drawEllipse(QRectF(3, 3, 18, 18));
  p.drawLine(QPointF(12, 11), QPointF(12, 17));
  QPen dot = p.pen();
  dot.setWidthF(2.6);
  p.save();
  p.setPen(dot);
  // A point drawn with a round-capped pen is a filled disc as wide as the pen, here 2.6 units, so
  // the pen set up by the caller must keep its round cap.
  p.drawPoint(QPointF(12, 7.6));
  p.restore();
}

void checkmark(QPainter& p) {
  QPainterPath tick;
  tick.moveTo(5, 12.5);
  tick.lineTo(10, 17.5);
  tick.lineTo(19, 6.5);
  p.drawPath(tick);
}

void questionmarkCircle(QPainter& p) {
  p.drawEllipse(QRectF(3, 3, 18, 18));
  QPainterPath hook;
  hook.moveTo(9.4, 9.6);
  hook.cubicTo(9.4, 7.6, 10.6, 6.8, 12, 6.8);
  hook.cubicTo(13.6, 6.8, 14.7, 7.9, 14.7, 9.3);
  hook.cubicTo(14.7, 11.4, 12, 11.6, 12, 13.8);
  p.drawPath(hook);
  QPen dot = p.pen();
  dot.setWidthF(2.4);
  p.save();
  p.setPen(dot);
  p.drawPoint(QPointF(12, 17.2));
  p.restore();
}

// Two overlapping rectangles: the brand's stand-in when the wordmark is missing.
void rectangleOnRectangle(QPainter& p) {
  p.drawRoundedRect(QRectF(7.5, 4.5, 13, 10), 2, 2);
  QPainterPath back;
  back.moveTo(7.5, 9.5);
  back.lineTo(5.5, 9.5);
  back.quadTo(3.5, 9.5, 3.5, 11.5);
  back.lineTo(3.5, 17.5);
  back.quadTo(3.5, 19.5, 5.5, 19.5);
  back.lineTo(14.5, 19.5);
  back.quadTo(16.5, 19.5, 16.5, 17.5);
  back.lineTo(16.5, 14.5);
  p.drawPath(back);
}

// A bar between two chevrons that point at it (compress) or away from it (expand).
void rectangleVertical(QPainter& p, bool expand) {
  p.drawRoundedRect(QRectF(4, 9, 16, 6), 1.5, 1.5);
  // These are the y values of the upper chevron; the lower one mirrors them at 24. Expanding puts
  // the tips at 2.5 and 21.5, outside their bases at 6.5 and 17.5; compressing puts them at 7 and
  // 17, next to the bar that spans 9 to 15.
  const double tip = expand ? 2.5 : 7;
  const double base = expand ? 6.5 : 3;
  p.drawPolyline(QPolygonF{QPointF(9, base), QPointF(12, tip), QPointF(15, base)});
  p.drawPolyline(QPolygonF{QPointF(9, 24 - base), QPointF(12, 24 - tip), QPointF(15, 24 - base)});
}

void pin(QPainter& p, bool filled) {
  QPainterPath head;
  head.moveTo(8, 3.5);
  head.lineTo(16, 3.5);
  head.lineTo(15, 5);
  head.lineTo(15, 10);
  head.lineTo(18, 14);
  head.lineTo(6, 14);
  head.lineTo(9, 10);
  head.lineTo(9, 5);
  head.closeSubpath();
  // The fill takes the pen's colour because the brush is empty. The outline is stroked in both
  // cases, so the two variants have the same outer size.
  if (filled) p.fillPath(head, p.pen().color());
  p.drawPath(head);
  p.drawLine(QPointF(12, 14), QPointF(12, 21));
}

void playRectangleFill(QPainter& p) {
  QPainterPath frame;
  frame.addRoundedRect(QRectF(2.5, 5, 19, 14), 3, 3);
  QPainterPath play;
  play.moveTo(10, 8.8);
  play.lineTo(15.6, 12);
  play.lineTo(10, 15.2);
  play.closeSubpath();
  // The triangle is cut out of the frame rather than painted over it, so whatever lies behind the
  // icon shows through.
  p.fillPath(frame.subtracted(play), p.pen().color());
}

void ellipsis(QPainter& p) {
  QPen dot = p.pen();
  dot.setWidthF(2.8);
  p.save();
  p.setPen(dot);
  for (double x : {6.0, 12.0, 18.0}) p.drawPoint(QPointF(x, 12));
  p.restore();
}

void rectangleStackBadgePlus(QPainter& p) {
  p.drawRoundedRect(QRectF(3, 8, 15, 12), 2, 2);
  p.drawLine(QPointF(5, 5.5), QPointF(14, 5.5));
  p.drawLine(QPointF(7, 3), QPointF(12, 3));
  QPainterPath badge;
  badge.addEllipse(QRectF(14, 13, 9, 9));
  // The badge is filled over the rectangle's lower right corner, then the plus is drawn on it in
  // black whatever the icon's colour, since the pen's own colour would vanish against the fill.
  p.fillPath(badge, p.pen().color());
  p.save();
  QPen cross = p.pen();
  cross.setColor(Qt::black);
  cross.setWidthF(1.5);
  p.setPen(cross);
  p.drawLine(QPointF(18.5, 15.3), QPointF(18.5, 19.7));
  p.drawLine(QPointF(16.3, 17.5), QPointF(20.7, 17.5));
  p.restore();
}

}  // namespace

QPixmap symbol(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
  // The pixmap holds physical pixels while the painter works in logical ones. For size 16 at ratio
  // 2 it is 32 × 32 pixels, the scale is 16 / 24, and a pen of 1.8 units comes out 2.4 physical
  // pixels wide.
  QPixmap picture(QSize(size, size) * devicePixelRatio);
  picture.setDevicePixelRatio(devicePixelRatio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 24.0, size / 24.0);
  QPen pen(color, name == QStringLiteral("checkmark") ? 2.6 : 1.8);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  if (name == QStringLiteral("film"))
    film(painter);
  else if (name == QStringLiteral("hourglass"))
    hourglass(painter);
  else if (name == QStringLiteral("info.circle"))
    infoCircle(painter);
  else if (name == QStringLiteral("checkmark"))
    checkmark(painter);
  else if (name == QStringLiteral("questionmark.circle"))
    questionmarkCircle(painter);
  else if (name == QStringLiteral("rectangle.on.rectangle"))
    rectangleOnRectangle(painter);
  else if (name == QStringLiteral("rectangle.compress.vertical"))
    rectangleVertical(painter, false);
  else if (name == QStringLiteral("rectangle.expand.vertical"))
    rectangleVertical(painter, true);
  else if (name == QStringLiteral("pin"))
    pin(painter, false);
  else if (name == QStringLiteral("pin.fill"))
    pin(painter, true);
  else if (name == QStringLiteral("play.rectangle.fill"))
    playRectangleFill(painter);
  else if (name == QStringLiteral("ellipsis"))
    ellipsis(painter);
  else if (name == QStringLiteral("rectangle.stack.badge.plus"))
    rectangleStackBadgePlus(painter);
  return picture;
}

}  // namespace glowmark::operator_symbols
