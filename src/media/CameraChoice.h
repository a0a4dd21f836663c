#pragma once

#include <QString>

namespace glowmark {

// A camera the operator can choose: its unique identifier and its name.
struct CameraChoice {
  QString id;
  QString name;
  friend bool operator==(const CameraChoice&, const CameraChoice&) = default;
};

}  // namespace glowmark
