#include "operator/OperatorSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace glowmark::operator_symbols {

namespace {

// Each symbol is drawn into a 24 × 24 box.
void film(QPainter& p) {
  p.drawRoundedRect(QRectF(4, 3, 16, 18), 2.5, 2.5);
  p.drawLine(QPointF(8, 3), QPointF(8, 21));
  p.drawLine(QPointF(16, 3), QPointF(16, 21));
  p.drawLine(QPointF(8, 12), QPointF(16, 12));
  for (double y : {7.0, 12.0, 17.0}) {
    p.drawLine(QPointF(4, y), QPointF(8, y));
    p.drawLine(QPointF(16, y), QPointF(20, y));
  }
}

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

}  // namespace

QPixmap symbol(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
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
  return picture;
}

}  // namespace glowmark::operator_symbols
