#include "serato/SeratoMediaIdentity.h"

#include "scene/JsonCodec.h"

namespace glowmark {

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
  object.insert(QStringLiteral("device"), json::unsignedInteger(device));
  object.insert(QStringLiteral("inode"), json::unsignedInteger(inode));
  if (volume) object.insert(QStringLiteral("volume"), *volume);
  return object;
}

SeratoMediaIdentity SeratoMediaIdentity::fromJson(const QJsonObject& object) {
  return SeratoMediaIdentity{.device = json::requiredUnsigned(object, "device"),
                             .inode = json::requiredUnsigned(object, "inode"),
                             .volume = json::optionalString(object, "volume")};
}

}  // namespace glowmark
