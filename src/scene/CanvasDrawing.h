#pragma once

#include <QColor>
#include <QGradient>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include "scene/Canvas.h"

namespace glowmark::canvas {

// Painter moves written in the canvas's y-up terms. The painter itself stays
// y-down (so text is upright); each y-up step is converted here and nowhere else.

// Moves what is drawn next by (dx, dy), dy upwards.
inline void translateUp(QPainter& painter, double dx, double dy) {
  painter.translate(dx, -dy);
}

// Scales what is drawn next by `factor` about a canvas point.
inline void scaleAbout(QPainter& painter, const QPointF& yUpCentre, double factor) {
  const QPointF centre = toQt(yUpCentre);
  painter.translate(centre);
  painter.scale(factor, factor);
  painter.translate(-centre);
}

// A linear gradient over a canvas rectangle at an angle measured on the y-up
// canvas (0° runs left to right, 90° bottom to top), stretched so that the first
// colour touches one corner and the last the opposite corner.
QLinearGradient angledGradient(const QRectF& yUpRect, double degrees);

// Colour stops that blend straight (not premultiplied) colour and alpha, so a
// fade towards a clear colour darkens the way the canvas's gradients always have.
QGradientStops straightStops(const QColor& from, const QColor& to, int steps = 32);

// Draws a whole picture into a rectangle of the painter's coordinates. A picture
// made much smaller is first reduced by area averaging (bilinear sampling alone
// would alias fine detail), then drawn with smooth sampling and no edge antialiasing.
void drawPicture(QPainter& painter, const QImage& image, const QRectF& rect);

}  // namespace glowmark::canvas
