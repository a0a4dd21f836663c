#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace glowmark::platform {

// One release that the update feed lists.
struct UpdateItem {
  QString versionString{};         // compared with the installed version ("1.10.2")
  QString displayVersionString{};  // shown to the operator; the version string when the feed gives none
  QUrl url{};                      // the archive; fetched over HTTPS only
  qint64 length = 0;               // the archive's exact size in bytes
  QByteArray edSignature{};        // 64-byte Ed25519 signature over the archive's bytes
};

// The feed as read, items in the feed's order.
struct UpdateFeed {
  QList<UpdateItem> items{};
};

}  // namespace glowmark::platform
