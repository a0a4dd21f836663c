#pragma once

// The scene-preparation command of the companion service and the scene it
// carries. A command is accepted only when it is addressed to exactly this
// paired device scope, is fresh, and its scene and asset list agree.

#include <QDateTime>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <optional>
#include <vector>

#include "cloud/CloudAsset.h"
#include "cloud/CloudRecords.h"
#include "scene/Scene.h"

namespace glowmark {

struct CloudScene {
  QString headline;
  QString name;
  QString subtitle;
  QString accent;
  QString textColor;
  QString background;
  QString placement;
  QString font;
  double textScale = 1.0;
  double subjectScale = 0.9;
  double subjectX = 0;
  bool useCutout = false;
  bool isKaraoke = false;
  std::optional<QString> imageAssetId;
  std::optional<QString> cutoutAssetId;
  std::optional<QString> videoAssetId;

  // Reads and checks a scene object. Throws CloudFailure::invalid ("Scene is
  // not an object", "Unknown scene fields", "Scene values exceed supported
  // bounds") or json::DecodeError for a missing key or a wrong type.
  static CloudScene validated(const QJsonValue& value);

  // The workspace scene made from this one and the verified cache files (asset
  // id → file path). Throws CloudFailure::invalid for a referenced asset that
  // has no file ("Image asset absent", "Video asset absent", "Cutout asset
  // absent"), or platform::FileError when the cut-out cannot be read.
  Scene local(const QMap<QString, QString>& files, const std::optional<QByteArray>& videoPoster) const;

  friend bool operator==(const CloudScene&, const CloudScene&) = default;
};

struct CloudManifest {
  QString commandId;
  QString deviceId;
  QString workspaceId;
  QString venueId;
  QString sceneId;
  qint64 revision = 0;
  qint64 sequence = 0;
  QDateTime expires;
  CloudScene scene;
  std::vector<CloudAsset> assets;

  static constexpr int kMaxAssets = 3;
  static constexpr qint64 kMaxTotalBytes = 209'715'200;  // 200 MiB
  static constexpr qint64 kMaxLifetimeSeconds = 3600;

  // Throws CloudFailure::invalid ("Expired, unordered or mismatched command"
  // and the scene's and assets' own texts) or json::DecodeError.
  static CloudManifest parse(const QJsonValue& command, const CloudCredential& credential,
                             const QDateTime& now = QDateTime::currentDateTimeUtc());
};

}  // namespace glowmark
