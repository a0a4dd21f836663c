#pragma once

#include <QImage>
#include <optional>

#include "scene/Canvas.h"
#include "scene/OverlaySettings.h"

// The camera layer of a recorded programme frame, arranged as the programme
// canvas shows it live: the layout's outer rectangle, a 4-pixel white frame (or
// none), a black backing, the camera picture fitted or filling, mirrored when
// asked. May be called from any thread.
namespace glowmark::CameraOverlayRenderer {

// The layer as a picture of the outer rectangle (canvas pixels) placed on that
// rectangle; none for a camera picture without pixels.
std::optional<CanvasPicture> image(const QImage& frame, const CameraOverlaySettings& settings);

}  // namespace glowmark::CameraOverlayRenderer
