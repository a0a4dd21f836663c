/*
 * Checks that the media records survive encoding to JSON and decoding again, and that malformed
 * text raises json::DecodeError. Permission records nest identities in their bookmarks and in a
 * fallback, so most number and volume checks go through a whole record. Because identities compare
 * loosely, tests that care about exact values look at the single fields as well. Some expectations
 * read the JSON text itself, so that an encoder and decoder sharing the same mistake cannot hide
 * it.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "scene/JsonCodec.h"
#include "serato/SeratoMediaRecords.h"

using namespace glowmark;

namespace {

// Sets the two numbers only, leaving the volume, its UUID and the item's place absent, so tests
// can see that absent parts are not written.
SeratoMediaIdentity identity(std::uint64_t device, std::uint64_t inode) {
  SeratoMediaIdentity result;
  result.device = device;
  result.inode = inode;
  return result;
}

// Sorting makes the comparison independent of the order of keys. Text that does not parse to an
// object gives an empty list, which no test expects.
QStringList keysOf(const QByteArray& text) {
  QStringList keys = QJsonDocument::fromJson(text).object().keys();
  keys.sort();
  return keys;
}

}  // namespace

TEST(MediaRecords, PermissionRecordRoundTrips) {
  // Since 7 is odd, i * 7 modulo 256 runs through each byte value once in the first 256 steps, and
  // the last byte is 0 again. The length of 257 leaves a remainder of 2 when divided by 3, so the
  // Base64 text also needs padding.
  QByteArray odd(257, '\0');
  for (int i = 0; i < odd.size(); ++i) odd[i] = char(i * 7);
  // The inode 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a detour
  // through double would turn it into 9007199254740992.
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
  // Reads the bookmark with plain QJsonDocument to fix the stored form as padded standard Base64,
  // which a round trip alone would not show.
  EXPECT_EQ(QJsonDocument::fromJson(text)
                .object()[QStringLiteral("bookmarks")][0][QStringLiteral("data")]
                .toString(),
            QString::fromLatin1(odd.toBase64()));
}

TEST(MediaRecords, OptionalKeysAreLeftOutAndMayBeNull) {
  // The schema is left at its default. Comparing this record below with one decoded from
  // "schema":1 also shows that the default is 1.
  SeratoMediaPermissionRecord bare;
  bare.scope = QStringLiteral("s");
  bare.revision = QStringLiteral("r");
  EXPECT_EQ(keysOf(bare.encode()), (QStringList{"bookmarks", "revision", "schema", "scope"}));
  EXPECT_EQ(keysOf(json::compact(identity(1, 2).toJson())), (QStringList{"device", "inode"}));

  // An explicit null reads the same as a missing key.
  const auto identity =
      SeratoMediaIdentity::fromJson(json::parseObject(R"({"device":3,"inode":4,"volume":null})"));
  EXPECT_EQ(identity.volume, std::nullopt);
  // The unknown key is ignored and the null mode counts as absent, so the result equals the bare
  // record.
  const auto withExtra = SeratoMediaPermissionRecord::decode(
      R"({"schema":1,"scope":"s","bookmarks":[],"revision":"r","preferredMode":null,"unknown":[1,2]})");
  EXPECT_EQ(withExtra, bare);

  // The revoked flag is written even though the mode is left out, so a reader always finds both of
  // the keys expected below.
  const SeratoMediaAuthority authority{.revision = QStringLiteral("r"), .revoked = true, .preferredMode = {}};
  EXPECT_EQ(keysOf(authority.encode()), (QStringList{"revision", "revoked"}));
  EXPECT_EQ(SeratoMediaAuthority::decode(authority.encode()), authority);
  const SeratoMediaAuthority withMode{
      .revision = QStringLiteral("r"), .revoked = false, .preferredMode = QStringLiteral("Karaoke")};
  EXPECT_EQ(SeratoMediaAuthority::decode(withMode.encode()), withMode);
}

// An identity on a removable drive also keeps the volume's UUID and the item's place; records
// written before have neither and read as they did.
TEST(MediaRecords, TheVolumeUUIDAndPlaceRoundTripAndEarlierRecordsStillRead) {
  SeratoMediaIdentity stick = identity(2065, 12);
  stick.volumeUUID = QStringLiteral("ABCD-1234");
  stick.item = platform::VolumeItem{
      .path = QStringLiteral("/Sets/intro.mp4"), .size = 7340032, .modified = 1714680429123456789ull};
  // The folder shares the volume with the file but its place has a creation time where the file's
  // has a size and a modification time. Both shapes therefore pass through one record, one in a
  // bookmark and one in the fallback.
  SeratoMediaIdentity folder = stick;
  folder.item = platform::VolumeItem{
      .path = QStringLiteral("/Sets"), .directory = true, .created = 1714600000000000001ull};
  const SeratoMediaPermissionRecord record{
      .scope = QStringLiteral("s"),
      .bookmarks = {{.data = QByteArray("a"), .securityScoped = true, .identity = folder}},
      .revision = QStringLiteral("r"),
      .fallbackIdentity = stick};
  const SeratoMediaPermissionRecord decoded = SeratoMediaPermissionRecord::decode(record.encode());
  // Compared part by part, because equal identities would not prove that the UUID and the place
  // were kept.
  EXPECT_EQ(decoded.fallbackIdentity->volumeUUID, stick.volumeUUID);
  EXPECT_EQ(decoded.fallbackIdentity->item, stick.item);
  EXPECT_EQ(decoded.bookmarks[0].identity.item, folder.item);
  EXPECT_EQ(keysOf(json::compact(stick.toJson())),
            (QStringList{"device", "inode", "volumeItem", "volumeUUID"}));

  // Has the older "volume" key only; the UUID and the place must come out absent and must not
  // cause an error.
  const SeratoMediaIdentity earlier = SeratoMediaIdentity::fromJson(
      json::parseObjectExact(R"({"device":2065,"inode":12,"volume":"0000081100000000"})"));
  EXPECT_EQ(earlier.volumeUUID, std::nullopt);
  EXPECT_EQ(earlier.item, std::nullopt);
  EXPECT_THROW(SeratoMediaIdentity::fromJson(json::parseObjectExact(
                   R"({"device":1,"inode":2,"volumeItem":{"directory":false,"size":1,"modified":2}})")),
               json::DecodeError)
      << "a place without its path";
}

TEST(MediaRecords, MalformedFilesCannotBeRead) {
  // Each row spoils one thing in an otherwise valid record. Among the less visible ones, "YQ"
  // lacks the padding of "YQ==", one bookmark has no "securityScoped", and one fallback identity
  // has no inode.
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
}

TEST(MediaRecords, IdentityNumbersKeepEveryUnsignedSixtyFourBitValueExactly) {
  // Takes in 2^53 + 1, where doubles lose exactness, the values on both sides of 2^63, where
  // signed integers end, and the largest unsigned value.
  const std::uint64_t values[] = {
      0, 1, 9007199254740993ull, (1ull << 63) - 1, 1ull << 63, (1ull << 63) + 1, 18446744073709551615ull};
  for (const std::uint64_t value : values) {
    SCOPED_TRACE(value);
    SeratoMediaPermissionRecord record{.scope = QStringLiteral("s"), .revision = QStringLiteral("r")};
    record.bookmarks = {
        {.data = QByteArray("a"), .securityScoped = true, .identity = identity(value, value)}};
    // The complement gives the inode a number different from the device, so swapped fields would
    // show. It also pairs the extremes: 0 goes with 18446744073709551615.
    record.fallbackIdentity = identity(value, ~value);
    const QByteArray text = record.encode();
    // Plain integer text in the file, as any JSON reader expects a number.
    EXPECT_TRUE(text.contains("\"device\":" + QByteArray::number(qulonglong(value)) + ","))
        << text.toStdString();
    // The closing brace, like the comma after the device, makes the match cover the whole number;
    // without it, 1 would also be found at the start of 18446744073709551615.
    EXPECT_TRUE(text.contains("\"inode\":" + QByteArray::number(qulonglong(~value)) + "}"))
        << text.toStdString();
    const SeratoMediaPermissionRecord decoded = SeratoMediaPermissionRecord::decode(text);
    EXPECT_EQ(decoded.bookmarks[0].identity.device, value);
    EXPECT_EQ(decoded.bookmarks[0].identity.inode, value);
    EXPECT_EQ(decoded.fallbackIdentity->device, value);
    EXPECT_EQ(decoded.fallbackIdentity->inode, ~value);
  }

  // Written by hand: the largest value reads exactly; anything else that is no
  // unsigned 64-bit integer is refused, never rounded.
  const auto withIdentity = [](const char* numbers) {
    // The text ends inside the open fallback identity, so the argument supplies its members and
    // the two braces close the identity and the record.
    return QByteArray(R"({"schema":1,"scope":"s","bookmarks":[],"revision":"r","fallbackIdentity":{)") +
           numbers + "}}";
  };
  EXPECT_EQ(SeratoMediaPermissionRecord::decode(
                withIdentity(R"("device":18446744073709551615,"inode":9223372036854775808)"))
                .fallbackIdentity->inode,
            9223372036854775808ull);
  // The first two rows are 2^64 and one below the smallest signed 64-bit value. 1e19 and the row
  // ending in ".0" are written as floating-point numbers and are refused for that form, although
  // 1e19 would fit the range.
  for (const char* numbers :
       {R"("device":18446744073709551616,"inode":1)", R"("device":-9223372036854775809,"inode":1)",
        R"("device":-1,"inode":1)", R"("device":1.5,"inode":1)",
        R"("device":18446744073709551615.0,"inode":1)", R"("device":1e19,"inode":1)",
        R"("device":"18446744073709551615","inode":1)", R"("device":{"u64":"1"},"inode":1)"})
    EXPECT_THROW(SeratoMediaPermissionRecord::decode(withIdentity(numbers)), json::DecodeError) << numbers;
  // A large integer where another type belongs is still the wrong type.
  EXPECT_THROW(SeratoMediaPermissionRecord::decode(
                   R"({"schema":1,"scope":18446744073709551615,"bookmarks":[],"revision":"r"})"),
               json::DecodeError);
  // Text that looks like a number, or like what a large one becomes, stays text.
  SeratoMediaPermissionRecord tricky{.scope = QStringLiteral("18446744073709551615 {\"\u0000u64\":\"1\"}"),
                                     .revision = QStringLiteral("r")};
  // Has a NUL inside the text that resembles a key, so the scope must survive both JSON escaping
  // and whatever handling large integers get.
  EXPECT_EQ(SeratoMediaPermissionRecord::decode(tricky.encode()).scope, tricky.scope);
}
