#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include "platform/keychain/MemoryKeychain.h"
#include "platform/keychain/SystemKeychain.h"
#include "requests/TunecallRequestKeychain.h"
#include "requests/TunecallRequestsController.h"
#include "support/SecretServiceSession.h"

namespace glowmark::platform {
namespace {

using glowmark::TunecallCredential;
using glowmark::TunecallRequestsController;
namespace TunecallRequestKeychain = glowmark::TunecallRequestKeychain;
namespace session = glowmark::test::secret_service;

const KeychainItem kItem{QStringLiteral("digital.brindlework.glowmark.test.v1"), QStringLiteral("account")};

// The same contract for any store: one item per identity, replaced in place.
void exerciseStore(KeychainStore& store) {
  const KeychainItem other{kItem.service, QStringLiteral("other-account")};
  session::removeNow(store, kItem);
  session::removeNow(store, other);

  EXPECT_EQ(session::readNow(store, kItem)->status, KeychainStatus::itemNotFound);
  // The Secret Service does not tell a missing item from a deleted one.
  EXPECT_NE(session::removeNow(store, kItem), KeychainStatus::failed);
  ASSERT_EQ(session::writeNow(store, kItem, QByteArray("{\"first\":1}")), KeychainStatus::success);
  ASSERT_EQ(session::writeNow(store, kItem, QByteArray("{\"second\":2}")), KeychainStatus::success);
  const std::optional<KeychainRead> read = session::readNow(store, kItem);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->status, KeychainStatus::success);
  EXPECT_EQ(read->data, QByteArray("{\"second\":2}"));
  EXPECT_EQ(session::readNow(store, other)->status, KeychainStatus::itemNotFound);

  const QByteArray binary("\x00\x01\xff{}", 5);
  ASSERT_EQ(session::writeNow(store, other, binary), KeychainStatus::success);
  EXPECT_EQ(session::readNow(store, other)->data, binary);

  EXPECT_EQ(session::removeNow(store, kItem), KeychainStatus::success);
  EXPECT_EQ(session::readNow(store, kItem)->status, KeychainStatus::itemNotFound);
  EXPECT_EQ(session::readNow(store, other)->status, KeychainStatus::success);
  EXPECT_EQ(session::removeNow(store, other), KeychainStatus::success);
}

TEST(MemoryKeychain, KeepsOneItemPerIdentityAndCountsCalls) {
  MemoryKeychain store;
  exerciseStore(store);
  EXPECT_EQ(store.itemCount(), 0);
  EXPECT_GT(store.writes, 0);

  store.failWrites = true;
  EXPECT_EQ(session::writeNow(store, kItem, "x"), KeychainStatus::failed);
  EXPECT_FALSE(store.contains(kItem));
}

// Runs inside a throwaway Secret Service session of its own, never against
// the user's keyring.
TEST(SecretService, StoresReplacesAndDeletesItems) {
  GLOWMARK_IN_SECRET_SERVICE(false);
  SystemKeychain store;
  exerciseStore(store);
}

// With no prompt that could open, a locked keyring answers at once: the item
// is there but cannot be read, and a removal that leaves it says so.
TEST(SecretService, ALockedItemIsNeitherMissingNorRemoved) {
  GLOWMARK_IN_SECRET_SERVICE(false);
  SystemKeychain store;
  ASSERT_EQ(session::writeNow(store, kItem, "kept"), KeychainStatus::success);
  ASSERT_TRUE(session::lock());
  EXPECT_EQ(session::readNow(store, kItem)->status, KeychainStatus::locked);
  EXPECT_EQ(session::removeNow(store, kItem), KeychainStatus::failed);
  EXPECT_EQ(session::held(kItem), session::Held::locked);
  EXPECT_EQ(session::writeNow(store, kItem, "other"), KeychainStatus::failed);
  // Something never stored is still missing.
  EXPECT_EQ(session::readNow(store, {kItem.service, QStringLiteral("never")})->status, KeychainStatus::itemNotFound);

  ASSERT_TRUE(session::unlock());
  const std::optional<KeychainRead> read = session::readNow(store, kItem);
  EXPECT_EQ(read->status, KeychainStatus::success);
  EXPECT_EQ(read->data, QByteArray("kept"));
  EXPECT_EQ(session::removeNow(store, kItem), KeychainStatus::success);
  EXPECT_EQ(session::held(kItem), session::Held::absent);
}

// What a restart sees: the connection that pairing stored comes back to a new
// persisting client of the same scope, through the real secret store.
TEST(SecretService, TheStoredEventConnectionSurvivesARestart) {
  GLOWMARK_IN_SECRET_SERVICE(false);
  const std::optional<QUrl> origin = TunecallRequestsController::configuredOrigin();
  ASSERT_TRUE(origin);
  const QString label = QStringLiteral("owned-local-workspace");
  TunecallCredential credential;
  credential.token = QString(43, 'R');
  credential.deviceId = QStringLiteral("device-1");
  credential.workspaceId = QStringLiteral("workspace-1");
  credential.venueId = QStringLiteral("venue-1");
  credential.sessionId = QStringLiteral("session-1");
  credential.eventName = QStringLiteral("Saturday");
  QUrl join = *origin;
  join.setPath(QStringLiteral("/session/session-1"));
  credential.joinURL = join.toString();
  credential.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate);
  credential.contextHash =
      QString::fromLatin1(QCryptographicHash::hash(label.toUtf8(), QCryptographicHash::Sha256).toHex());

  auto store = std::make_shared<SystemKeychain>();
  session::writeNow(*store, TunecallRequestKeychain::query(), TunecallRequestKeychain::encode(credential));
  credential.eventName = QStringLiteral("Saturday night");
  // A second pairing replaces the first.
  session::writeNow(*store, TunecallRequestKeychain::query(), TunecallRequestKeychain::encode(credential));
  {
    TunecallRequestsController restarted(true);
    restarted.setContext(label);
    restarted.restore();
    ASSERT_TRUE(glowmark::test::waitUntil([&] { return !restarted.restoring(); }));
    ASSERT_TRUE(restarted.credential());
    EXPECT_EQ(*restarted.credential(), credential);
  }
  // Another scope's client drops it, from the store as well.
  {
    TunecallRequestsController other(true);
    other.setContext(QStringLiteral("revoked-workspace"));
    other.restore();
    ASSERT_TRUE(glowmark::test::waitUntil([&] { return !other.restoring(); }));
    EXPECT_FALSE(other.credential());
  }
  // Calls of the process run in order: this read comes after that removal.
  EXPECT_EQ(session::readNow(*store, TunecallRequestKeychain::query())->status, KeychainStatus::itemNotFound);
}

TEST(SecretService, WithoutASessionBusEveryCallFails) {
  if (!qEnvironmentVariableIsEmpty("GLOWMARK_THROWAWAY_SECRET_SERVICE"))
    GTEST_SKIP() << "a Secret Service runs in this session";
  const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/glowmark-test-bus");
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  SystemKeychain store;
  EXPECT_EQ(session::writeNow(store, kItem, "secret"), KeychainStatus::failed);
  EXPECT_NE(session::readNow(store, kItem)->status, KeychainStatus::success);
  // No plain-file fallback: nothing was written in its place.
  EXPECT_TRUE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  if (bus.isNull())
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  else
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

}  // namespace
}  // namespace glowmark::platform
