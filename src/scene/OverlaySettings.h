#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QRectF>
#include <QString>
#include <optional>

namespace glowmark {

// The camera picture-in-picture layout on the programme canvas.
struct CameraOverlaySettings {
  QString deviceID;  // empty until a camera is chosen
  double x = 0.9;
  double y = -0.85;
  double size = 0.26;
  bool mirrored = false;
  bool fill = false;
  bool border = true;
  bool fullFrame = false;

  // Where the camera picture goes, in canvas pixels with y up.
  QRectF rect() const;

  QJsonObject toJson() const;
  static CameraOverlaySettings fromJson(const QJsonObject& object);
  friend bool operator==(const CameraOverlaySettings& a, const CameraOverlaySettings& b);
};

// The DJ's logo on the programme.
struct LogoOverlaySettings {
  std::optional<QByteArray> png;
  bool enabled = false;
  double x = 0.85;
  double y = 0.85;
  double size = 0.16;

  // Where a logo picture of the given size is drawn, in canvas pixels with y up.
  QRectF imageRect(double width, double height) const;

  QJsonObject toJson() const;
  static LogoOverlaySettings fromJson(const QJsonObject& object);
  friend bool operator==(const LogoOverlaySettings& a, const LogoOverlaySettings& b);
};

}  // namespace glowmark
