/*
 * Drives a TunecallRequestsController through pairing, polling, disconnecting and restoring, and
 * checks what reaches the service, the keychain and the status text. The network tests use a
 * ControllerRig, whose emulator logs requests and can be told to fail, and skip when it is not
 * ready; the persistence tests inject a MemoryKeychain instead. Much of the work finishes later,
 * so the tests wait on a callback or a condition before they check results. A context has to be
 * set before a code is accepted or a stored connection is taken, and a disconnect overrides
 * whatever is still under way.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSignalSpy>

#include "ControllerRig.h"
#include "requests/TunecallRequestKeychain.h"

namespace glowmark {
namespace {

using test::ControllerRig;
using test::guestShoutout;
using test::guestSong;
using test::kCode;

// The tests compare these status texts whole, so a change of wording in the controller has to be
// repeated here.
const QString kInitial = QStringLiteral("Connect a Tunecall event to receive song requests and shoutouts.");
const QString kPasteCode = QStringLiteral("Paste the private connection code from your Tunecall event.");
const QString kDisconnected = QStringLiteral("Tunecall disconnected · request layer removed");

// Works out the expected context hash apart from the controller: SHA-256 over the UTF-8 label,
// written as lowercase hex. The same form is expected in contextHash(), in the pairing body and in
// stored credentials.
QString hashOf(const QString& label) {
  return QString::fromLatin1(QCryptographicHash::hash(label.toUtf8(), QCryptographicHash::Sha256).toHex());
}

TEST(TunecallController, RefusesTestOriginsThatCouldReachAnythingButThisMachine) {
  const std::pair<const char*, bool> origins[] = {
      {"http://127.0.0.1:4321", true},      {"http://localhost:4321", true},
      {"http://127.0.0.1", true},           {"http://[::1]:4321", false},
      {"https://127.0.0.1:4321", false},    {"http://user@127.0.0.1:4321", false},
      {"http://u:p@127.0.0.1:4321", false}, {"http://127.0.0.1:4321/?q=1", false},
      {"http://example.com", false},        {"http://127.0.0.2", false},
  };
  for (const auto& [text, accepted] : origins) {
    SCOPED_TRACE(text);
    const QUrl origin(QString::fromUtf8(text));
    EXPECT_EQ(TunecallRequestsController::acceptableTestOrigin(origin), accepted);
    // The constructor has to agree with acceptableTestOrigin: a refused origin throws, so no
    // controller comes to exist with it.
    if (accepted)
      EXPECT_NO_THROW(TunecallRequestsController(false, origin));
    else
      EXPECT_THROW(TunecallRequestsController(false, origin), std::invalid_argument);
    // A persisting controller never takes a test origin.
    EXPECT_THROW(TunecallRequestsController(true, origin), std::invalid_argument);
  }
}

// Before the first setContext the hash is empty. An empty label still counts as a context and gets
// a hash, which is why the later move to a real label is reported as a workspace change.
TEST(TunecallController, BindsToTheHashOfItsContext) {
  TunecallRequestsController offline(false);
  EXPECT_TRUE(offline.contextHash().isEmpty());
  offline.setContext(QString());
  EXPECT_EQ(offline.contextHash(),
            QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
  offline.setContext(QStringLiteral("owned-local-workspace"));
  EXPECT_EQ(offline.contextHash(), hashOf(QStringLiteral("owned-local-workspace")));
  EXPECT_EQ(offline.status(), QStringLiteral("Event connection cleared for workspace change"));
  // The spy starts after the change above, so it counts signals from the repeated label alone.
  // Setting the same context again must leave the status, and with it a connection, undisturbed.
  QSignalSpy statuses(&offline, &TunecallRequestsController::statusChanged);
  offline.setContext(QStringLiteral("owned-local-workspace"));
  EXPECT_EQ(statuses.count(), 0);
}

// A refused pairing still calls its callback, which is what lets run() return true here. The
// refusal shows in the status text and in the emulator's log, not in the result of run().
TEST(TunecallController, PairingRefusesMalformedCodesWithoutCallingTheService) {
  ControllerRig rig;
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  rig.client->setCode(kCode);
  ASSERT_TRUE(rig.run([&](auto done) { rig.client->pair(done); }));
  EXPECT_EQ(rig.client->status(), kPasteCode) << "no context yet";

  rig.client->setContext(QStringLiteral("owned-local-workspace"));
  // Two codes miss the length by one, at 31 and 33 characters. Five have 32 characters but contain
  // a space, "+", "=" or ".", so a length check alone would let them through. The last is empty.
  const QString codes[] = {
      QString(31, 'a'),       QString(33, 'a'),       QString(31, 'a') + " ", QString(31, 'a') + "+",
      QString(31, 'a') + "=", QString(31, 'a') + ".", " " + QString(31, 'a'), QString()};
  for (const QString& code : codes) {
    SCOPED_TRACE(code.toStdString());
    rig.client->setCode(code);
    ASSERT_TRUE(rig.run([&](auto done) { rig.client->pair(done); }));
    EXPECT_EQ(rig.client->status(), kPasteCode);
    // A refused code stays in the field as typed, without trimming, so the user can correct it.
    EXPECT_EQ(rig.client->code(), code);
  }
  // This has to come before connect(), which sends requests of its own. It covers the attempt
  // without a context as well as the malformed codes.
  EXPECT_TRUE(rig.emulator->log().isEmpty());

  // Connected, a second pairing is refused the same way.
  ASSERT_TRUE(rig.connect());
  rig.client->setCode(kCode);
  ASSERT_TRUE(rig.run([&](auto done) { rig.client->pair(done); }));
  EXPECT_EQ(rig.client->status(), kPasteCode);
  // The one request is the one made by connect(); the second pairing added none, although its code
  // was well formed.
  EXPECT_EQ(rig.emulator->requestsTo("/api/glowmark/pairings/consume").size(), 1);
}

// With a context and a well-formed code in place, the disabled network is what stops this pairing.
// The code is kept, whereas a successful pairing clears it.
TEST(TunecallController, AnOfflineFixtureNeverReachesTheNetwork) {
  TunecallRequestsController offline(false);
  EXPECT_FALSE(offline.networkAllowed());
  offline.setContext(QStringLiteral("owned-local-workspace"));
  offline.setCode(kCode);
  bool done = false;
  offline.pair([&] { done = true; });
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_EQ(offline.status(), QStringLiteral("Offline fixture · network disabled"));
  EXPECT_FALSE(offline.credential());
  EXPECT_FALSE(offline.busy());
  EXPECT_EQ(offline.code(), kCode);
  done = false;
  offline.disconnect([&] { done = true; });
  // No event loop runs between the call and this check, so disconnect must call back before it
  // returns when there is no service to tell. The pairing above is allowed to finish later.
  EXPECT_TRUE(done);
  EXPECT_EQ(offline.status(), kDisconnected);
}

TEST(TunecallController, PairsPollsAndDisconnectsWithTheServicesHeaders) {
  ControllerRig rig({guestSong("song:1", "pending"), guestShoutout("shoutout:2", "pending")});
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  QSignalSpy busy(rig.client, &TunecallRequestsController::busyChanged);
  ASSERT_TRUE(rig.connect());
  EXPECT_EQ(rig.client->status(), QStringLiteral("Connected · Loopback Party · updates every 5 seconds"));
  EXPECT_TRUE(rig.client->code().isEmpty());
  EXPECT_FALSE(rig.client->busy());
  // One pairing takes busy to true and back to false, which gives at least two signals. More are
  // allowed, since the first poll may raise it again.
  EXPECT_GE(busy.count(), 2);
  ASSERT_TRUE(rig.client->credential());
  EXPECT_EQ(rig.client->credential()->contextHash, rig.client->contextHash());
  EXPECT_EQ(rig.client->items().size(), 2);
  EXPECT_EQ(rig.client->newCount(), 2);
  EXPECT_EQ(rig.client->guestPage(), rig.emulator->url("/dj/session/session-1"));
  EXPECT_EQ(rig.client->djPage(), rig.emulator->url("/dj"));

  const QJsonObject pairing = rig.emulator->requestsTo("/api/glowmark/pairings/consume")[0].toObject();
  const QJsonObject pairingHeaders = pairing["headers"].toObject();
  // There is no token yet when pairing, so the request carries no authorization, and the context
  // hash travels in the body. Later requests send both as headers.
  EXPECT_FALSE(pairingHeaders.contains("authorization"));
  EXPECT_FALSE(pairingHeaders.contains("x-glowmark-context"));
  EXPECT_EQ(pairingHeaders["content-type"].toString(), QStringLiteral("application/json"));
  const QJsonObject sent = QJsonDocument::fromJson(pairing["body"].toString().toUtf8()).object();
  EXPECT_EQ(sent["code"].toString(), kCode);
  EXPECT_EQ(sent["contextHash"].toString(), hashOf(QStringLiteral("owned-local-workspace")));
  EXPECT_EQ(sent["deviceName"].toString(), QStringLiteral("Glowmark Linux"));

  const QJsonObject snapshot = rig.emulator->requestsTo("/api/glowmark/snapshot")[0].toObject();
  const QJsonObject snapshotHeaders = snapshot["headers"].toObject();
  EXPECT_EQ(snapshot["method"].toString(), QStringLiteral("GET"));
  EXPECT_EQ(snapshotHeaders["authorization"].toString(), "Bearer " + rig.client->credential()->token);
  EXPECT_EQ(snapshotHeaders["x-glowmark-context"].toString(), rig.client->contextHash());
  // A GET without a body must not announce a content type; the requests that post JSON do.
  EXPECT_FALSE(snapshotHeaders.contains("content-type"));
  EXPECT_TRUE(snapshot["body"].toString().isEmpty());

  // The next poll waits for its five seconds; the clock moved on, it runs.
  rig.client->tick();
  // Running the event loop gives a poll that started too early the chance to reach the log before
  // the count is checked.
  QCoreApplication::processEvents();
  ASSERT_TRUE(test::waitUntil([&] { return !rig.client->busy(); }));
  EXPECT_EQ(rig.emulator->requestsTo("/api/glowmark/snapshot").size(), 1);
  *rig.clockOffsetSeconds = 5;
  // The controller reads the rig's clock, so an offset of 5 seconds makes the poll due without a
  // real wait. tick() has to be called for the controller to notice.
  rig.client->tick();
  ASSERT_TRUE(
      test::waitUntil([&] { return rig.emulator->requestsTo("/api/glowmark/snapshot").size() == 2; }));

  ASSERT_TRUE(rig.run([&](auto done) { rig.client->disconnect(done); }));
  EXPECT_EQ(rig.client->status(), kDisconnected);
  EXPECT_FALSE(rig.client->credential());
  EXPECT_TRUE(rig.client->items().isEmpty());
  const QJsonObject farewell = rig.emulator->requestsTo("/api/glowmark/disconnect")[0].toObject();
  EXPECT_EQ(farewell["body"].toString(), QStringLiteral("{}"));
  EXPECT_EQ(farewell["headers"].toObject()["content-type"].toString(), QStringLiteral("application/json"));
  // The emulator's own state confirms that the service ended the connection, not just the client.
  EXPECT_FALSE(rig.emulator->control("state").toObject()["live"].toBool());
}

// The service takes the one-use code, then the connection drops before its
// answer: the code is not sent a second time (which the service would refuse).
TEST(TunecallController, AOneUseCodeGoesOutOnceWhenTheConnectionDrops) {
  test::ControllerRig rig;
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  // The fault applies to one request, so a repeated attempt would get through to the service and
  // show up as a second entry in the log.
  rig.emulator->fault("/api/glowmark/pairings/consume", {{"passthrough", true}, {"drop", true}, {"times", 1}});
  EXPECT_FALSE(rig.connect());
  EXPECT_EQ(rig.emulator->requestsTo("/api/glowmark/pairings/consume").size(), 1);
  EXPECT_EQ(rig.client->status(), QStringLiteral("The network connection was lost."));
  EXPECT_FALSE(rig.client->credential());
  EXPECT_FALSE(rig.client->busy());
}

// The disconnect overtakes a pairing whose answer is held back for half a second. The pairing's
// callback must still run, or its caller would wait forever, but its result must not touch the
// client's state.
TEST(TunecallController, APairingAnswerAfterADisconnectIsDropped) {
  ControllerRig rig;
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  rig.emulator->fault("/api/glowmark/pairings/consume", {{"body", "{}"}, {"delay", 0.5}});
  rig.client->setContext(QStringLiteral("owned-local-workspace"));
  rig.client->setCode(kCode);
  bool paired = false;
  rig.client->pair([&] { paired = true; });
  EXPECT_TRUE(rig.client->busy());
  ASSERT_TRUE(rig.run([&](auto done) { rig.client->disconnect(done); }));
  ASSERT_TRUE(test::waitUntil([&] { return paired; }));
  // The late body "{}" is no usable credential. Had it been handled, its error would have replaced
  // the disconnect text.
  EXPECT_EQ(rig.client->status(), kDisconnected);
  EXPECT_FALSE(rig.client->credential());
  EXPECT_FALSE(rig.client->busy());
}

// --- persistence -------------------------------------------------------------

TunecallCredential storedCredential(const QString& context, qint64 expiresIn = 3600) {
  // Builds a credential that the controller accepts for the given context, so a test case can
  // spoil one property at a time. The two that vary are the context hash and the expiry: expiresIn
  // counts seconds from now, and -60 gives a credential that ran out a minute ago.
  TunecallCredential c;
  c.token = QString(43, 'K');
  c.deviceId = QStringLiteral("device-1");
  c.workspaceId = QStringLiteral("workspace-1");
  c.venueId = QStringLiteral("venue-1");
  c.sessionId = QStringLiteral("session-1");
  c.eventName = QStringLiteral("Stored Party");
  // The join address is built on the configured origin, like the service's own. The fallback to an
  // empty URL keeps this helper from throwing when no origin is configured.
  QUrl join = TunecallRequestsController::configuredOrigin().value_or(QUrl());
  join.setPath(QStringLiteral("/session/session-1"));
  c.joinURL = join.toString();
  c.expiresAt = QDateTime::currentDateTimeUtc().addSecs(expiresIn).toString(Qt::ISODateWithMs);
  c.contextHash = hashOf(context);
  return c;
}

// Runs each stored value through a restore, with the context set before or after the keyring
// answers. A readable credential of another scope or past its expiry is deleted, while data that
// does not parse as a credential is left in the store.
TEST(TunecallController, RestoresAValidStoredConnectionAndDeletesAStaleOne) {
  ASSERT_TRUE(TunecallRequestsController::configuredOrigin()) << "the build's service origin must be valid";
  const QString label = QStringLiteral("owned-local-workspace");
  const QByteArray valid = QJsonDocument(storedCredential(label).toJson()).toJson();
  const QString locked = QStringLiteral(
      "Stored event connection not read · the keyring is locked. Unlock it and start Glowmark again to "
      "reconnect, or connect again.");
  struct Case {
    const char* name;
    QByteArray stored;
    bool keyringLocked;
    bool contextFirst;  // the owner knows its scope before the keyring answers
    bool restored;
    bool keptInStore;
    QString status;
  };
  const Case cases[] = {
      {"same scope, not expired", valid, false, true, true, true, kInitial},
      {"same scope, context set after the keyring answered", valid, false, false, true, true, kInitial},
      {"another scope", QJsonDocument(storedCredential("revoked-workspace").toJson()).toJson(), false, true,
       false, false, kInitial},
      {"another scope, context set later", QJsonDocument(storedCredential("revoked-workspace").toJson()).toJson(),
       false, false, false, false, kInitial},
      {"expired", QJsonDocument(storedCredential(label, -60).toJson()).toJson(), false, true, false, false,
       kInitial},
      {"not a credential", "{\"hello\":1}", false, true, false, true, kInitial},
      {"not JSON", "garbage", false, true, false, true, kInitial},
      // Locked is not "nothing stored": the item stays, and the panel says why.
      {"keyring locked", valid, true, true, false, true, locked},
      {"keyring locked, before any context", valid, true, false, false, true, locked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<platform::MemoryKeychain>();
    // The item is put in before the keyring is marked locked, so the locked cases really hold a
    // valid credential that the client cannot read.
    store->put(TunecallRequestKeychain::query(), c.stored);
    store->locked = c.keyringLocked;
    TunecallRequestsController client(true, std::nullopt, {.keychain = store});
    if (c.contextFirst) client.setContext(label);
    client.restore();
    // The keyring answers later, never inside the call.
    EXPECT_TRUE(client.restoring());
    EXPECT_TRUE(client.busy());
    EXPECT_EQ(client.status(), QStringLiteral("Restoring the stored event connection from the keyring…"));
    // The store may have finished its read while the answer is still queued for the client; the
    // processEvents call that follows delivers it.
    ASSERT_TRUE(test::waitUntil([&] { return store->reads == 1 && !store->heldCalls(); }));
    QCoreApplication::processEvents();
    if (!c.contextFirst) {
      // A stored connection is taken only once the client knows its scope.
      EXPECT_EQ(client.restoring(), !c.keyringLocked);
      // A client's first context is not a workspace change and leaves the status alone. That is
      // why the locked message is still expected after this call.
      client.setContext(label);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !client.restoring(); }));
    EXPECT_FALSE(client.busy());
    EXPECT_EQ(client.credential().has_value(), c.restored);
    // The removal goes through the keyring asynchronously, so the item can outlive the end of
    // restoring by a moment.
    ASSERT_TRUE(test::waitUntil([&] { return store->contains(TunecallRequestKeychain::query()) == c.keptInStore; }));
    EXPECT_EQ(client.status(), c.status);
    // A restored credential alone does not count as connected; no request to the service has been
    // made here.
    EXPECT_FALSE(client.connected());
    if (c.restored) {
      // A change of workspace drops the connection and the stored item.
      client.setContext(QStringLiteral("revoked-workspace"));
      EXPECT_FALSE(client.credential());
      ASSERT_TRUE(test::waitUntil([&] { return !store->contains(TunecallRequestKeychain::query()); }));
      EXPECT_EQ(client.status(), QStringLiteral("Event connection cleared for workspace change"));
    }
  }
}

// A keyring that waits on a prompt nobody answers: restoring never ends on its
// own, pairing is refused meanwhile, and a disconnect ends the wait at once.
TEST(TunecallController, ARestoreThatTheKeyringNeverAnswersKeepsTheClientWaiting) {
  auto store = std::make_shared<platform::MemoryKeychain>();
  // Calls made from here on stay unanswered until release(), which stands for the open prompt.
  store->hold();
  TunecallRequestsController client(true, std::nullopt, {.keychain = store});
  client.setContext(QStringLiteral("owned-local-workspace"));
  client.restore();
  client.setCode(test::kCode);
  // Context and code are both set, so it is the pending restore that blocks this pairing. No write
  // means that no new credential was stored.
  client.pair();
  EXPECT_TRUE(client.restoring());
  EXPECT_TRUE(client.busy());
  EXPECT_EQ(store->writes, 0);
  bool done = false;
  client.disconnect([&] { done = true; });
  // The callback runs inside disconnect, although the keyring has answered neither the read nor
  // the removal.
  EXPECT_TRUE(done);
  EXPECT_FALSE(client.restoring());
  EXPECT_FALSE(client.busy());
  EXPECT_EQ(client.status(), QStringLiteral("Tunecall disconnected · request layer removed"));
  // The late answer changes nothing.
  store->put(TunecallRequestKeychain::query(), QJsonDocument(storedCredential("owned-local-workspace").toJson()).toJson());
  // The valid credential was put in before the release, so the late read does find something to
  // restore. The removal asked for by the disconnect comes after it and empties the store.
  store->release();
  ASSERT_TRUE(test::waitUntil([&] { return store->removals == 1; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(client.credential());
  EXPECT_FALSE(store->contains(TunecallRequestKeychain::query()));
}

// Persistence is decided by the first constructor argument, not by whether a keychain is passed
// in. Restore, a context change and a disconnect are the steps that would read or delete the item
// in a persisting client.
TEST(TunecallController, AControllerThatDoesNotPersistNeverTouchesTheKeychain) {
  auto store = std::make_shared<platform::MemoryKeychain>();
  store->put(TunecallRequestKeychain::query(),
             QJsonDocument(storedCredential("owned-local-workspace").toJson()).toJson());
  TunecallRequestsController client(false, std::nullopt, {.keychain = store});
  client.setContext(QStringLiteral("owned-local-workspace"));
  client.restore();
  client.setContext(QStringLiteral("revoked-workspace"));
  bool done = false;
  client.disconnect([&] { done = true; });
  EXPECT_FALSE(client.credential());
  // The counters do not go below zero, so a sum of zero proves that none of the three calls was
  // made.
  EXPECT_EQ(store->reads + store->writes + store->removals, 0);
  EXPECT_TRUE(store->contains(TunecallRequestKeychain::query()));
}

}  // namespace
}  // namespace glowmark
