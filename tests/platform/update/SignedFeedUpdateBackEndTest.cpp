/*
 * Runs the update back-end from feed to finished download against an HTTPS server on the loopback
 * address. FeedWorld holds the server, signing key, folder and fakes; prepare() comes before
 * settings(), because addresses need the port the server is given. make() moves the current fake
 * driver into a back-end, while the test keeps a plain pointer to it. check() runs one requested
 * check to its end, and the tests then compare the events the fakes recorded, the files on disk
 * and the server's request log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "LoopbackHttpsServer.h"
#include "TestCrypto.h"
#include "platform/update/SignedFeedUpdateBackEnd.h"

namespace glowmark::platform {
namespace {

// What the operator would have seen.
struct FakeDriver : UpdateUserDriver {
  QStringList events;
  QString error;
  QString readyPath;
  bool consent = true;
  int consentAsked = 0;

  void showUpToDate(const QString& version) override { events << "up to date " + version; }
  // Replies inside the call, so the back-end has to cope with an answer that comes before
  // showUpdateFound() returns.
  void showUpdateFound(const UpdateItem& item, const QString&, std::function<void(bool)> reply) override {
    events << "found " + item.displayVersionString;
    ++consentAsked;
    reply(consent);
  }
  void showUpdateReady(const UpdateItem& item, const QString& path) override {
    events << "ready " + item.versionString;
    readyPath = path;
  }
  void showUpdateError(const QString& message, bool userInitiated) override {
    events << QString(userInitiated ? "error " : "background error ") + message;
    error = message;
  }
};

// What the application's wrapper would have been told.
struct FakeDelegate : UpdateBackEndDelegate {
  QStringList events;
  bool postpone = false;
  std::function<void()> held;

  void updaterDidFinishLoading(const UpdateFeed& feed) override {
    events << QStringLiteral("loaded %1").arg(feed.items.size());
  }
  void updaterDidFindValidUpdate(const UpdateItem& item) override { events << "valid " + item.versionString; }
  bool updaterShouldPostponeRelaunch(const UpdateItem& item, std::function<void()> proceed) override {
    events << "postpone? " + item.versionString;
    // The continuation is kept only when postponing. Otherwise it is dropped uncalled, and the
    // returned false tells the back-end to go on by itself.
    if (postpone) held = std::move(proceed);
    return postpone;
  }
  void updaterWillRelaunchApplication() override { events << "will relaunch"; }
};

mode_t modeOf(const QString& path) {
  // Zeroed, so a path that does not exist gives mode 0, which matches none of the expected modes.
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  // Drops the file type and keeps the permission bits.
  return st.st_mode & 07777;
}

// A loopback feed server with a signed archive, a scratch folder, and the
// fakes that stand for the operator and the wrapper.
struct FeedWorld {
  FeedWorld() : server(test::makeLoopbackTlsIdentity()) {
    // 200017 bytes. A TLS record carries at most 16384, so the download takes at least 13 of them.
    archive = QByteArray("GLOWMARK-ARCHIVE-") + QByteArray(200000, 'a');
    // Scatters other byte values over the archive, beginning with a zero at index 0, so treating
    // it as text that ends at a zero would lose data.
    for (int i = 0; i < archive.size(); i += 97) archive[i] = char(i % 251);
  }

  bool prepare() {
    // The server has to be listening before the feed is built, because item() puts its port into
    // the addresses.
    if (!QSslSocket::supportsSsl() || !server.start() || !folder.isValid()) return false;
    route("/Glowmark-1.2.0.tar.gz", {200, archive, {}});
    // The older entry's path has no route. It must never be requested, as 0.9.0 lies below the
    // installed 1.0.0.
    setFeed({item("0.9.0", "0.9", "/old.tar.gz", archive),
             item("1.2.0", "1.2", "/Glowmark-1.2.0.tar.gz", archive)});
    return true;
  }

  // Signs signedBytes and lists their size unless a length is given, which lets a test list a
  // wrong size beside a right signature. A path starting with a slash is taken on the test server;
  // anything else is used as a full address.
  QJsonObject item(const QString& version, const QString& display, const QString& path,
                   const QByteArray& signedBytes, qint64 length = -1) {
    return QJsonObject{{"versionString", version},
                       {"displayVersionString", display},
                       {"url", path.startsWith("/") ? server.url(path) : path},
                       {"length", double(length < 0 ? signedBytes.size() : length)},
                       {"edSignature", QString::fromLatin1(signingKey.sign(signedBytes).toBase64())}};
  }
  void setFeed(const QList<QJsonObject>& items) {
    QJsonArray array;
    for (const auto& object : items) array.append(object);
    // Routing a path again replaces its response, so a test can call this after prepare() to
    // change the feed.
    route("/feed.json", {200, QJsonDocument(QJsonObject{{"items", array}}).toJson(), {}});
  }
  void route(const QByteArray& path, test::LoopbackHttpsServer::Response response) {
    server.route(path, std::move(response));
  }

  UpdateSettings settings() {
    UpdateSettings settings;
    settings.feedUrl = QUrl(server.url("/feed.json"));
    settings.publicKey = signingKey.publicKey();
    settings.installedVersion = "1.0.0";
    // Neither this folder nor its parent "cache" exists at first, so a test can tell whether
    // anything was written by looking for "cache".
    settings.downloadFolder = folder.path() + "/cache/Glowmark/Updates";
    settings.preferencesFile = folder.path() + "/data/Glowmark/update-preferences.json";
    // Half of the 20000 ms that check() waits, so a single stalled transfer ends in the back-end's
    // own error first.
    settings.transferTimeout = std::chrono::milliseconds(10000);
    settings.trustedCertificates = {server.identity().certificate};
    return settings;
  }

  std::unique_ptr<SignedFeedUpdateBackEnd> make(UpdateSettings s) {
    // Leaves ownDriver empty, so newDriver() has to be called before a second back-end is made.
    auto backEnd = std::make_unique<SignedFeedUpdateBackEnd>(std::move(s), std::move(ownDriver));
    backEnd->setDelegate(&delegate);
    return backEnd;
  }

  // Each back-end takes the driver made for it; newDriver() makes the next.
  void newDriver() {
    ownDriver = std::make_unique<FakeDriver>();
    driver = ownDriver.get();
  }

  test::LoopbackHttpsServer server;
  test::SigningKey signingKey;
  QTemporaryDir folder;
  QByteArray archive;
  std::unique_ptr<FakeDriver> ownDriver = std::make_unique<FakeDriver>();
  // Initialised from ownDriver, which therefore has to be declared before it.
  FakeDriver* driver = ownDriver.get();
  FakeDelegate delegate;
};

// Runs one check the operator asked for until the back-end is idle again.
void check(SignedFeedUpdateBackEnd& backEnd) {
  backEnd.start();
  ASSERT_TRUE(backEnd.canCheckForUpdates());
  backEnd.checkForUpdates();
  // The wait processes events, which drives both the back-end and the server in this thread. Being
  // able to check again is the sign that the back-end is idle.
  ASSERT_TRUE(QTest::qWaitFor([&] { return backEnd.canCheckForUpdates(); }, 20000));
}

class SignedFeedUpdateBackEndTest : public ::testing::Test, public FeedWorld {
 protected:
  void SetUp() override { ASSERT_TRUE(prepare()); }
};

TEST_F(SignedFeedUpdateBackEndTest, AGoodSignatureIsAcceptedAndTheArchiveHandedOverPrivately) {
  auto backEnd = make(settings());
  check(*backEnd);

  EXPECT_EQ(driver->events, (QStringList{"found 1.2", "ready 1.2.0"}));
  // The feed counts both entries, but only the newer one is reported as valid. Postponing is asked
  // about before the relaunch is announced.
  EXPECT_EQ(delegate.events, (QStringList{"loaded 2", "valid 1.2.0", "postpone? 1.2.0", "will relaunch"}));
  const QString expected = folder.path() + "/cache/Glowmark/Updates/Glowmark-1.2.0.tar.gz";
  EXPECT_EQ(driver->readyPath, expected);
  QFile file(expected);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), archive);
  // Only the owner may read the archive or enter its folder.
  EXPECT_EQ(modeOf(expected), 0600u);
  EXPECT_EQ(modeOf(folder.path() + "/cache/Glowmark/Updates"), 0700u);
  EXPECT_EQ(server.requestedPaths(), (QList<QByteArray>{"/feed.json", "/Glowmark-1.2.0.tar.gz"}));
}

TEST_F(SignedFeedUpdateBackEndTest, AHeldBackInstallationWaitsForItsContinuationAndRunsOnce) {
  delegate.postpone = true;
  auto backEnd = make(settings());
  // Returns although the installation is held: the back-end counts as idle while it waits for the
  // continuation.
  check(*backEnd);
  EXPECT_EQ(delegate.events.last(), "postpone? 1.2.0");
  EXPECT_EQ(driver->events, QStringList{"found 1.2"});
  ASSERT_TRUE(delegate.held);

  delegate.held();
  EXPECT_EQ(delegate.events.last(), "will relaunch");
  EXPECT_EQ(driver->events.last(), "ready 1.2.0");
  delegate.held();  // a second call does nothing more
  EXPECT_EQ(delegate.events.count("will relaunch"), 1);
}

TEST_F(SignedFeedUpdateBackEndTest, ATamperedByteIsRefusedAndNothingIsKept) {
  QByteArray tampered = archive;
  // Changes one bit in the middle, turning an 'a' into an 'A'. The size stays right, so only the
  // signature can give the change away.
  tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x20);
  // The feed still carries the signature of the unchanged archive.
  route("/Glowmark-1.2.0.tar.gz", {200, tampered, {}});
  auto backEnd = make(settings());
  check(*backEnd);

  EXPECT_EQ(driver->error,
            "Could not download the update: its signature does not match the update signing key, so it was "
            "discarded.");
  EXPECT_FALSE(QDir(folder.path() + "/cache").exists());
  EXPECT_FALSE(delegate.events.contains("will relaunch"));
  EXPECT_FALSE(delegate.events.contains("postpone? 1.2.0"));
}

TEST_F(SignedFeedUpdateBackEndTest, OlderAndEqualVersionsAreNotOffered) {
  // Equal, older and equal again: "1.0" counts as the installed 1.0.0, its missing part taken as
  // zero.
  setFeed({item("1.0.0", "1.0", "/Glowmark-1.2.0.tar.gz", archive),
           item("0.9", "0.9", "/old.tar.gz", archive),
           item("1.0", "1.0 again", "/Glowmark-1.2.0.tar.gz", archive)});
  auto backEnd = make(settings());
  check(*backEnd);
  EXPECT_EQ(driver->events, QStringList{"up to date 1.0.0"});
  EXPECT_EQ(delegate.events, QStringList{"loaded 3"});
  EXPECT_EQ(server.requestedPaths(), QList<QByteArray>{"/feed.json"});
}

TEST_F(SignedFeedUpdateBackEndTest, UnsafeSourcesAreRefusedBeforeAnythingIsKept) {
  // arrange changes a prepared world before the back-end is made. Requests and connections are
  // listed apart, because a failed handshake makes a connection without a request.
  struct Row {
    const char* name;
    std::function<void(FeedWorld&, UpdateSettings&)> arrange;
    QString error;
    QList<QByteArray> requests;
    int connections;
  };
  const QString feedRefused =
      "Could not check for updates: the address does not use HTTPS, so it was refused.";
  const QList<Row> rows{
      {"plain-HTTP feed",
       [](auto& t, UpdateSettings& s) {
         // Refused by its scheme alone: no connection is made at all.
         s.feedUrl = QUrl(t.server.url("/feed.json").replace("https:", "http:"));
       },
       feedRefused,
       {},
       0},
      {"redirected feed",
       [](auto& t, UpdateSettings& s) {
         // The target is the valid feed, so following the redirect would succeed and would show as
         // a second request.
         t.route("/moved.json", {302, {}, t.server.url("/feed.json").toLatin1()});
         s.feedUrl = QUrl(t.server.url("/moved.json"));
       },
       "Could not check for updates: the server answered with a redirect, which is refused.",
       {"/moved.json"},
       1},
      {"untrusted certificate", [](auto&, UpdateSettings& s) { s.trustedCertificates.clear(); }, {}, {}, 1},
      {"no signing key",
       [](auto&, UpdateSettings& s) { s.publicKey.clear(); },
       "Could not check for updates: this build has no update signing key.",
       {},
       0},
      {"plain-HTTP download",
       [](auto& t, UpdateSettings&) {
         // A full address, which item() leaves as it is, so the feed is accepted and only the
         // download is refused.
         t.setFeed({t.item("1.2.0", "1.2", t.server.url("/Glowmark-1.2.0.tar.gz").replace("https:", "http:"),
                           t.archive)});
       },
       "Could not download the update: the address does not use HTTPS, so it was refused.",
       {"/feed.json"},
       1},
      {"redirected download",
       [](auto& t, UpdateSettings&) {
         t.route("/go", {301, {}, t.server.url("/Glowmark-1.2.0.tar.gz").toLatin1()});
         t.setFeed({t.item("1.2.0", "1.2", "/go", t.archive)});
       },
       "Could not download the update: the server answered with a redirect, which is refused.",
       {"/feed.json", "/go"},
       2},
      {"download shorter than listed",
       [](auto& t, UpdateSettings&) {
         // Lists 200018 bytes where 200017 arrive, which shows once the transfer is complete. The
         // signature is right, so it is the size that fails.
         t.setFeed({t.item("1.2.0", "1.2", "/Glowmark-1.2.0.tar.gz", t.archive, t.archive.size() + 1)});
       },
       "Could not download the update: it is not the size the feed lists, so it was discarded.",
       {"/feed.json", "/Glowmark-1.2.0.tar.gz"},
       2},
      {"download longer than listed",
       [](auto& t, UpdateSettings&) {
         // Lists 200016 bytes, so the last byte exceeds the limit and the message is a different
         // one.
         t.setFeed({t.item("1.2.0", "1.2", "/Glowmark-1.2.0.tar.gz", t.archive, t.archive.size() - 1)});
       },
       "Could not download the update: the server sent more data than allowed.",
       {"/feed.json", "/Glowmark-1.2.0.tar.gz"},
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh server and folder for every row.
    FeedWorld fixture;
    ASSERT_TRUE(fixture.prepare());
    UpdateSettings s = fixture.settings();
    row.arrange(fixture, s);
    // Declared after fixture and so destroyed before it, while the delegate it points to still
    // exists.
    auto backEnd = fixture.make(s);
    check(*backEnd);

    // The certificate row gives no text, so only the beginning of its message is checked.
    if (row.error.isEmpty()) {
      EXPECT_TRUE(fixture.driver->error.startsWith("Could not check for updates: "))
          << fixture.driver->error.toStdString();
    } else {
      EXPECT_EQ(fixture.driver->error, row.error);
    }
    EXPECT_EQ(fixture.server.requestedPaths(), row.requests);
    EXPECT_EQ(fixture.server.connections(), row.connections);
    EXPECT_FALSE(QDir(fixture.folder.path() + "/cache").exists());
    EXPECT_FALSE(fixture.delegate.events.contains("will relaunch"));
  }
}

TEST_F(SignedFeedUpdateBackEndTest, TheAutomaticSwitchIsStoredAndItsChecksOnlyReport) {
  {
    auto backEnd = make(settings());
    backEnd->start();
    EXPECT_FALSE(backEnd->automaticallyChecksForUpdates());  // off until the operator turns it on
    // Storing the value it already has still writes the file, whose mode is checked below.
    backEnd->setAutomaticallyChecksForUpdates(false);
  }
  const QString preferences = folder.path() + "/data/Glowmark/update-preferences.json";
  EXPECT_EQ(modeOf(preferences), 0600u);

  // The first back-end took the driver with it, so the next one needs its own.
  newDriver();
  auto backEnd = make(settings());
  backEnd->start();
  backEnd->setAutomaticallyChecksForUpdates(true);
  QFile file(preferences);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), R"({"automaticallyChecks":true})");
  file.close();
  // No events are processed between turning the switch on and this point, so the server cannot
  // have answered a check yet. The one feed request at the end belongs to the next back-end.
  backEnd.reset();

  // A later start reads the switch back and checks by itself: it tells the
  // delegate, and asks the operator nothing.
  newDriver();
  FakeDriver* seen = driver;
  backEnd = make(settings());
  backEnd->start();
  EXPECT_TRUE(backEnd->automaticallyChecksForUpdates());
  // The delegate's event is awaited first, because the back-end may also look idle before its
  // automatic check has begun.
  ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.events.contains("valid 1.2.0"); }, 20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return backEnd->canCheckForUpdates(); }, 20000));
  EXPECT_EQ(seen->consentAsked, 0);
  EXPECT_TRUE(seen->events.isEmpty());
  // The archive is not fetched, although a valid update was found.
  EXPECT_EQ(server.requestedPaths(), QList<QByteArray>{"/feed.json"});
}

}  // namespace
}  // namespace glowmark::platform
