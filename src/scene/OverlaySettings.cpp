/*
 * Works out where the camera picture and the logo sit on the canvas, and stores both layouts as
 * JSON. Positions and sizes are kept as given and are limited only when a rectangle is computed,
 * so reading and writing do not alter an out-of-range value. A non-finite number has a fallback in
 * the geometry, but makes toJson throw EncodeError.
 */
#include "scene/OverlaySettings.h"

#include <algorithm>
#include <cmath>

#include "scene/Canvas.h"
#include "scene/JsonCodec.h"
#include "scene/Scene.h"

namespace glowmark {
namespace {

// -1…1 mapped to 0…2; a non-finite position centres the picture.
double positionFactor(double value) {
  // Needed before the clamp, which would pass a NaN through. Infinities also go to the centre, not
  // to an edge.
  if (!std::isfinite(value)) return 1;
  return std::clamp(value, -1.0, 1.0) + 1;
}

// The position shares out the space left over beside the picture: -1 gives 0, 0 gives half of it
// and 1 gives all. An x of 0.9 becomes 1.9 / 2, or 95 percent of the free width, so a picture
// smaller than the canvas stays inside it.
QPointF origin(double width, double height, double x, double y) {
  return QPointF((canvas::kWidth - width) * positionFactor(x) / 2, (canvas::kHeight - height) * positionFactor(y) / 2);
}

}  // namespace

QRectF CameraOverlaySettings::rect() const {
  // Full frame ignores size and position, but they stay stored for when it is switched off.
  if (fullFrame) return QRectF(0, 0, canvas::kWidth, canvas::kHeight);
  // Size is a fraction of the canvas width: 0.8 is drawn as 0.55 and 0.05 as 0.12.
  const double w = std::isfinite(size) ? std::clamp(size, 0.12, 0.55) * canvas::kWidth : 0.26 * canvas::kWidth;
  const double h = w * 9 / 16;
  return QRectF(origin(w, h, x, y), QSizeF(w, h));
}

QJsonObject CameraOverlaySettings::toJson() const {
  return QJsonObject{{QStringLiteral("deviceID"), deviceID},
                     {QStringLiteral("x"), json::number(x, "x")},
                     {QStringLiteral("y"), json::number(y, "y")},
                     {QStringLiteral("size"), json::number(size, "size")},
                     {QStringLiteral("mirrored"), mirrored},
                     {QStringLiteral("fill"), fill},
                     {QStringLiteral("border"), border},
                     {QStringLiteral("fullFrame"), fullFrame}};
}

CameraOverlaySettings CameraOverlaySettings::fromJson(const QJsonObject& o) {
  return CameraOverlaySettings{.deviceID = json::requiredString(o, "deviceID"),
                               .x = json::requiredNumber(o, "x"),
                               .y = json::requiredNumber(o, "y"),
                               .size = json::requiredNumber(o, "size"),
                               .mirrored = json::requiredBool(o, "mirrored"),
                               .fill = json::requiredBool(o, "fill"),
                               .border = json::requiredBool(o, "border"),
                               .fullFrame = json::requiredBool(o, "fullFrame")};
}

bool operator==(const CameraOverlaySettings& a, const CameraOverlaySettings& b) {
  // Numbers are compared as stored, so sizes 0.6 and 0.8 differ although both are drawn at 0.55.
  return json::textEqual(a.deviceID, b.deviceID) && a.x == b.x && a.y == b.y && a.size == b.size &&
         a.mirrored == b.mirrored && a.fill == b.fill && a.border == b.border && a.fullFrame == b.fullFrame;
}

QRectF LogoOverlaySettings::imageRect(double width, double height) const {
  // The side of a square box, taken from the canvas width for both directions.
  const double box = std::isfinite(size) ? std::clamp(size, 0.04, 0.5) * canvas::kWidth : 0.16 * canvas::kWidth;
  // The smaller scale makes both sides fit and keeps the proportions: a 200 by 100 picture in a
  // box of 160 gets 0.8 and becomes 160 by 80. Small pictures are enlarged in the same way. The
  // lower bound of 1 prevents a division by zero.
  const double k = std::min(box / std::max(width, 1.0), box / std::max(height, 1.0));
  const double w = width * k;
  const double h = height * k;
  return QRectF(origin(w, h, x, y), QSizeF(w, h));
}

QJsonObject LogoOverlaySettings::toJson() const {
  QJsonObject o{{QStringLiteral("enabled"), enabled},
                {QStringLiteral("x"), json::number(x, "x")},
                {QStringLiteral("y"), json::number(y, "y")},
                {QStringLiteral("size"), json::number(size, "size")}};
  // Without a picture the key is left out, and optionalBytes reads that back as no picture.
  if (png) o.insert(QStringLiteral("png"), json::bytes(*png));
  return o;
}

LogoOverlaySettings LogoOverlaySettings::fromJson(const QJsonObject& o) {
  return LogoOverlaySettings{.png = json::optionalBytes(o, "png"),
                             .enabled = json::requiredBool(o, "enabled"),
                             .x = json::requiredNumber(o, "x"),
                             .y = json::requiredNumber(o, "y"),
                             .size = json::requiredNumber(o, "size")};
}

bool operator==(const LogoOverlaySettings& a, const LogoOverlaySettings& b) {
  return a.png == b.png && a.enabled == b.enabled && a.x == b.x && a.y == b.y && a.size == b.size;
}

}  // namespace glowmark
