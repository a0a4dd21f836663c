#include <gtest/gtest.h>

#include <QJsonDocument>

#include "scene/JsonCodec.h"
#include "serato/SeratoMediaRecords.h"

using namespace glowmark;

namespace {

SeratoMediaIdentity identity(std::uint64_t device, std::uint64_t inode) {
  SeratoMediaIdentity result;
  result.device = device;
  result.inode = inode;
  return result;
}

QStringList keysOf(const QByteArray& text) {
  QStringList keys = QJsonDocument::fromJson(text).object().keys();
  keys.sort();
  return keys;
}

}  // namespace

TEST(MediaRecords, PermissionRecordRoundTrips) {
  QByteArray odd(257, '\0');
  for (int i = 0; i < odd.size(); ++i) odd[i] = char(i * 7);
  const SeratoMediaPermissionRecord record{
      .schema = 1,
      .scope = QStringLiteral("local"),
      .bookmarks = {{.data = odd,
                     .securityScoped = true,
                     .identity = {.device = 2049,
                                  .inode = 9007199254740993ull,
                                  .volume = QStringLiteral("00ab00cd00ef0012")}},
                    {.data = QByteArray("a"), .securityScoped = false, .identity = identity(5, 6)}},
      .preferredMode = QStringLiteral("Follow DJ software"),
      .revision = QStringLiteral("8D0C4C62-7A3B-4C57-9E10-1B2C3D4E5F60"),
      .fallbackIdentity = identity(1, 2)};
  const QByteArray text = record.encode();
  EXPECT_FALSE(text.contains('\n'));
  const SeratoMediaPermissionRecord decoded = SeratoMediaPermissionRecord::decode(text);
  EXPECT_EQ(decoded, record);
  // Equality of identities is looser than field by field, so check the fields.
  EXPECT_EQ(decoded.bookmarks[0].data, odd);
  EXPECT_EQ(decoded.bookmarks[0].identity.inode, 9007199254740993ull);
  EXPECT_EQ(decoded.bookmarks[0].identity.volume, record.bookmarks[0].identity.volume);
  EXPECT_EQ(decoded.bookmarks[1].identity.volume, std::nullopt);
  EXPECT_EQ(QJsonDocument::fromJson(text)
                .object()[QStringLiteral("bookmarks")][0][QStringLiteral("data")]
                .toString(),
            QString::fromLatin1(odd.toBase64()));
}

TEST(MediaRecords, OptionalKeysAreLeftOutAndMayBeNull) {
  SeratoMediaPermissionRecord bare;
  bare.scope = QStringLiteral("s");
  bare.revision = QStringLiteral("r");
  EXPECT_EQ(keysOf(bare.encode()), (QStringList{"bookmarks", "revision", "schema", "scope"}));
  EXPECT_EQ(keysOf(json::compact(identity(1, 2).toJson())), (QStringList{"device", "inode"}));

  const auto identity =
      SeratoMediaIdentity::fromJson(json::parseObject(R"({"device":3,"inode":4,"volume":null})"));
  EXPECT_EQ(identity.volume, std::nullopt);
  const auto withExtra = SeratoMediaPermissionRecord::decode(
      R"({"schema":1,"scope":"s","bookmarks":[],"revision":"r","preferredMode":null,"unknown":[1,2]})");
  EXPECT_EQ(withExtra, bare);

  const SeratoMediaAuthority authority{.revision = QStringLiteral("r"), .revoked = true, .preferredMode = {}};
  EXPECT_EQ(keysOf(authority.encode()), (QStringList{"revision", "revoked"}));
  EXPECT_EQ(SeratoMediaAuthority::decode(authority.encode()), authority);
  const SeratoMediaAuthority withMode{
      .revision = QStringLiteral("r"), .revoked = false, .preferredMode = QStringLiteral("Karaoke")};
  EXPECT_EQ(SeratoMediaAuthority::decode(withMode.encode()), withMode);
}

TEST(MediaRecords, MalformedFilesCannotBeRead) {
  const char* unreadable[] = {
      R"({"schema":1,"scope":"s","revision":"r"})",                   // no bookmarks
      R"({"schema":"1","scope":"s","bookmarks":[],"revision":"r"})",  // schema as text
      R"({"schema":1.5,"scope":"s","bookmarks":[],"revision":"r"})",
      R"({"schema":1,"scope":"s","bookmarks":[{"data":"YQ==","securityScoped":true,"identity":{"device":-1,"inode":2}}],"revision":"r"})",
      R"({"schema":1,"scope":"s","bookmarks":[{"data":"YQ","securityScoped":true,"identity":{"device":1,"inode":2}}],"revision":"r"})",
      R"({"schema":1,"scope":"s","bookmarks":[{"data":"YQ==","identity":{"device":1,"inode":2}}],"revision":"r"})",
      R"({"schema":1,"scope":"s","bookmarks":[],"revision":"r","fallbackIdentity":{"device":1}})",
      R"([])",
  };
  for (const char* text : unreadable)
    EXPECT_THROW(SeratoMediaPermissionRecord::decode(text), json::DecodeError) << text;
  EXPECT_THROW(SeratoMediaAuthority::decode(R"({"revision":"r","revoked":"no"})"), json::DecodeError);
  // Identity numbers beyond what the file can hold exactly are refused, not rounded.
  EXPECT_THROW(identity(1, 1ull << 63).toJson(), json::EncodeError);
}
