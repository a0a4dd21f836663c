#pragma once

// One private media file of the companion service: a photo, a cut-out PNG or a
// video. Nothing the service says about it is trusted: the record is checked on
// its own, and the bytes against the record.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace glowmark {

struct CloudAsset {
  QString id;
  QString name;
  QString mime;
  qint64 size = 0;
  QString sha256;
  std::optional<QString> sourceAssetId;

  static constexpr qint64 kMaxSize = 104'857'600;  // 100 MiB

  // The cache file extension for the media type; empty for an unsupported one.
  QString ext() const;

  // Throws CloudFailure::invalid("Invalid or unsupported asset metadata").
  void validate() const;

  // Throws CloudFailure::invalid with the text of the first check that fails:
  // the record's, then size and digest, then the media type's signature, then
  // (images) pixel dimensions read from the header without decoding pixels.
  void verify(const QByteArray& bytes) const;

  static CloudAsset fromJson(const QJsonObject& object);  // throws json::DecodeError
  friend bool operator==(const CloudAsset&, const CloudAsset&) = default;
};

// 64 lower-case hexadecimal digits of the SHA-256 digest.
QString sha256Hex(const QByteArray& bytes);

}  // namespace glowmark
