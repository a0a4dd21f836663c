#pragma once

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <optional>

#include "scene/Scene.h"
#include "scene/SceneColor.h"

// Turns a scene into pictures of the 1920×1080 programme canvas (origin bottom
// left, y up). Every picture is a fresh 8-bit premultiplied RGBA bitmap; a picture
// file or picture data that cannot be read is skipped without a message.
namespace glowmark::SceneRenderer {

// The canvas size, 1920×1080.
QSize size();

// The scene picture, bottom to top: preset colour, accent gradient and frame,
// template backdrop, backdrop picture (these only when not transparent), subject
// picture and vignette (with media), text at `time` seconds (with text).
QImage render(const Scene& scene, bool transparent, bool includeMedia, bool includeText, double time);

// Draws a picture centred on a canvas rectangle (y up), covering it when `fill`
// is on (the overflow is not clipped) and fitting inside it otherwise.
void drawBackdrop(QPainter& painter, const QImage& image, const QRectF& rect, bool fill);

// Subject picture and text on a transparent canvas, without the scene's movie,
// CD+G pair, poster and backdrop picture. Note the order: text before media.
QImage overlay(const Scene& scene, bool includeText, bool includeMedia, double time);

// PNG bytes of a picture; absent when it cannot be encoded.
std::optional<QByteArray> png(const QImage& image);

// A 320×180 library picture: the opaque render at time 0 with the motion "Still", scaled down.
QImage thumbnail(const Scene& scene);

}  // namespace glowmark::SceneRenderer
