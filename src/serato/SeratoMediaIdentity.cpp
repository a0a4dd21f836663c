/*
 * Carries an item's identity between the platform's form, this value type and JSON, field by field
 * in both directions. Equality is the one judgement made here, and it goes to the platform once
 * both sides are converted back. A new field has to pass through from, fileIdentity, toJson and
 * fromJson alike, or it silently drops out of comparison or storage.
 */
#include "serato/SeratoMediaIdentity.h"

#include "scene/JsonCodec.h"

namespace glowmark {

// The defaulted comparisons of the stored records end here too, so two records can be equal
// although their device numbers differ.
bool operator==(const SeratoMediaIdentity& a, const SeratoMediaIdentity& b) {
  return platform::sameFileObject(a.fileIdentity(), b.fileIdentity());
}

SeratoMediaIdentity SeratoMediaIdentity::from(const platform::FileIdentity& identity) {
  return SeratoMediaIdentity{.device = identity.device,
                             .inode = identity.inode,
                             .volume = identity.volume,
                             .volumeUUID = identity.volumeUUID,
                             .item = identity.item};
}

platform::FileIdentity SeratoMediaIdentity::fileIdentity() const {
  return platform::FileIdentity{
      .device = device, .inode = inode, .volume = volume, .volumeUUID = volumeUUID, .item = item};
}

QJsonObject SeratoMediaIdentity::toJson() const {
  QJsonObject object;
  object.insert(QStringLiteral("device"), json::unsignedInteger(device));
  object.insert(QStringLiteral("inode"), json::unsignedInteger(inode));
  // An unknown value leaves its key out, so an absent volume stays distinct from an empty name.
  if (volume) object.insert(QStringLiteral("volume"), *volume);
  if (volumeUUID) object.insert(QStringLiteral("volumeUUID"), *volumeUUID);
  if (item) {
    QJsonObject place{{QStringLiteral("path"), item->path},
                      {QStringLiteral("directory"), item->directory},
                      {QStringLiteral("size"), json::unsignedInteger(item->size)},
                      {QStringLiteral("modified"), json::unsignedInteger(item->modified)}};
    if (item->created) place.insert(QStringLiteral("created"), json::unsignedInteger(*item->created));
    object.insert(QStringLiteral("volumeItem"), place);
  }
  return object;
}

SeratoMediaIdentity SeratoMediaIdentity::fromJson(const QJsonObject& object) {
  SeratoMediaIdentity identity{.device = json::requiredUnsigned(object, "device"),
                               .inode = json::requiredUnsigned(object, "inode"),
                               .volume = json::optionalString(object, "volume"),
                               .volumeUUID = json::optionalString(object, "volumeUUID")};
  // Without the nested object the identity simply has no item. Once it is there, its four required
  // keys must decode, so a partial one throws.
  if (const auto place = json::optionalObject(object, "volumeItem")) {
    platform::VolumeItem item{.path = json::requiredString(*place, "path"),
                              .directory = json::requiredBool(*place, "directory"),
                              .size = json::requiredUnsigned(*place, "size"),
                              .modified = json::requiredUnsigned(*place, "modified")};
    // A null counts as absent here, like a missing key.
    if (place->contains(QStringLiteral("created")) && !place->value(QStringLiteral("created")).isNull())
      item.created = json::requiredUnsigned(*place, "created");
    identity.item = item;
  }
  return identity;
}

}  // namespace glowmark
