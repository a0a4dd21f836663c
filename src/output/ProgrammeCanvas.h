#pragma once

#include <QImage>
#include <QPainter>
#include <QSize>

#include "platform/layers/Layer.h"

// Drawing the programme tree of an OutputView (its programmeLayer()) away from the
// widget: the recorder and the publishers draw the same tree at a frame's time.
namespace glowmark::programmecanvas {

// Draws the programme at `time` (media clock) into the painter's current coordinates,
// taken as a 1920×1080 canvas (scale the painter to draw smaller). Draws no background.
void paintProgramme(const platform::Layer& programme, QPainter& painter, double time);

// The programme at `time` on black, scaled to `size` (premultiplied ARGB); a null picture
// for an empty size or when memory runs out.
QImage renderProgramme(const platform::Layer& programme, double time, QSize size = QSize(1920, 1080));

}  // namespace glowmark::programmecanvas
