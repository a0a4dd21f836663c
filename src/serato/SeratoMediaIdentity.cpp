#include "serato/SeratoMediaIdentity.h"

#include <limits>

#include "scene/JsonCodec.h"

namespace glowmark {
namespace {

QJsonValue unsignedNumber(std::uint64_t value, const char* key) {
  if (value > std::uint64_t(std::numeric_limits<qint64>::max()))
    throw json::EncodeError(QStringLiteral("\"%1\" is too large to store").arg(QLatin1String(key)));
  return QJsonValue(qint64(value));
}

std::uint64_t requiredUnsigned(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull())
    throw json::DecodeError(QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
  // The reader keeps whole numbers exactly as 64-bit integers; a fraction, a
  // negative number or one beyond that range is not an identity number.
  const qint64 number = value.toInteger(-1);
  if (!value.isDouble() || number < 0)
    throw json::DecodeError(QStringLiteral("\"%1\" is not an unsigned integer").arg(QLatin1String(key)));
  return std::uint64_t(number);
}

}  // namespace

bool operator==(const SeratoMediaIdentity& a, const SeratoMediaIdentity& b) {
  return platform::sameFileObject(a.fileIdentity(), b.fileIdentity());
}

SeratoMediaIdentity SeratoMediaIdentity::from(const platform::FileIdentity& identity) {
  return SeratoMediaIdentity{.device = identity.device, .inode = identity.inode, .volume = identity.volume};
}

platform::FileIdentity SeratoMediaIdentity::fileIdentity() const {
  return platform::FileIdentity{.device = device, .inode = inode, .volume = volume};
}

QJsonObject SeratoMediaIdentity::toJson() const {
  QJsonObject object;
  object.insert(QStringLiteral("device"), unsignedNumber(device, "device"));
  object.insert(QStringLiteral("inode"), unsignedNumber(inode, "inode"));
  if (volume) object.insert(QStringLiteral("volume"), *volume);
  return object;
}

SeratoMediaIdentity SeratoMediaIdentity::fromJson(const QJsonObject& object) {
  return SeratoMediaIdentity{.device = requiredUnsigned(object, "device"),
                             .inode = requiredUnsigned(object, "inode"),
                             .volume = json::optionalString(object, "volume")};
}

}  // namespace glowmark
