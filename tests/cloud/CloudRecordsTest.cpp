/*
 * Pins down how the cloud records judge and serialise themselves. One valid identifier serves
 * every id field, so each case changes a single property and the outcome can be put down to that
 * change. Device limits are tested through a helper that turns the exception from validate() into
 * a value. The credential and receipt cases write a record, read it back and compare, then take
 * required keys away one at a time.
 */
#include <gtest/gtest.h>

#include "cloud/CloudRecords.h"
#include "requests/CloudFailure.h"
#include "scene/JsonCodec.h"

namespace glowmark {
namespace {

const QString kID = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

CloudDevice device() {
  return {kID, kID, QStringLiteral("Club"), kID, QStringLiteral("Booth")};
}

// Gives nullopt when validate() accepts the record, so EXPECT_FALSE(refusalOf(...)) reads as
// "accepted". Only CloudFailure is caught; an exception of another type escapes and fails the
// test.
std::optional<QString> refusalOf(const CloudDevice& d) {
  try {
    d.validate();
    return std::nullopt;
  } catch (const CloudFailure& failure) {
    return failure.errorDescription();
  }
}

TEST(CloudRecords, IdentifierForm) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", true},    {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", true},
      {"{3f2504e0-4f89-11d3-9a0c-0305e82c3301}", false}, {" 3f2504e0-4f89-11d3-9a0c-0305e82c3301", false},
      {"3f2504e04f8911d39a0c0305e82c3301", false},       {"3f2504e0-4f89-11d3-9a0c-0305e82c330g", false},
      {"3f2504e0-4f89-11d3-9a0c_0305e82c3301", false},   {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validID(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(CloudRecords, DeviceScopeRules) {
  EXPECT_FALSE(refusalOf(device()));
  CloudDevice named = device();
  named.name = QString(200, QLatin1Char('n'));
  EXPECT_FALSE(refusalOf(named));
  // 200 characters make 400 bytes here, so acceptance shows that the limit counts characters
  // rather than encoded bytes.
  named.name = QString(200, QChar(0x00E9)) + QString();  // several bytes each in UTF-8
  EXPECT_FALSE(refusalOf(named));
  named.name = QString(201, QLatin1Char('n'));
  EXPECT_EQ(refusalOf(named), QStringLiteral("Invalid device scope"));

  CloudDevice workspace = device();
  workspace.workspaceId = QStringLiteral("not-an-id");
  EXPECT_EQ(refusalOf(workspace), QStringLiteral("Invalid device scope"));
  CloudDevice free = device();
  // Neither a very long workspace name nor an empty device name is refused; the 200 limit has no
  // counterpart for these.
  free.workspaceName = QString(5000, QLatin1Char('w'));
  free.name.clear();
  EXPECT_FALSE(refusalOf(free));
}

TEST(CloudRecords, DeviceJsonAndEquality) {
  QJsonObject object = device().toJson();
  object.remove("workspaceName");
  object.insert("extra", 1);
  const CloudDevice read = CloudDevice::fromJson(object);
  EXPECT_FALSE(read.workspaceName);
  EXPECT_FALSE(read.toJson().contains("workspaceName"));
  // An explicit null must read the same as a missing key.
  object.insert("workspaceName", QJsonValue::Null);
  EXPECT_FALSE(CloudDevice::fromJson(object).workspaceName);
  EXPECT_NE(read, device());  // absent against present name
  EXPECT_EQ(CloudDevice::fromJson(device().toJson()), device());
}

TEST(CloudRecords, CredentialAndReceiptRequiredKeys) {
  const CloudCredential credential{QStringLiteral("https://example.test"), QStringLiteral("t"), device(),
                                   QStringLiteral("2030-01-01T00:00:00Z")};
  EXPECT_EQ(CloudCredential::fromJson(credential.toJson()), credential);
  for (const char* key : {"leaseExpiresAt", "device", "token", "server"}) {
    // Starts from a complete object on each pass, so the key just removed is the sole cause of the
    // throw.
    QJsonObject object = credential.toJson();
    object.remove(key);
    EXPECT_THROW(CloudCredential::fromJson(object), json::DecodeError) << key;
  }

  const CloudReceipt receipt{7, kID, {{kID, 3}}, QStringLiteral("prepared")};
  EXPECT_EQ(CloudReceipt::fromJson(receipt.toJson()), receipt);
  // A default receipt still writes sceneRevisions, as an empty object, because the reader insists
  // on that key. The optional commandId is left out instead.
  const QJsonObject bare = CloudReceipt{}.toJson();
  EXPECT_TRUE(bare.value("sceneRevisions").isObject());
  EXPECT_FALSE(bare.contains("commandId"));
  const CloudReceipt empty = CloudReceipt::fromJson(bare);
  EXPECT_FALSE(empty.commandId);
  EXPECT_FALSE(empty.pendingStatus);
  for (const char* key : {"sequence", "sceneRevisions"}) {
    QJsonObject object = receipt.toJson();
    object.remove(key);
    EXPECT_THROW(CloudReceipt::fromJson(object), json::DecodeError) << key;
  }
}

}  // namespace
}  // namespace glowmark
