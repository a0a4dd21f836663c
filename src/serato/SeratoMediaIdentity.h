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

  // Not field by field: equal inodes and, when both carry a volume, equal
  // volumes; otherwise equal device numbers.
  friend bool operator==(const SeratoMediaIdentity& a, const SeratoMediaIdentity& b);

  static SeratoMediaIdentity from(const platform::FileIdentity& identity);
  platform::FileIdentity fileIdentity() const;

  // Keys "device", "inode" and the optional "volume". The numbers are exact over
  // the whole unsigned 64-bit range when the record is written with
  // json::compactExact and read with json::parseObjectExact.
  QJsonObject toJson() const;
  // Throws json::DecodeError.
  static SeratoMediaIdentity fromJson(const QJsonObject& object);
};

}  // namespace glowmark
