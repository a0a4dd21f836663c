/*
 * Checks how version strings are ordered, how the newest item is picked, how a JSON feed is parsed
 * and how Ed25519 signatures are verified. Feed items come from one valid template, which itemWith
 * alters by text replacement and feedWith wraps in the outer object, so a refused item differs
 * from an accepted one by the fault under test. The signature test takes fresh keys from
 * SigningKey and hands their raw bytes to verifyEd25519.
 */
#include <gtest/gtest.h>

#include "TestCrypto.h"
#include "platform/update/Ed25519.h"
#include "platform/update/UpdateError.h"
#include "platform/update/UpdateFeedParser.h"
#include "platform/update/VersionOrder.h"

namespace glowmark::platform {
namespace {

TEST(VersionOrder, ComparesAsPeopleRead) {
  const struct {
    const char* a;
    const char* b;
    // Sign expected for a against b: 1 when a is newer, 0 when they are equal, -1 when a is older.
    // "1.2b3" against "1.2" gives -1, as a beta comes before its release.
    int order;
  } rows[] = {
      {"1.10", "1.9", 1},       {"1.2", "1.2.0", 0},    {"001.2", "1.2", 0},
      {"2", "1.99.99", 1},      {"1.2.1", "1.2", 1},    {"1.2b3", "1.2", -1},
      {"1.2-rc1", "1.2", -1},   {"1.2b10", "1.2b9", 1}, {"1.2b1", "1.1", 1},
      {"preview", "0.0.1", -1}, {"", "0.1", -1},        {"1.123456789012345678901234567890", "1.99", 1},
  };
  for (const auto& row : rows) {
    const int forward = compareVersions(row.a, row.b);
    const int backward = compareVersions(row.b, row.a);
    // Reduces the result to -1, 0 or 1, since just its sign matters; the swapped call must give
    // the opposite sign.
    EXPECT_EQ((forward > 0) - (forward < 0), row.order) << row.a << " vs " << row.b;
    EXPECT_EQ((backward > 0) - (backward < 0), -row.order) << row.b << " vs " << row.a;
  }
}

TEST(VersionOrder, NewestItemPrefersTheEarliestOfEqualVersions) {
  const QList<UpdateItem> items{{.versionString = "1.9", .displayVersionString = "1.9"},
                                {.versionString = "1.10", .displayVersionString = "first 1.10"},
                                {.versionString = "1.10.0", .displayVersionString = "second 1.10"}};
  ASSERT_NE(newestItem(items), nullptr);
  // 1.10 and 1.10.0 compare equal, so the display strings are what tell the two apart.
  EXPECT_EQ(newestItem(items)->displayVersionString, "first 1.10");
  EXPECT_EQ(newestItem({}), nullptr);
}

const QByteArray kSignature = QByteArray(64, '\x07').toBase64();

QByteArray feedWith(const QByteArray& item) {
  return "{\"items\":[" + item + "]}";
}

// Replaces every occurrence of the text in the item; an empty text leaves the item whole. Callers
// include the quotes around 1.2.0 so that the version field matches and the 1.2.0 inside the URL
// does not.
QByteArray itemWith(const QByteArray& replacing, const QByteArray& by) {
  QByteArray item = R"({"versionString":"1.2.0","url":"https://example.invalid/Glowmark-1.2.0.tar.gz",)"
                    R"("length":1234,"edSignature":")" +
                    kSignature + "\",\"extra\":[1,2]}";
  return replacing.isEmpty() ? item : item.replace(replacing, by);
}

TEST(UpdateFeedParser, ReadsItemsInOrderWithTheirFields) {
  // Both items carry the key "extra", so this also shows that an unknown key does not spoil an
  // item.
  const UpdateFeed feed = parseUpdateFeed(feedWith(
      itemWith({}, {}) + "," + itemWith("\"1.2.0\"", "\"1.3b1\",\"displayVersionString\":\"1.3 beta\"")));
  ASSERT_EQ(feed.items.size(), 2);
  EXPECT_EQ(feed.items[0].versionString, "1.2.0");
  EXPECT_EQ(feed.items[0].displayVersionString, "1.2.0");  // none given: the version itself
  EXPECT_EQ(feed.items[0].url, QUrl("https://example.invalid/Glowmark-1.2.0.tar.gz"));
  EXPECT_EQ(feed.items[0].length, 1234);
  EXPECT_EQ(feed.items[0].edSignature, QByteArray(64, '\x07'));
  EXPECT_EQ(feed.items[1].displayVersionString, "1.3 beta");
  EXPECT_TRUE(parseUpdateFeed(R"({"items":[]})").items.isEmpty());
}

TEST(UpdateFeedParser, RefusesTheWholeFeedForAnyFaultyItem) {
  // The item before ",7" is valid, so one bad neighbour has to sink the whole feed. The last entry
  // is well-formed base64 that decodes to 63 bytes, one short of a signature.
  const QByteArray refused[] = {
      "not json",
      "[]",
      R"({"items":{}})",
      feedWith(itemWith({}, {}) + ",7"),
      feedWith(itemWith("\"versionString\":\"1.2.0\",", "")),
      feedWith(itemWith("\"1.2.0\"", "\"1.2 final\"")),
      feedWith(itemWith("\"1.2.0\"", "\"../1.2\"")),
      feedWith(itemWith("\"1.2.0\"", "\"1.2.0\",\"displayVersionString\":\"\"")),
      feedWith(itemWith("\"1.2.0\"", "\"1.2.0\",\"displayVersionString\":\"1.2\\u0007\"")),
      feedWith(itemWith("https://example.invalid/Glowmark-1.2.0.tar.gz", "Glowmark.tar.gz")),
      feedWith(itemWith("1234", "0")),
      feedWith(itemWith("1234", "12.5")),
      feedWith(itemWith("1234", "\"1234\"")),
      feedWith(itemWith(kSignature, "not base64!")),
      feedWith(itemWith(kSignature, QByteArray(63, '\x07').toBase64())),
  };
  for (const QByteArray& text : refused) {
    EXPECT_THROW(parseUpdateFeed(text), UpdateError) << text.toStdString();
  }
}

TEST(Ed25519, VerifiesOnlyTheExactBytesUnderTheRightKey) {
  const test::SigningKey key, otherKey;
  const QByteArray message("the archive's exact bytes");
  const QByteArray signature = key.sign(message);
  EXPECT_TRUE(verifyEd25519(key.publicKey(), message, signature));

  QByteArray tampered = message;
  // Flips the lowest bit of the fourth byte: the space (0x20) becomes an exclamation mark (0x21).
  tampered[3] = char(tampered[3] ^ 1);
  EXPECT_FALSE(verifyEd25519(key.publicKey(), tampered, signature));
  // QByteArray counts the appended zero byte, so this message is one byte longer than the signed
  // one.
  EXPECT_FALSE(verifyEd25519(key.publicKey(), message + '\0', signature));
  EXPECT_FALSE(verifyEd25519(otherKey.publicKey(), message, signature));
  EXPECT_FALSE(verifyEd25519(key.publicKey().left(31), message, signature));
  EXPECT_FALSE(verifyEd25519(key.publicKey(), message, signature.left(63)));
  EXPECT_FALSE(verifyEd25519(QByteArray(32, '\0'), message, signature));
}

}  // namespace
}  // namespace glowmark::platform
