#pragma once

#include <QJsonObject>
#include <QString>

namespace glowmark {

// The look and display time of a guest-request banner. Values are stored as
// given; size and duration are read through their clamps.
struct RequestDisplaySettings {
  QString position = QStringLiteral("Lower third");
  QString motion = QStringLiteral("Still");
  QString font = QStringLiteral("Space Grotesk");
  QString accent = QStringLiteral("#42E8D0");
  QString textColor = QStringLiteral("#FFFFFF");
  double size = 64;
  double duration = 20;

  double safeSize() const;      // 28…100, 64 when not finite
  double safeDuration() const;  // 5…60 s, 20 when not finite

  QJsonObject toJson() const;  // throws json::EncodeError on a non-finite number
  static RequestDisplaySettings fromJson(const QJsonObject& object);  // throws json::DecodeError
  friend bool operator==(const RequestDisplaySettings& a, const RequestDisplaySettings& b);
};

}  // namespace glowmark
