/*
 * Paints the programme's layer tree at a given time, through a caller's painter or into a new
 * black image.
 */
#include "output/ProgrammeCanvas.h"

namespace glowmark::programmecanvas {

void paintProgramme(const platform::Layer& programme, QPainter& painter, double time) {
  platform::renderLayerTree(programme, painter, time, platform::kCanvasSize);
}

QImage renderProgramme(const platform::Layer& programme, double time, QSize size) {
  if (size.isEmpty()) return QImage();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.fill(Qt::black);
  QPainter painter(&image);
  // Each axis scales separately, so a size with other proportions than the canvas stretches the
  // picture.
  painter.scale(size.width() / platform::kCanvasSize.width(), size.height() / platform::kCanvasSize.height());
  paintProgramme(programme, painter, time);
  return image;
}

}  // namespace glowmark::programmecanvas
