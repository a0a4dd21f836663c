#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "platform/files/FileIdentity.h"

namespace glowmark {

// Which file-system object a granted path named when it was granted. An item
// replaced under the same path is another object; a volume remounted with the
// same identity keeps its items' identities.
struct SeratoMediaIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::optional<QString> volume;
  // The volume's UUID, and on file systems that number inodes anew at every mount (FAT, exFAT)
  // the item's place and look on it: what knows a removable drive's items again after a re-plug.
  // Both are absent in records written before they were kept.
  std::optional<QString> volumeUUID;
  std::optional<platform::VolumeItem> item;

  // Not field by field (platform::sameFileObject): where both know the item's place, the same
  // place, kind and look on the same volume; otherwise equal inodes and, when both carry a
  // volume, equal volumes; otherwise equal device numbers.
  friend bool operator==(const SeratoMediaIdentity& a, const SeratoMediaIdentity& b);

  static SeratoMediaIdentity from(const platform::FileIdentity& identity);
  platform::FileIdentity fileIdentity() const;

  // Keys "device", "inode" and the optional "volume", "volumeUUID" and "volumeItem" (an object
  // with "path", "directory", "size", "modified" and the optional "created"; times in
  // nanoseconds since 1970). The numbers are exact over
  // the whole unsigned 64-bit range when the record is written with
  // json::compactExact and read with json::parseObjectExact.
  QJsonObject toJson() const;
  // Throws json::DecodeError.
  static SeratoMediaIdentity fromJson(const QJsonObject& object);
};

}  // namespace glowmark
