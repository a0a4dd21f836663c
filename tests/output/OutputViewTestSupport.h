#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>

#include "output/OutputView.h"
#include "platform/layers/Layer.h"
#include "scene/Scene.h"

namespace glowmark::test {

inline QImage solidPicture(const QColor& colour, QSize size = QSize(1920, 1080)) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(colour);
  return image;
}

// A picture whose left half is `left` and right half `right`, so that a mirrored or
// upside-down draw shows.
inline QImage halvesPicture(const QColor& left, const QColor& right, QSize size) {
  QImage image = solidPicture(left, size);
  QPainter(&image).fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()),
                            right);
  return image;
}

// The widget's whole tree (letterbox included) at `time`, at the widget's size.
inline QImage drawView(const OutputView& view, double time) {
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  platform::renderLayerTree(*view.viewLayer(), painter, time, QSizeF(view.size()));
  return image;
}

// One layer drawn alone on a transparent canvas, at its own place, at `time`.
inline QImage drawLayer(const platform::Layer& layer, double time) {
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  platform::renderLayerTree(layer, painter, time);
  return image;
}

inline Scene sceneWithMotion(const QString& motion, double speed = 1) {
  Scene scene;
  scene.style = CelebrationStyle{.motion = motion, .speed = speed};
  return scene;
}

// The begin time of the animation under `key` on a layer (the media clock at the commit).
inline double beginTimeOf(const platform::Layer& layer, const QString& key) {
  const auto animation = layer.animation(key);
  return animation ? platform::animationBeginTime(*animation).value_or(-1) : -1;
}

}  // namespace glowmark::test
