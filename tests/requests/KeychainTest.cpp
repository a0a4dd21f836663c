#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include "platform/keychain/MemoryKeychain.h"
#include "platform/keychain/SystemKeychain.h"
#include "requests/TunecallRequestKeychain.h"
#include "requests/TunecallRequestsController.h"

namespace glowmark::platform {
namespace {

using glowmark::TunecallCredential;
using glowmark::TunecallRequestsController;
namespace TunecallRequestKeychain = glowmark::TunecallRequestKeychain;

// The same contract for any store: one item per identity, replaced in place.
void exerciseStore(KeychainStore& store) {
  const KeychainItem item{QStringLiteral("digital.brindlework.glowmark.test.v1"), QStringLiteral("account")};
  const KeychainItem other{item.service, QStringLiteral("other-account")};
  store.remove(item);
  store.remove(other);

  EXPECT_EQ(store.read(item).status, KeychainStatus::itemNotFound);
  // The Secret Service does not tell a missing item from a deleted one.
  EXPECT_NE(store.remove(item), KeychainStatus::failed);
  ASSERT_EQ(store.write(item, QByteArray("{\"first\":1}")), KeychainStatus::success);
  ASSERT_EQ(store.write(item, QByteArray("{\"second\":2}")), KeychainStatus::success);
  const KeychainRead read = store.read(item);
  ASSERT_EQ(read.status, KeychainStatus::success);
  EXPECT_EQ(read.data, QByteArray("{\"second\":2}"));
  EXPECT_EQ(store.read(other).status, KeychainStatus::itemNotFound);

  const QByteArray binary("\x00\x01\xff{}", 5);
  ASSERT_EQ(store.write(other, binary), KeychainStatus::success);
  EXPECT_EQ(store.read(other).data, binary);

  EXPECT_EQ(store.remove(item), KeychainStatus::success);
  EXPECT_EQ(store.read(item).status, KeychainStatus::itemNotFound);
  EXPECT_EQ(store.read(other).status, KeychainStatus::success);
  EXPECT_EQ(store.remove(other), KeychainStatus::success);
}

TEST(MemoryKeychain, KeepsOneItemPerIdentityAndCountsCalls) {
  MemoryKeychain store;
  exerciseStore(store);
  EXPECT_EQ(store.itemCount(), 0);
  EXPECT_GT(store.writes, 0);

  const KeychainItem item{QStringLiteral("s"), QStringLiteral("a")};
  store.failWrites = true;
  EXPECT_EQ(store.write(item, "x"), KeychainStatus::failed);
  EXPECT_FALSE(store.contains(item));
}

// Runs only inside the throwaway Secret Service session that its CTest
// wrapper starts; anywhere else it would touch the user's own keyring.
TEST(SecretService, StoresReplacesAndDeletesItems) {
  if (qEnvironmentVariableIsEmpty("GLOWMARK_THROWAWAY_SECRET_SERVICE"))
    GTEST_SKIP() << "needs the throwaway Secret Service session of its CTest wrapper";
  const QString missing = qEnvironmentVariable("GLOWMARK_SECRET_SERVICE_MISSING");
  if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  SystemKeychain store;
  exerciseStore(store);
}

// What a restart sees: the connection that pairing stored comes back to a new
// persisting client of the same scope, through the real secret store.
TEST(SecretService, TheStoredEventConnectionSurvivesARestart) {
  if (qEnvironmentVariableIsEmpty("GLOWMARK_THROWAWAY_SECRET_SERVICE"))
    GTEST_SKIP() << "needs the throwaway Secret Service session of its CTest wrapper";
  const QString missing = qEnvironmentVariable("GLOWMARK_SECRET_SERVICE_MISSING");
  if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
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
  TunecallRequestKeychain::write(*store, credential);
  credential.eventName = QStringLiteral("Saturday night");
  TunecallRequestKeychain::write(*store, credential);  // a second pairing replaces the first
  {
    TunecallRequestsController restarted(true);
    restarted.setContext(label);
    restarted.restore();
    ASSERT_TRUE(restarted.credential());
    EXPECT_EQ(*restarted.credential(), credential);
  }
  // Another scope's client drops it, from the store as well.
  {
    TunecallRequestsController other(true);
    other.setContext(QStringLiteral("revoked-workspace"));
    other.restore();
    EXPECT_FALSE(other.credential());
  }
  EXPECT_EQ(store->read(TunecallRequestKeychain::query()).status, KeychainStatus::itemNotFound);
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
  SystemKeychain store(std::chrono::seconds(30));
  const KeychainItem item{QStringLiteral("digital.brindlework.glowmark.test.v1"), QStringLiteral("account")};
  EXPECT_EQ(store.write(item, "secret"), KeychainStatus::failed);
  EXPECT_NE(store.read(item).status, KeychainStatus::success);
  // No plain-file fallback: nothing was written in its place.
  EXPECT_TRUE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  if (bus.isNull())
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  else
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

}  // namespace
}  // namespace glowmark::platform
