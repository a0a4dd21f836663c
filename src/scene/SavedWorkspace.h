#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

#include "scene/DeckTransitionSettings.h"
#include "scene/LibraryRecords.h"
#include "scene/OverlaySettings.h"
#include "scene/RequestDisplaySettings.h"
#include "scene/Scene.h"

namespace glowmark {

// The root of "workspace.json". Reading is all or nothing; absent optional
// members stay absent here, and the workspace puts its defaults in their place.
struct SavedWorkspace {
  Scene draft;
  std::vector<KaraokeEntry> queue;
  std::optional<std::vector<SavedCelebration>> library;
  std::optional<LogoOverlaySettings> logo;
  std::optional<QString> recordingAudioDeviceID;
  std::optional<bool> textEnabled;
  std::optional<DeckTransitionSettings> mixTransitions;
  std::optional<CameraOverlaySettings> camera;
  std::optional<RequestDisplaySettings> requestDisplay;

  QJsonObject toJson() const;  // throws json::EncodeError when any number is not finite
  QByteArray encode() const;   // compact JSON text
  static SavedWorkspace fromJson(const QJsonObject& object);  // throws json::DecodeError
  static SavedWorkspace decode(const QByteArray& text);       // throws json::DecodeError
};

}  // namespace glowmark
