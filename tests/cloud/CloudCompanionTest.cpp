#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "CompanionEmulator.h"
#include "cloud/CloudCompanion.h"
#include "cloud/DeviceKeychain.h"
#include "platform/keychain/MemoryKeychain.h"
#include "support/FixtureMedia.h"
#include "support/TestSupport.h"

namespace glowmark {
namespace {

const QString kCode = QStringLiteral("CODE-FOR-THIS-TEST");

QJsonObject readJson(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

mode_t modeOf(const QString& path) {
  struct stat info {};
  ::lstat(QFile::encodeName(path).constData(), &info);
  return info.st_mode & 07777;
}

QByteArray photo(QColor colour = Qt::darkCyan) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(colour);
  return test::pngOf(image);
}

class CloudCompanionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!emulator.failure().isEmpty()) GTEST_SKIP() << emulator.failure().toStdString();
    emulator.addCode(kCode);
  }

  // A companion whose scope folders lie in the test's own folder.
  std::unique_ptr<CloudCompanion> make(bool persistent = false) {
    CloudCompanion::Seams seams;
    seams.keychain = &keychain;
    seams.computerName = [this] { return computer; };
    auto companion = std::make_unique<CloudCompanion>(persistent, folder.path(), seams);
    companion->onScopeCleared = [this](bool reload) { cleared.push_back(reload); };
    companion->onPrepared = [this](const Scene& scene) { prepared.push_back(scene); };
    companion->beforeScopeWrite = [this] { ++settled; };
    return companion;
  }

  void settle(CloudCompanion& companion) {
    ASSERT_TRUE(test::waitFor([&] { return !companion.working(); }));
  }

  void pair(CloudCompanion& companion) {
    companion.setServer(emulator.origin());
    companion.setPairingCode(kCode);
    companion.pair();
    settle(companion);
    ASSERT_TRUE(companion.paired()) << companion.status().toStdString();
  }

  void poll(CloudCompanion& companion) {
    companion.poll();
    settle(companion);
  }

  QJsonArray acknowledgements() { return emulator.state().value("acks").toArray(); }

  test::CompanionEmulator emulator;
  QTemporaryDir folder;
  platform::MemoryKeychain keychain;
  QString computer = QStringLiteral("Booth computer");
  std::vector<bool> cleared;
  std::vector<Scene> prepared;
  int settled = 0;
};

TEST_F(CloudCompanionTest, PairsPreparesAcknowledgesUploadsAndUnpairs) {
  auto companion = make();
  EXPECT_EQ(companion->status(),
            QStringLiteral("Unpaired · cloud connection independent of Serato / Syphon"));
  EXPECT_EQ(companion->server(), QStringLiteral("http://127.0.0.1:4178"));
  computer = QString(120, QLatin1Char('c'));
  companion->setServer(emulator.origin() + QStringLiteral("/"));
  companion->setPairingCode(kCode);
  companion->pair();
  settle(*companion);

  ASSERT_TRUE(companion->paired()) << companion->status().toStdString();
  EXPECT_EQ(companion->status(), QStringLiteral("Paired to Emulated workspace / ") + computer.left(100) +
                                     QStringLiteral(" · draft-only commands"));
  EXPECT_TRUE(companion->pairingCode().isEmpty());
  EXPECT_FALSE(companion->allowsLocalPersistence());
  EXPECT_TRUE(companion->canShowPrepared());
  EXPECT_EQ(cleared, std::vector<bool>{true});
  EXPECT_EQ(companion->credential()->server, emulator.origin());  // the closing "/" is not stored
  EXPECT_FALSE(companion->pollTimerActive());                     // not persisting
  const QString scope = *companion->scopeDirectory();
  EXPECT_EQ(QFileInfo(scope).path(), folder.path());
  EXPECT_EQ(QFileInfo(scope).fileName().size(), 64);
  EXPECT_EQ(modeOf(scope), mode_t(0700));
  EXPECT_EQ(keychain.writes, 0);

  const QJsonObject pairing = emulator.requestsTo("/api/device/pair").at(0).toObject();
  EXPECT_EQ(pairing.value("auth").toString(), QStringLiteral("none"));
  EXPECT_EQ(pairing.value("marker").toString(), QStringLiteral("1"));
  EXPECT_EQ(pairing.value("json").toObject().value("code").toString(), kCode);
  EXPECT_EQ(pairing.value("json").toObject().value("name").toString(), computer.left(100));

  const QByteArray bytes = photo();
  const QJsonObject asset = emulator.addAsset("image/png", bytes);
  const QString assetId = asset.value("id").toString();
  emulator.addCommand(test::cloudSceneObject({{"imageAssetId", assetId}, {"name", "Grace"}}), {assetId});
  poll(*companion);

  ASSERT_EQ(prepared.size(), size_t(1)) << companion->status().toStdString();
  const Scene& scene = prepared.front();
  EXPECT_EQ(scene.name, QStringLiteral("Grace"));
  ASSERT_TRUE(scene.imagePath);
  EXPECT_EQ(QFileInfo(*scene.imagePath).fileName(),
            assetId + QLatin1Char('-') + asset.value("sha256").toString() + QStringLiteral(".png"));
  EXPECT_EQ(QFileInfo(*scene.imagePath).path(), scope + QStringLiteral("/media"));
  EXPECT_EQ(modeOf(scope + QStringLiteral("/media")), mode_t(0700));
  EXPECT_FALSE(scene.karaokeAudio);
  EXPECT_EQ(companion->status(),
            QStringLiteral("Prepared revision 1 privately · press Show locally to display"));
  EXPECT_GT(settled, 0);

  const QJsonObject workspace = readJson(scope + QStringLiteral("/workspace.json"));
  EXPECT_EQ(workspace.value("draft").toObject().value("name").toString(), QStringLiteral("Grace"));
  EXPECT_TRUE(workspace.value("queue").toArray().isEmpty());
  EXPECT_FALSE(workspace.contains("library"));
  const QJsonObject receipt = readJson(scope + QStringLiteral("/receipt.json"));
  EXPECT_EQ(receipt.value("sequence").toInt(), 1);
  EXPECT_FALSE(receipt.contains("pendingStatus"));
  const QJsonArray acks = acknowledgements();
  ASSERT_EQ(acks.size(), 1);
  EXPECT_EQ(acks.at(0).toObject().value("ack").toObject(), (QJsonObject{{"status", "prepared"}}));
  const QJsonObject fetch = emulator.requestsTo("/api/device/commands").at(0).toObject();
  EXPECT_EQ(fetch.value("auth").toString(), QStringLiteral("valid"));
  EXPECT_TRUE(fetch.value("marker").isNull());

  poll(*companion);
  EXPECT_EQ(companion->status(), QStringLiteral("Connected · waiting for private scene preparation"));
  EXPECT_EQ(emulator.requestsTo("/api/device/assets/").size(), 1);  // the cached copy served the rest

  // The cut-out of the cloud photo goes back as a new asset linked to it.
  EXPECT_FALSE(companion->canUploadCutout(std::nullopt));
  EXPECT_FALSE(companion->canUploadCutout(QStringLiteral("/elsewhere/photo.png")));
  ASSERT_TRUE(companion->canUploadCutout(scene.imagePath));
  const QByteArray cutout = photo(Qt::transparent);
  companion->uploadCutout(cutout, *scene.imagePath);
  EXPECT_FALSE(companion->canUploadCutout(scene.imagePath));  // busy
  settle(*companion);
  EXPECT_EQ(
      companion->status(),
      QStringLiteral("Cutout saved as a separate private PNG in this workspace. Refresh media in the web "
                     "dashboard and select it; the original is unchanged."));
  const QJsonObject upload = emulator.state().value("uploads").toArray().at(0).toObject();
  EXPECT_EQ(upload.value("asset").toObject().value("sourceAssetId").toString(), assetId);
  EXPECT_EQ(upload.value("query").toObject().value("name").toString(),
            QStringLiteral("foreground-cutout.png"));
  EXPECT_EQ(upload.value("asset").toObject().value("size").toInt(), cutout.size());

  emulator.setFault("wrong_provenance");
  companion->uploadCutout(cutout, *scene.imagePath);
  settle(*companion);
  EXPECT_EQ(companion->status(),
            QStringLiteral("Cutout upload failed: Generated asset provenance mismatch. Local "
                           "cutout remains available."));
  companion->uploadCutout(QByteArray(26'214'401, 'x'), *scene.imagePath);
  settle(*companion);
  EXPECT_EQ(companion->status(),
            QStringLiteral(
                "Cutout upload failed: Generated cutout exceeds 25 MB. Local cutout remains available."));

  companion->unpair();
  EXPECT_FALSE(companion->paired());
  EXPECT_FALSE(companion->scopeDirectory());
  EXPECT_FALSE(QFileInfo::exists(scope));
  EXPECT_FALSE(companion->canUploadCutout(scene.imagePath));
  EXPECT_EQ(cleared, (std::vector<bool>{true, true}));
  EXPECT_EQ(companion->status(), QStringLiteral("Unpaired · old workspace and private cache cleared"));
  EXPECT_FALSE(companion->allowsLocalPersistence());
}

TEST_F(CloudCompanionTest, PairingRefusalsLeaveItUnpaired) {
  auto companion = make();
  companion->pair();  // no code: nothing at all
  EXPECT_FALSE(companion->working());
  EXPECT_EQ(companion->status(),
            QStringLiteral("Unpaired · cloud connection independent of Serato / Syphon"));

  struct Case {
    QString server;
    QString code;
    QString status;
  } cases[] = {
      {QStringLiteral("http://cloud.example.com"), kCode,
       QStringLiteral("Pairing failed: Use an HTTPS server origin (HTTP is allowed only on this computer)")},
      {emulator.origin(), QStringLiteral("   "),
       QStringLiteral("Pairing failed: Device revoked or credential expired. Pair again.")},
  };
  for (const Case& c : cases) {
    companion->setServer(c.server);
    companion->setPairingCode(c.code);
    companion->pair();
    settle(*companion);
    EXPECT_EQ(companion->status(), c.status);
    EXPECT_FALSE(companion->paired());
    EXPECT_EQ(companion->pairingCode(), c.code);
  }
  EXPECT_EQ(emulator.requestsTo("/api/device/pair").at(0).toObject().value("json").toObject().value("code"),
            QStringLiteral("   "));
  EXPECT_TRUE(cleared.empty());
  EXPECT_TRUE(QDir(folder.path()).isEmpty());

  emulator.setFault("expired");
  companion->setPairingCode(kCode);
  companion->pair();
  settle(*companion);
  EXPECT_EQ(companion->status(), QStringLiteral("Pairing failed: Invalid credential lease"));
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// Each fault of the service, and what the companion makes of the command.
TEST_F(CloudCompanionTest, RefusesWhatTheServiceGetsWrong) {
  struct Case {
    const char* fault;
    QString reason;
    bool acknowledgedFailed;
  } cases[] = {
      {"bad_digest", QStringLiteral("Asset digest or size mismatch"), true},
      {"oversized_asset", QStringLiteral("Response exceeds limit"), true},
      {"wrong_media_type", QStringLiteral("Download content type mismatch"), true},
      {"wrong_device", QStringLiteral("Expired, unordered or mismatched command"), false},
      {"stale_command", QStringLiteral("Expired, unordered or mismatched command"), false},
      {"scope_changed", QStringLiteral("Device scope changed"), false},
      {"expired", QStringLiteral("Invalid device response"), false},
  };
  auto companion = make();
  pair(*companion);
  const QByteArray bytes = photo();
  for (const Case& c : cases) {
    const QString assetId = emulator.addAsset("image/png", bytes).value("id").toString();
    emulator.addCommand(test::cloudSceneObject({{"imageAssetId", assetId}}), {assetId});
    const qsizetype acksBefore = acknowledgements().size();
    emulator.setFault(QString::fromLatin1(c.fault));
    const QString leaseBefore = companion->credential()->leaseExpiresAt;
    poll(*companion);
    emulator.setFault(QString::fromLatin1(c.fault), false);
    EXPECT_EQ(companion->status(), QStringLiteral("Connection / preparation: ") + c.reason +
                                       QStringLiteral(". Current audience remains under local control."))
        << c.fault;
    EXPECT_TRUE(prepared.empty()) << c.fault;
    EXPECT_TRUE(companion->paired()) << c.fault;
    const bool answerRefused = c.reason == QStringLiteral("Device scope changed") ||
                               c.reason == QStringLiteral("Invalid device response");
    EXPECT_EQ(companion->credential()->leaseExpiresAt == leaseBefore, answerRefused) << c.fault;
    const QJsonArray acks = acknowledgements();
    if (c.acknowledgedFailed) {
      ASSERT_EQ(acks.size(), acksBefore + 1) << c.fault;
      EXPECT_EQ(acks.last().toObject().value("ack").toObject(),
                (QJsonObject{{"status", "failed"}, {"errorCode", "NATIVE_PREPARE"}}))
          << c.fault;
    } else {
      EXPECT_EQ(acks.size(), acksBefore) << c.fault;
      poll(*companion);  // the command waited; without the fault it is prepared
      EXPECT_EQ(prepared.size(), size_t(1)) << c.fault;
    }
    prepared.clear();
  }
  const QString scope = *companion->scopeDirectory();
  EXPECT_TRUE(QFileInfo::exists(scope + QStringLiteral("/media")));

  emulator.setFault("revoked");
  poll(*companion);
  EXPECT_FALSE(companion->paired());
  EXPECT_FALSE(companion->hasCleanupPending());
  EXPECT_EQ(companion->status(),
            QStringLiteral("Device revoked · private cached scope cleared. Pair again."));
  EXPECT_EQ(cleared.back(), false);
  EXPECT_FALSE(QFileInfo::exists(scope));
  EXPECT_TRUE(companion->canShowPrepared());
}

TEST_F(CloudCompanionTest, HandlesNewestFirstAndSupersedesTheRest) {
  auto companion = make();
  pair(*companion);
  const QJsonObject scene = test::cloudSceneObject();
  const QString older = emulator.addCommand(scene, {}, {{"sequence", 3}}).value("commandId").toString();
  const QString newest = emulator.addCommand(scene, {}, {{"sequence", 5}}).value("commandId").toString();
  const QString middle = emulator.addCommand(scene, {}, {{"sequence", 4}}).value("commandId").toString();
  poll(*companion);
  ASSERT_EQ(prepared.size(), size_t(1)) << companion->status().toStdString();
  QStringList order;
  QStringList statuses;
  for (const QJsonValue& ack : acknowledgements()) {
    order << ack.toObject().value("commandId").toString();
    statuses << ack.toObject().value("ack").toObject().value("status").toString();
  }
  EXPECT_EQ(order, (QStringList{newest, middle, older}));
  EXPECT_EQ(statuses, (QStringList{"prepared", "superseded", "superseded"}));

  // The same scene again at a lower revision is older; at an equal one it is prepared again.
  const QString sceneId = QStringLiteral("99999999-9999-9999-9999-999999999999");
  emulator.addCommand(scene, {}, {{"sequence", 6}, {"sceneId", sceneId}, {"revision", 3}});
  poll(*companion);
  emulator.addCommand(scene, {}, {{"sequence", 7}, {"sceneId", sceneId}, {"revision", 2}});
  emulator.addCommand(scene, {}, {{"sequence", 8}, {"sceneId", sceneId}, {"revision", 3}});
  poll(*companion);
  EXPECT_EQ(prepared.size(), size_t(3));
  EXPECT_EQ(acknowledgements().last().toObject().value("ack").toObject().value("status").toString(),
            QStringLiteral("superseded"));
}

TEST_F(CloudCompanionTest, APreparedAcknowledgementThatFailsIsSentByTheNextPoll) {
  auto companion = make();
  pair(*companion);
  emulator.addCommand(test::cloudSceneObject(), {});
  emulator.setFault("ack_unavailable");
  poll(*companion);
  EXPECT_EQ(prepared.size(), size_t(1));
  EXPECT_EQ(companion->status(), QStringLiteral("Connection / preparation: Server returned HTTP 503. Current "
                                                "audience remains under local control."));
  const QString receiptFile = *companion->scopeDirectory() + QStringLiteral("/receipt.json");
  EXPECT_EQ(readJson(receiptFile).value("pendingStatus").toString(), QStringLiteral("prepared"));

  emulator.setFault("ack_unavailable", false);
  emulator.setFault("ack_conflict");  // the service has settled it already
  poll(*companion);
  EXPECT_FALSE(readJson(receiptFile).contains("pendingStatus"));
  EXPECT_EQ(prepared.size(), size_t(1));
}

TEST_F(CloudCompanionTest, AFailedScopeWriteIsAcknowledgedAsFailed) {
  auto companion = make();
  pair(*companion);
  // Something in the way of the workspace file: the scene never reaches the
  // operator, so the service must not hear "prepared".
  ASSERT_TRUE(QDir().mkpath(*companion->scopeDirectory() + QStringLiteral("/workspace.json/blocked")));
  emulator.addCommand(test::cloudSceneObject(), {});
  poll(*companion);
  EXPECT_TRUE(prepared.empty());
  EXPECT_EQ(acknowledgements().last().toObject().value("ack").toObject().value("status").toString(),
            QStringLiteral("failed"));
  EXPECT_FALSE(QFileInfo::exists(*companion->scopeDirectory() + QStringLiteral("/receipt.json")));
  EXPECT_TRUE(companion->status().startsWith(QStringLiteral("Connection / preparation: ")));
}

TEST_F(CloudCompanionTest, AVideoGetsItsPosterOffTheMainThread) {
  QTemporaryDir media;
  const QString movie = test::makeWithFfmpeg(media.filePath(QStringLiteral("loop.mp4")),
                                             {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10", "-t", "1",
                                              "-pix_fmt", "yuv420p", "-c:v", "libx264"});
  QFile file(movie);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  auto companion = make();
  pair(*companion);
  const QString videoId = emulator.addAsset("video/mp4", file.readAll()).value("id").toString();
  emulator.addCommand(test::cloudSceneObject({{"videoAssetId", videoId}}), {videoId});
  poll(*companion);
  ASSERT_EQ(prepared.size(), size_t(1)) << companion->status().toStdString();
  ASSERT_TRUE(prepared.front().posterPNG);
  EXPECT_EQ(QImage::fromData(*prepared.front().posterPNG).size(), QSize(160, 90));
  EXPECT_TRUE(prepared.front().videoPath->endsWith(QStringLiteral(".mp4")));
}

TEST_F(CloudCompanionTest, PersistingCompanionKeepsAndRestoresItsPairing) {
  {
    auto companion = make(true);
    EXPECT_FALSE(companion->pollTimerActive());
    pair(*companion);
    EXPECT_TRUE(companion->pollTimerActive());
    EXPECT_TRUE(keychain.contains(DeviceKeychain::query()));
    emulator.addCommand(test::cloudSceneObject(), {});
    poll(*companion);
    EXPECT_EQ(prepared.size(), size_t(1));
  }
  auto restored = make(true);
  EXPECT_TRUE(restored->paired());
  EXPECT_FALSE(restored->allowsLocalPersistence());
  EXPECT_EQ(restored->server(), emulator.origin());
  EXPECT_EQ(restored->status(), QStringLiteral("Paired to Emulated workspace · reconnecting"));
  settle(*restored);  // the first poll runs at once
  EXPECT_EQ(restored->status(), QStringLiteral("Connected · waiting for private scene preparation"));
  restored.reset();

  // A pairing whose lease has passed is restored, but holds the audience back.
  DeviceKeychain stored(keychain);
  for (const char* lease : {"2001-01-01T00:00:00Z", "not a time"}) {
    CloudCredential lapsed = *stored.read();
    lapsed.leaseExpiresAt = QString::fromLatin1(lease);
    stored.write(lapsed);
    CloudCompanion::Seams quiet;
    quiet.keychain = &keychain;
    CloudCompanion later(true, folder.path(), quiet);
    EXPECT_TRUE(later.paired()) << lease;
    EXPECT_FALSE(later.canShowPrepared()) << lease;
    later.unpair();  // also ends its first poll
    stored.write(lapsed);
  }

  // A stored credential whose token could not go into a header is not used.
  DeviceKeychain store(keychain);
  CloudCredential damaged = *store.read();
  damaged.token = QString(30, QLatin1Char('t')) + QStringLiteral("\r\n");
  store.write(damaged);
  EXPECT_FALSE(make(true)->paired());
  damaged.token = QString(30, QLatin1Char('t'));
  damaged.server = QStringLiteral("http://cloud.example.com");
  store.write(damaged);
  EXPECT_FALSE(make(true)->paired());
  EXPECT_FALSE(make(false)->paired());
}

TEST_F(CloudCompanionTest, ACleanupThatFailsIsRetried) {
  auto companion = make(true);
  pair(*companion);
  const QString scope = *companion->scopeDirectory();
  keychain.failRemovals = true;
  companion->unpair();
  EXPECT_TRUE(companion->hasCleanupPending());
  EXPECT_FALSE(companion->canShowPrepared());
  EXPECT_FALSE(companion->pollTimerActive());
  EXPECT_EQ(companion->scopeDirectory(), scope);
  EXPECT_TRUE(QFileInfo::exists(scope));
  EXPECT_EQ(
      companion->status(),
      QStringLiteral("Disconnected; cleanup needs retry: Could not remove credential from the keyring"));
  companion->setPairingCode(kCode);
  companion->pair();
  EXPECT_FALSE(companion->working());

  keychain.failRemovals = false;
  companion->unpair();
  EXPECT_FALSE(companion->hasCleanupPending());
  EXPECT_FALSE(QFileInfo::exists(scope));
  EXPECT_FALSE(keychain.contains(DeviceKeychain::query()));
  EXPECT_EQ(companion->status(), QStringLiteral("Unpaired · old workspace and private cache cleared"));
}

TEST_F(CloudCompanionTest, AScopeFolderAlreadyGoneCountsAsRemoved) {
  auto companion = make();
  pair(*companion);
  ASSERT_TRUE(QDir(*companion->scopeDirectory()).removeRecursively());
  companion->unpair();
  EXPECT_FALSE(companion->hasCleanupPending());
  EXPECT_EQ(companion->status(), QStringLiteral("Unpaired · old workspace and private cache cleared"));
}

TEST_F(CloudCompanionTest, AnUnpairDuringAnExchangeWins) {
  auto companion = make();
  companion->setServer(emulator.origin());
  companion->setPairingCode(kCode);
  companion->pair();
  companion->unpair();  // while the pairing waits for its answer
  test::waitFor([] { return false; }, 300);
  EXPECT_FALSE(companion->paired());
  EXPECT_EQ(companion->status(), QStringLiteral("Unpaired · old workspace and private cache cleared"));
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

}  // namespace
}  // namespace glowmark

namespace glowmark {
namespace {

// The pairing kept in the user's real secret store survives a restart and
// leaves it again with an unpair.
TEST(DeviceKeyring, APairingSurvivesARestartThroughTheSecretService) {
  if (qEnvironmentVariableIsEmpty("GLOWMARK_THROWAWAY_SECRET_SERVICE"))
    GTEST_SKIP() << "needs the throwaway Secret Service session of its CTest wrapper";
  const QString missing = qEnvironmentVariable("GLOWMARK_SECRET_SERVICE_MISSING");
  if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  test::CompanionEmulator emulator;
  if (!emulator.failure().isEmpty()) GTEST_SKIP() << emulator.failure().toStdString();
  emulator.addCode(kCode);
  QTemporaryDir folder;
  {
    CloudCompanion first(true, folder.path());
    first.setServer(emulator.origin());
    first.setPairingCode(kCode);
    first.pair();
    ASSERT_TRUE(test::waitFor([&] { return !first.working(); }));
    ASSERT_TRUE(first.paired()) << first.status().toStdString();
  }
  CloudCompanion restarted(true, folder.path());
  EXPECT_TRUE(restarted.paired());
  EXPECT_EQ(restarted.status(), QStringLiteral("Paired to Emulated workspace · reconnecting"));
  ASSERT_TRUE(test::waitFor([&] { return !restarted.working(); }));
  restarted.unpair();
  EXPECT_EQ(restarted.status(), QStringLiteral("Unpaired · old workspace and private cache cleared"));
  EXPECT_FALSE(CloudCompanion(true, folder.path()).paired());
}

}  // namespace
}  // namespace glowmark
