/*
 * Drives CloudCompanion against an emulated companion service and checks what the operator sees,
 * what the service receives and what stays on disk and in the keyring. The fixture tests use an
 * in-memory keychain that can be held, locked or made to fail; later tests repeat the keyring
 * cases over a real Secret Service session. Calls on the companion start work that finishes as the
 * event loop turns, so a test acts, waits until working() is false and then checks. Callbacks
 * record prepared scenes and scope clearings in the fixture. A restart is played by building a
 * second companion over the same keychain and folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "CompanionEmulator.h"
#include "cloud/CloudCompanion.h"
#include "cloud/DeviceKeychain.h"
#include "platform/keychain/MemoryKeychain.h"
#include "support/FixtureMedia.h"
#include "support/SecretServiceSession.h"
#include "support/TestSupport.h"

namespace glowmark {
namespace {

// SetUp() registers this code with the emulator. A test that pairs again after the service has
// already taken the code has to register it once more.
const QString kCode = QStringLiteral("CODE-FOR-THIS-TEST");

// A file that cannot be opened and a document that is not an object both give an empty object. A
// check that a key is absent therefore also passes for a missing file, so it means most beside a
// check that some other key is there.
QJsonObject readJson(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

// Uses lstat, so a symbolic link would report its own mode and not that of its target. The mask
// keeps the permission, set-id and sticky bits and drops the file type, which lets a folder
// compare directly with 0700.
mode_t modeOf(const QString& path) {
  // Zeroed first, so that a failed lstat yields mode 0, which cannot pass for the expected 0700.
  struct stat info {};
  ::lstat(QFile::encodeName(path).constData(), &info);
  return info.st_mode & 07777;
}

// A small PNG of one colour. Another colour gives other bytes, so a cutout can be told from the
// photo it belongs to.
QByteArray photo(QColor colour = Qt::darkCyan) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(colour);
  return test::pngOf(image);
}

// Holds everything that outlives a single companion: the service, the scope folder, the keychain
// and the recorded callbacks. Companions are locals of the test body and so are destroyed before
// these members, which they reach through a raw pointer and captured this.
class CloudCompanionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp() keeps the test body from running, so an emulator that could not start does
    // not show up as a row of failures.
    if (!emulator.failure().isEmpty()) GTEST_SKIP() << emulator.failure().toStdString();
    emulator.addCode(kCode);
  }

  // A companion whose scope folders lie in the test's own folder.
  std::unique_ptr<CloudCompanion> make(bool persistent = false) {
    CloudCompanion::Seams seams;
    seams.keychain = &keychain;
    // Copied here, so a test that wants a shorter patience has to set it before calling make().
    seams.keychainPatience = patience;
    // Reads the member when the companion asks, not when it is made, so a test may change the name
    // after make().
    seams.computerName = [this] { return computer; };
    auto companion = std::make_unique<CloudCompanion>(persistent, folder.path(), seams);
    // The callbacks are attached after construction. That is early enough even for a persisting
    // companion, since the keyring's answer arrives on a later turn of the event loop.
    companion->onScopeCleared = [this](bool reload) { cleared.push_back(reload); };
    companion->onPrepared = [this](const Scene& scene) { prepared.push_back(scene); };
    companion->beforeScopeWrite = [this] { ++settled; };
    return companion;
  }

  // Turns the event loop until the companion is idle. The assertion leaves this helper alone: on a
  // timeout the calling test carries on and its own checks fail next.
  void settle(CloudCompanion& companion) {
    ASSERT_TRUE(test::waitFor([&] { return !companion.working(); }));
  }

  // Needs kCode still registered with the emulator. A persisting companion should be settled
  // first, so that its keyring read is over before the pairing starts.
  void pair(CloudCompanion& companion) {
    companion.setServer(emulator.origin());
    companion.setPairingCode(kCode);
    companion.pair();
    settle(companion);
    ASSERT_TRUE(companion.paired()) << companion.status().toStdString();
  }

  // Runs one whole exchange: fetching commands, preparing, acknowledging and any lease renewal,
  // all finished on return unless the wait timed out.
  void poll(CloudCompanion& companion) {
    companion.poll();
    settle(companion);
  }

  // Asks the emulator anew at each call. The list grows over the whole test, so checks look at its
  // last entry or at the growth since a count taken before.
  QJsonArray acknowledgements() { return emulator.state().value("acks").toArray(); }

  test::CompanionEmulator emulator;
  QTemporaryDir folder;
  // Shared by all companions that make() builds in one test, which is what lets a second one find
  // the credential of the first.
  platform::MemoryKeychain keychain;
  // Long enough that a keyring that answers is never given up on, however slow the machine.
  std::chrono::milliseconds patience = std::chrono::seconds(20);
  QString computer = QStringLiteral("Booth computer");
  // The reload argument of each scope clearing, in order: true when the operator pairs or unpairs,
  // false when the service revokes the device.
  std::vector<bool> cleared;
  std::vector<Scene> prepared;
  int settled = 0;
};

// The whole life of a companion that does not persist: pair, prepare a scene with a photo,
// acknowledge it, upload cutouts, unpair. Later stages build on earlier ones, so their order
// matters.
TEST_F(CloudCompanionTest, PairsPreparesAcknowledgesUploadsAndUnpairs) {
  auto companion = make();
  EXPECT_EQ(companion->status(),
            QStringLiteral("Unpaired · cloud connection independent of Serato / Syphon"));
  EXPECT_EQ(companion->server(), QStringLiteral("http://127.0.0.1:4178"));
  // Longer than the 100 characters that are kept: the 120 are cut to 100 both in the status and in
  // the name sent to the service.
  computer = QString(120, QLatin1Char('c'));
  companion->setServer(emulator.origin() + QStringLiteral("/"));
  companion->setPairingCode(kCode);
  companion->pair();
  settle(*companion);

  ASSERT_TRUE(companion->paired()) << companion->status().toStdString();
  EXPECT_EQ(companion->status(), QStringLiteral("Paired to Emulated workspace / ") + computer.left(100) +
                                     QStringLiteral(" · draft-only commands"));
  // The code is dropped once it has worked; after a refused pairing it stays in the field.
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
  // A companion made without persistence does not write its credential to the keychain, even while
  // it is paired.
  EXPECT_EQ(keychain.writes, 0);

  // Pairing comes before there is a credential, so it carries no authorisation but does carry the
  // marker. The command fetch checked further down is the reverse: valid authorisation and no
  // marker.
  const QJsonObject pairing = emulator.requestsTo("/api/device/pair").at(0).toObject();
  EXPECT_EQ(pairing.value("auth").toString(), QStringLiteral("none"));
  EXPECT_EQ(pairing.value("marker").toString(), QStringLiteral("1"));
  EXPECT_EQ(pairing.value("json").toObject().value("code").toString(), kCode);
  EXPECT_EQ(pairing.value("json").toObject().value("name").toString(), computer.left(100));

  const QByteArray bytes = photo();
  const QJsonObject asset = emulator.addAsset("image/png", bytes);
  const QString assetId = asset.value("id").toString();
  // The asset id is given twice: inside the scene, where the companion finds the image, and in the
  // list of assets that belongs to the command.
  emulator.addCommand(test::cloudSceneObject({{"imageAssetId", assetId}, {"name", "Grace"}}), {assetId});
  poll(*companion);

  ASSERT_EQ(prepared.size(), size_t(1)) << companion->status().toStdString();
  const Scene& scene = prepared.front();
  EXPECT_EQ(scene.name, QStringLiteral("Grace"));
  ASSERT_TRUE(scene.imagePath);
  // The cached name joins the asset id and the digest of its content, so a file in the cache is
  // tied to exactly the bytes the service announced.
  EXPECT_EQ(QFileInfo(*scene.imagePath).fileName(),
            assetId + QLatin1Char('-') + asset.value("sha256").toString() + QStringLiteral(".png"));
  EXPECT_EQ(QFileInfo(*scene.imagePath).path(), scope + QStringLiteral("/media"));
  EXPECT_EQ(modeOf(scope + QStringLiteral("/media")), mode_t(0700));
  EXPECT_FALSE(scene.karaokeAudio);
  EXPECT_EQ(companion->status(),
            QStringLiteral("Prepared revision 1 privately · press Show locally to display"));
  // Tells that the hook ran before the scope was written. The number of writes is left open on
  // purpose of the comparison: one or more will do.
  EXPECT_GT(settled, 0);

  // The prepared scene lands in the workspace as the draft. It is not put in the queue, in line
  // with the "draft-only commands" of the pairing status.
  const QJsonObject workspace = readJson(scope + QStringLiteral("/workspace.json"));
  EXPECT_EQ(workspace.value("draft").toObject().value("name").toString(), QStringLiteral("Grace"));
  EXPECT_TRUE(workspace.value("queue").toArray().isEmpty());
  EXPECT_FALSE(workspace.contains("library"));
  // The receipt remembers the last sequence handled. It has no pendingStatus here because the
  // service accepted the acknowledgement; a refused one would leave it in the file.
  const QJsonObject receipt = readJson(scope + QStringLiteral("/receipt.json"));
  EXPECT_EQ(receipt.value("sequence").toInt(), 1);
  EXPECT_FALSE(receipt.contains("pendingStatus"));
  const QJsonArray acks = acknowledgements();
  ASSERT_EQ(acks.size(), 1);
  EXPECT_EQ(acks.at(0).toObject().value("ack").toObject(), (QJsonObject{{"status", "prepared"}}));
  const QJsonObject fetch = emulator.requestsTo("/api/device/commands").at(0).toObject();
  EXPECT_EQ(fetch.value("auth").toString(), QStringLiteral("valid"));
  EXPECT_TRUE(fetch.value("marker").isNull());

  // The command was acknowledged, so this poll finds nothing to do and the status falls back to
  // waiting.
  poll(*companion);
  EXPECT_EQ(companion->status(), QStringLiteral("Connected · waiting for private scene preparation"));
  EXPECT_EQ(emulator.requestsTo("/api/device/assets/").size(), 1);  // the cached copy served the rest

  // The cut-out of the cloud photo goes back as a new asset linked to it.
  EXPECT_FALSE(companion->canUploadCutout(std::nullopt));
  // A cutout needs a source the companion can link to a cloud asset. No path and a path outside
  // its media folder are both refused.
  EXPECT_FALSE(companion->canUploadCutout(QStringLiteral("/elsewhere/photo.png")));
  ASSERT_TRUE(companion->canUploadCutout(scene.imagePath));
  const QByteArray cutout = photo(Qt::transparent);
  // The path names the source photo. The service receives the id of that asset as sourceAssetId,
  // not the local path.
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

  // The service now answers an upload with a wrong source link. The companion compares the answer
  // with what it sent and reports the mismatch instead of success.
  emulator.setFault("wrong_provenance");
  companion->uploadCutout(cutout, *scene.imagePath);
  settle(*companion);
  EXPECT_EQ(companion->status(),
            QStringLiteral("Cutout upload failed: Generated asset provenance mismatch. Local "
                           "cutout remains available."));
  // One byte over the limit: 25 * 1024 * 1024 is 26,214,400. The provenance fault is still on, yet
  // the size is what gets reported, so the limit is checked before the answer could matter.
  companion->uploadCutout(QByteArray(26'214'401, 'x'), *scene.imagePath);
  settle(*companion);
  EXPECT_EQ(companion->status(),
            QStringLiteral(
                "Cutout upload failed: Generated cutout exceeds 25 MB. Local cutout remains available."));

  // With no keyring to ask, the unpair is complete on return, so the checks follow without a
  // settle().
  companion->unpair();
  EXPECT_FALSE(companion->paired());
  EXPECT_FALSE(companion->scopeDirectory());
  EXPECT_FALSE(QFileInfo::exists(scope));
  EXPECT_FALSE(companion->canUploadCutout(scene.imagePath));
  EXPECT_EQ(cleared, (std::vector<bool>{true, true}));
  EXPECT_EQ(companion->status(), QStringLiteral("Unpaired · old workspace and private cache cleared"));
  EXPECT_FALSE(companion->allowsLocalPersistence());
}

// A refused pairing leaves no trace: no scope folder, no clearing callback, and the typed code
// still there for another try.
TEST_F(CloudCompanionTest, PairingRefusalsLeaveItUnpaired) {
  auto companion = make();
  // An empty code returns before any work starts, so even the status stays as it was.
  companion->pair();  // no code: nothing at all
  EXPECT_FALSE(companion->working());
  EXPECT_EQ(companion->status(),
            QStringLiteral("Unpaired · cloud connection independent of Serato / Syphon"));

  // The first server is refused locally, for plain HTTP to another host. The second code is three
  // spaces: it does not count as empty, so it goes out and the service turns it down.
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
  // The first recorded request carries the spaces, which shows that the disallowed server of the
  // case before caused no request here.
  EXPECT_EQ(emulator.requestsTo("/api/device/pair").at(0).toObject().value("json").toObject().value("code"),
            QStringLiteral("   "));
  EXPECT_TRUE(cleared.empty());
  EXPECT_TRUE(QDir(folder.path()).isEmpty());

  // The code is valid this time, but the lease in the answer is not. The companion refuses the
  // answer as a whole and creates no scope folder.
  emulator.setFault("expired");
  companion->setPairingCode(kCode);
  companion->pair();
  settle(*companion);
  EXPECT_EQ(companion->status(), QStringLiteral("Pairing failed: Invalid credential lease"));
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// Each fault of the service, and what the companion makes of the command.
TEST_F(CloudCompanionTest, RefusesWhatTheServiceGetsWrong) {
  // The rows fall into two groups. A fault in an asset spoils the command for good and is
  // acknowledged as failed. A fault in the command list or in the answer around it is not
  // acknowledged, so the command stays waiting on the service.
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
    // Earlier rows have left their acknowledgements in the emulator, so the check is on growth
    // from this count: one more for an asset fault, none for the others.
    const qsizetype acksBefore = acknowledgements().size();
    emulator.setFault(QString::fromLatin1(c.fault));
    const QString leaseBefore = companion->credential()->leaseExpiresAt;
    poll(*companion);
    // Switched off before the checks, because the rows without an acknowledgement poll again below
    // and need a service that behaves.
    emulator.setFault(QString::fromLatin1(c.fault), false);
    EXPECT_EQ(companion->status(), QStringLiteral("Connection / preparation: ") + c.reason +
                                       QStringLiteral(". Current audience remains under local control."))
        << c.fault;
    EXPECT_TRUE(prepared.empty()) << c.fault;
    EXPECT_TRUE(companion->paired()) << c.fault;
    // Tells whether the lease may move. With these two reasons the whole answer is thrown away and
    // the old lease stays. For the other rows the answer itself is good, so the lease is renewed
    // although the command fails; "bad_digest", for one, must show a new expiry.
    const bool answerRefused = c.reason == QStringLiteral("Device scope changed") ||
                               c.reason == QStringLiteral("Invalid device response");
    EXPECT_EQ(companion->credential()->leaseExpiresAt == leaseBefore, answerRefused) << c.fault;
    const QJsonArray acks = acknowledgements();
    if (c.acknowledgedFailed) {
      ASSERT_EQ(acks.size(), acksBefore + 1) << c.fault;
      // The service gets a fixed code and not the detailed reason, which stays in the local
      // status.
      EXPECT_EQ(acks.last().toObject().value("ack").toObject(),
                (QJsonObject{{"status", "failed"}, {"errorCode", "NATIVE_PREPARE"}}))
          << c.fault;
    } else {
      EXPECT_EQ(acks.size(), acksBefore) << c.fault;
      poll(*companion);  // the command waited; without the fault it is prepared
      EXPECT_EQ(prepared.size(), size_t(1)) << c.fault;
    }
    // Emptied after each row, so that both "none prepared" and "exactly one prepared" speak of the
    // current fault.
    prepared.clear();
  }
  // Kept before the revocation, after which the companion no longer has a scope folder to name.
  const QString scope = *companion->scopeDirectory();
  EXPECT_TRUE(QFileInfo::exists(scope + QStringLiteral("/media")));

  // Revocation reaches the companion as the answer to an ordinary poll. It drops the pairing and
  // deletes the scope without the operator doing anything, and passes false to the clearing
  // callback where an unpair passes true.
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

// One poll may bring several commands. The highest sequence is prepared and the lower ones are
// answered as superseded without being prepared.
TEST_F(CloudCompanionTest, HandlesNewestFirstAndSupersedesTheRest) {
  auto companion = make();
  pair(*companion);
  const QJsonObject scene = test::cloudSceneObject();
  // Added as 3, 5, 4, so the expected order 5, 4, 3 matches neither the order of arrival nor its
  // reverse and has to come from sorting by sequence.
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
  // Sequence 6 brings revision 3. The next poll takes 8 first, again revision 3, and prepares it;
  // then 7 with revision 2 is superseded and is the last acknowledgement.
  emulator.addCommand(scene, {}, {{"sequence", 6}, {"sceneId", sceneId}, {"revision", 3}});
  poll(*companion);
  emulator.addCommand(scene, {}, {{"sequence", 7}, {"sceneId", sceneId}, {"revision", 2}});
  emulator.addCommand(scene, {}, {{"sequence", 8}, {"sceneId", sceneId}, {"revision", 3}});
  poll(*companion);
  // The three are sequences 5, 6 and 8.
  EXPECT_EQ(prepared.size(), size_t(3));
  EXPECT_EQ(acknowledgements().last().toObject().value("ack").toObject().value("status").toString(),
            QStringLiteral("superseded"));
}

// The scene has reached the operator but the service did not hear of it. The outcome is kept in
// the receipt, so the next poll can send it without preparing the scene a second time.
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
  // Written to disk and not just held in memory; this entry is what marks the acknowledgement as
  // still owed.
  EXPECT_EQ(readJson(receiptFile).value("pendingStatus").toString(), QStringLiteral("prepared"));

  emulator.setFault("ack_unavailable", false);
  // A conflict counts as an answer: the owed status is dropped, where the 503 before it was kept
  // for another try.
  emulator.setFault("ack_conflict");  // the service has settled it already
  poll(*companion);
  EXPECT_FALSE(readJson(receiptFile).contains("pendingStatus"));
  EXPECT_EQ(prepared.size(), size_t(1));
}

// mkpath turns workspace.json into a folder with something in it, so no file can be written or
// moved to that name. This makes the write fail without touching permissions, which would not stop
// a test run as root.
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
  // No receipt may remain: it would claim a sequence as handled although its scene was not stored.
  EXPECT_FALSE(QFileInfo::exists(*companion->scopeDirectory() + QStringLiteral("/receipt.json")));
  // Compares the opening words alone, as the rest depends on the error of the failed write.
  EXPECT_TRUE(companion->status().startsWith(QStringLiteral("Connection / preparation: ")));
}

// A scene with a video must arrive with a still image of it. The poster is checked by decoding it
// and comparing its size with the 160 by 90 frame of the clip.
TEST_F(CloudCompanionTest, AVideoGetsItsPosterOffTheMainThread) {
  QTemporaryDir media;
  // One second of a generated test pattern, ten frames in all, so no media file has to be kept
  // with the tests. It lies outside the scope folder and can reach the companion through the
  // service alone.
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

// Pairs once, then starts further companions over the same keychain with a good, a lapsed and a
// damaged credential. They run one after another, because each live companion may renew its lease
// and overwrite the stored entry.
TEST_F(CloudCompanionTest, PersistingCompanionKeepsAndRestoresItsPairing) {
  {
    auto companion = make(true);
    settle(*companion);  // the keyring answers: nothing stored
    EXPECT_FALSE(companion->restoring());
    // True once the keyring has said that nothing is stored. While that answer is outstanding, or
    // while a pairing exists, it is false.
    EXPECT_TRUE(companion->allowsLocalPersistence());
    EXPECT_FALSE(companion->pollTimerActive());
    pair(*companion);
    EXPECT_TRUE(companion->pollTimerActive());
    EXPECT_TRUE(keychain.contains(DeviceKeychain::query()));
    emulator.addCommand(test::cloudSceneObject(), {});
    poll(*companion);
    EXPECT_EQ(prepared.size(), size_t(1));
  }
  auto restored = make(true);
  // The keyring answers on a later turn: the companion says so meanwhile.
  EXPECT_TRUE(restored->restoring());
  EXPECT_FALSE(restored->paired());
  EXPECT_FALSE(restored->allowsLocalPersistence());
  EXPECT_EQ(restored->status(), QStringLiteral("Restoring the stored pairing from the keyring…"));
  // Set up before the event loop turns again, so it sees the one change from restoring to
  // restored.
  QSignalSpy restoring(restored.get(), &CloudCompanion::restoringChanged);
  ASSERT_TRUE(test::waitFor([&] { return restored->paired(); }));
  EXPECT_EQ(restoring.count(), 1);
  EXPECT_FALSE(restored->restoring());
  EXPECT_FALSE(restored->allowsLocalPersistence());
  EXPECT_EQ(restored->server(), emulator.origin());
  EXPECT_EQ(restored->status(), QStringLiteral("Paired to Emulated workspace · reconnecting"));
  settle(*restored);  // the first poll runs at once
  EXPECT_EQ(restored->status(), QStringLiteral("Connected · waiting for private scene preparation"));
  // Ended before the stored credential is rewritten below, since a poll of this companion could
  // write its own renewal over it.
  restored.reset();

  // A pairing whose lease has passed is restored, but holds the audience back.
  const CloudCredential kept = *DeviceKeychain::decode(keychain.data(DeviceKeychain::query()));
  // One lease in the past and one that is no time at all: text that cannot be read as a time must
  // count as lapsed, not as unlimited.
  for (const char* lease : {"2001-01-01T00:00:00Z", "not a time"}) {
    CloudCredential lapsed = kept;
    lapsed.leaseExpiresAt = QString::fromLatin1(lease);
    keychain.put(DeviceKeychain::query(), DeviceKeychain::encode(lapsed));
    // No patience, computer name or callbacks are set, so these companions run on the defaults and
    // leave the fixture's records alone.
    CloudCompanion::Seams quiet;
    quiet.keychain = &keychain;
    CloudCompanion later(true, folder.path(), quiet);
    // Waits for the pairing and not for idleness. The first poll would renew the lease, and the
    // lapsed state checked next would be gone.
    ASSERT_TRUE(test::waitFor([&] { return later.paired(); })) << lease;
    EXPECT_FALSE(later.canShowPrepared()) << lease;
    later.unpair();  // also ends its first poll
    ASSERT_TRUE(test::waitFor([&] { return !later.working(); })) << lease;
  }

  // A stored credential whose token could not go into a header is not used,
  // nor one of a server that is not allowed; neither is removed.
  const auto restoresFrom = [&](const CloudCredential& stored) {
    keychain.put(DeviceKeychain::query(), DeviceKeychain::encode(stored));
    auto companion = make(true);
    settle(*companion);
    EXPECT_TRUE(keychain.contains(DeviceKeychain::query()));
    return companion->paired();
  };
  CloudCredential damaged = kept;
  // Long enough, but ending in a line break, which would end an HTTP header early and let the text
  // after it count as another one.
  damaged.token = QString(30, QLatin1Char('t')) + QStringLiteral("\r\n");
  EXPECT_FALSE(restoresFrom(damaged));
  // A well-formed token again, so the disallowed server is the sole reason for the next refusal.
  damaged.token = QString(30, QLatin1Char('t'));
  damaged.server = QStringLiteral("http://cloud.example.com");
  EXPECT_FALSE(restoresFrom(damaged));
  // The counterpart to the two refusals: the untouched credential passes through the same steps
  // and does restore.
  EXPECT_TRUE(restoresFrom(kept));
  // The good credential is still stored at this point, so this shows that a companion without
  // persistence does not use it.
  EXPECT_FALSE(make(false)->paired());
}

// An unpair whose keyring removal fails must stay visibly unfinished. The scope folder and its
// path are kept for the retry, the audience gets nothing, and a new pairing is refused until the
// cleanup is through.
TEST_F(CloudCompanionTest, ACleanupThatFailsIsRetried) {
  auto companion = make(true);
  settle(*companion);
  pair(*companion);
  const QString scope = *companion->scopeDirectory();
  keychain.failRemovals = true;
  companion->unpair();
  // Nothing of the old pairing reaches the audience while the keyring is asked.
  EXPECT_FALSE(companion->canShowPrepared());
  EXPECT_TRUE(companion->working());
  settle(*companion);
  EXPECT_TRUE(companion->hasCleanupPending());
  EXPECT_FALSE(companion->canShowPrepared());
  EXPECT_FALSE(companion->pollTimerActive());
  EXPECT_EQ(companion->scopeDirectory(), scope);
  EXPECT_TRUE(QFileInfo::exists(scope));
  EXPECT_EQ(
      companion->status(),
      QStringLiteral("Disconnected; cleanup needs retry: Could not remove credential from the keyring"));
  companion->setPairingCode(kCode);
  // Does nothing while a cleanup is pending, although server and code are both usable.
  companion->pair();
  EXPECT_FALSE(companion->working());

  keychain.failRemovals = false;
  // The retry is simply another unpair(). Now that the removal succeeds, the folder goes as well.
  companion->unpair();
  settle(*companion);
  EXPECT_FALSE(companion->hasCleanupPending());
  EXPECT_FALSE(QFileInfo::exists(scope));
  EXPECT_FALSE(keychain.contains(DeviceKeychain::query()));
  EXPECT_EQ(companion->status(), QStringLiteral("Unpaired · old workspace and private cache cleared"));
}

// A keyring that waits on a prompt nobody answers (the store holds every
// call): the main thread never waits for it, a pairing it did not confirm
// fails and leaves no credential behind even when the prompt is answered
// afterwards, and the state the operator sees is the one stored.
TEST_F(CloudCompanionTest, APairingTheKeyringDoesNotConfirmLeavesNoCredential) {
  // Short, because the test has to sit it out, and set before make(), which copies it.
  patience = std::chrono::milliseconds(300);
  auto companion = make(true);
  settle(*companion);
  // Held after the first read was answered, so it is the write of the new credential that gets
  // stuck.
  keychain.hold();
  companion->setServer(emulator.origin());
  companion->setPairingCode(kCode);
  companion->pair();
  settle(*companion);  // turns the event loop: the main thread keeps running
  EXPECT_FALSE(companion->paired());
  EXPECT_FALSE(companion->credential());
  EXPECT_EQ(companion->status(), QStringLiteral("Pairing failed: Could not store device credential in the keyring"));
  EXPECT_TRUE(QDir(folder.path()).isEmpty()) << "no scope folder of a failed pairing";
  EXPECT_TRUE(cleared.empty());

  // The prompt is answered now: the write lands, and the removal asked after it follows.
  keychain.release();
  // Waits on the removal counter. The absence of the entry would prove nothing, as it is also true
  // before the late write has landed.
  ASSERT_TRUE(test::waitFor([&] { return keychain.removals == 1; }));
  EXPECT_FALSE(keychain.contains(DeviceKeychain::query()));
  auto restarted = make(true);
  settle(*restarted);
  EXPECT_FALSE(restarted->paired());
  EXPECT_EQ(restarted->status(), QStringLiteral("Unpaired · cloud connection independent of Serato / Syphon"));
}

// Each poll renews the lease and wants to store it. While the keyring is stuck, these writes must
// not pile up, and giving up on one must cost neither the pairing nor the lease already held.
TEST_F(CloudCompanionTest, LeaseRenewalsWhileTheKeyringWaitsDoNotQueueUp) {
  patience = std::chrono::milliseconds(300);
  auto companion = make(true);
  settle(*companion);
  pair(*companion);
  // Pairing is followed by a first poll of its own. Waiting for that too keeps its write out of
  // the count taken next.
  settle(*companion);
  const int before = keychain.writes;
  keychain.hold();
  // Each round waits out the 300 ms patience and then reports the failed update.
  for (int i = 0; i < 3; ++i) {
    poll(*companion);
    EXPECT_EQ(companion->status(), QStringLiteral("Connection / preparation: Could not update device credential "
                                                  "in the keyring. Current audience remains under local control."));
    EXPECT_TRUE(companion->paired());
    EXPECT_TRUE(companion->canShowPrepared()) << "the lease held before still counts";
  }
  // Only the first renewal reached the keyring; of the others only the newest
  // waits behind it.
  EXPECT_EQ(keychain.writes, before + 1);
  keychain.release();
  poll(*companion);
  EXPECT_EQ(companion->status(), QStringLiteral("Connected · waiting for private scene preparation"));
  // Four renewals were asked for and three were written: the one that was held, the newest of the
  // two behind it, and that of the last poll. The second was replaced by the third while it
  // waited.
  EXPECT_EQ(keychain.writes, before + 3);
}

// A locked keyring is neither "nothing stored" nor "paired". Taking it for the first would open
// the local workspace although a pairing exists, so the companion keeps reporting that it does not
// know.
TEST_F(CloudCompanionTest, AStoredPairingBehindALockedKeyringStaysUnknown) {
  auto first = make(true);
  settle(*first);
  pair(*first);
  // Lets the first poll finish, so no write is under way when the companion is destroyed.
  settle(*first);
  first.reset();
  keychain.locked = true;
  auto locked = make(true);
  settle(*locked);
  // Idle and still restoring: the read is over, but it did not settle the question.
  EXPECT_TRUE(locked->restoring());
  EXPECT_TRUE(locked->storedPairingLocked());
  EXPECT_FALSE(locked->paired());
  EXPECT_FALSE(locked->allowsLocalPersistence()) << "a pairing is stored: the local workspace stays locked";
  EXPECT_EQ(locked->status(),
            QStringLiteral("Stored pairing not read · the keyring is locked. Unlock it and start Glowmark again "
                           "to reconnect, or pair again."));
  // An unpair cannot remove it either, and says so.
  locked->unpair();
  settle(*locked);
  // Asking for an unpair ends the restoring state even though the removal fails; what remains is a
  // cleanup to retry.
  EXPECT_FALSE(locked->restoring());
  EXPECT_EQ(locked->status(),
            QStringLiteral("Disconnected; cleanup needs retry: Could not remove credential from the keyring"));
  EXPECT_TRUE(keychain.contains(DeviceKeychain::query()));

  // With the keyring open again the next start is paired as it was.
  keychain.locked = false;
  auto reopened = make(true);
  ASSERT_TRUE(test::waitFor([&] { return reopened->paired(); }));
}

// The read of the stored pairing is stuck when the operator unpairs. Its late answer does hold a
// valid credential, which must not bring the pairing back.
TEST_F(CloudCompanionTest, AnUnpairWhileTheKeyringHasNotAnsweredTheRestoreWins) {
  auto first = make(true);
  settle(*first);
  pair(*first);
  settle(*first);
  first.reset();
  // Held before the companion is made, so that its very first read gets no answer.
  keychain.hold();
  auto companion = make(true);
  EXPECT_TRUE(companion->restoring());
  companion->unpair();
  // Changes within the call, without waiting for the keyring.
  EXPECT_FALSE(companion->restoring());
  keychain.release();
  settle(*companion);
  EXPECT_FALSE(companion->paired());
  EXPECT_FALSE(keychain.contains(DeviceKeychain::query()));
  EXPECT_EQ(companion->status(), QStringLiteral("Unpaired · old workspace and private cache cleared"));
}

// The service carries a call out, then the connection drops before its
// answer: a pairing code, an acknowledgement or an upload goes out once, and
// the status gives the network's own text with one full stop.
TEST_F(CloudCompanionTest, CallsThatChangeSomethingGoOutOnceWhenTheConnectionDrops) {
  auto companion = make();
  emulator.setFault("drop_writes");
  companion->setServer(emulator.origin());
  companion->setPairingCode(kCode);
  companion->pair();
  settle(*companion);
  // A second request would mean that the call was repeated although the service had already acted
  // on it.
  EXPECT_EQ(emulator.requestsTo("/api/device/pair").size(), 1);
  EXPECT_EQ(companion->status(), QStringLiteral("Pairing failed: The network connection was lost."));
  EXPECT_FALSE(companion->paired());

  emulator.setFault("drop_writes", false);
  // The service carried out the dropped pairing, so the code is registered afresh for the next
  // one.
  emulator.addCode(kCode);
  pair(*companion);
  const QString assetId = emulator.addAsset("image/png", photo()).value("id").toString();
  const QString commandId =
      emulator.addCommand(test::cloudSceneObject({{"imageAssetId", assetId}}), {assetId}).value("commandId").toString();
  emulator.setFault("drop_writes");
  poll(*companion);
  EXPECT_EQ(emulator.requestsTo("/api/device/commands/" + commandId + "/ack").size(), 1);
  EXPECT_EQ(companion->status(), QStringLiteral("Connection / preparation: The network connection was lost. "
                                                "Current audience remains under local control."));
  // The scene was handed over before the acknowledgement was tried, so losing that answer does not
  // take it from the operator.
  ASSERT_EQ(prepared.size(), size_t(1));

  companion->uploadCutout(photo(), *prepared.front().imagePath);
  settle(*companion);
  int uploads = 0;
  // requestsTo() also returns requests to longer paths, such as the download of the photo.
  // Comparing the whole path leaves just the uploads to count.
  for (const QJsonValue& sent : emulator.requestsTo("/api/device/assets"))
    uploads += sent.toObject().value("path").toString() == QStringLiteral("/api/device/assets");
  EXPECT_EQ(uploads, 1);
  EXPECT_EQ(companion->status(),
            QStringLiteral("Cutout upload failed: The network connection was lost. Local cutout remains available."));
}

// The folder disappears behind the companion's back. Treating that as a failed removal would leave
// a cleanup pending that no retry could complete.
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
  // The event loop has not turned since pair(), so the request cannot have been answered yet.
  companion->unpair();  // while the pairing waits for its answer
  // The condition is never true, so this just turns the event loop for 300 ms. That gives a late
  // answer time to arrive and be ignored, where a wait for idleness could end too soon.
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
namespace session = test::secret_service;

// A companion and the companion service stand-in, over the real Secret
// Service of the throwaway session.
struct RealKeyring {
  test::CompanionEmulator emulator;
  QTemporaryDir folder;
  // Each test starts from an open keyring.
  bool unlocked = session::unlock();

  std::unique_ptr<CloudCompanion> make(std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    // No keychain is given, which is what sends the companion to the real secret store.
    CloudCompanion::Seams seams;
    seams.keychainPatience = patience;
    return std::make_unique<CloudCompanion>(true, folder.path(), seams);
  }
  // A companion that has read the keyring and then paired.
  std::unique_ptr<CloudCompanion> paired() {
    // Reports failure by a null pointer, since gtest's ASSERT macros cannot be used in a function
    // that returns a value. Callers assert on the result.
    auto companion = make();
    if (!test::waitFor([&] { return !companion->working(); })) return nullptr;
    emulator.addCode(kCode);
    companion->setServer(emulator.origin());
    companion->setPairingCode(kCode);
    companion->pair();
    if (!test::waitFor([&] { return !companion->working(); }) || !companion->paired()) return nullptr;
    test::waitFor([&] { return !companion->working(); });  // its first poll
    return companion;
  }
};

TEST(DeviceKeyring, APairingSurvivesARestartThroughTheSecretService) {
  // Comes before RealKeyring, whose construction unlocks the keyring of this session. The argument
  // tells whether an unlock prompt can open: false here, true in the KeyringPrompt tests.
  GLOWMARK_IN_SECRET_SERVICE(false);
  RealKeyring keyring;
  if (!keyring.emulator.failure().isEmpty()) GTEST_SKIP() << keyring.emulator.failure().toStdString();
  ASSERT_TRUE(keyring.unlocked);
  // The returned companion is a temporary and is destroyed with this statement. What is left is
  // the credential in the keyring and the scope folder, just as after a program has ended.
  ASSERT_TRUE(keyring.paired());
  auto restarted = keyring.make();
  ASSERT_TRUE(test::waitFor([&] { return restarted->paired(); }));
  EXPECT_EQ(restarted->status(), QStringLiteral("Paired to Emulated workspace · reconnecting"));
  // The restored companion polls at once; the unpair is tested from rest, not in the middle of
  // that exchange.
  ASSERT_TRUE(test::waitFor([&] { return !restarted->working(); }));
  restarted->unpair();
  ASSERT_TRUE(test::waitFor([&] { return !restarted->working(); }));
  EXPECT_EQ(restarted->status(), QStringLiteral("Unpaired · old workspace and private cache cleared"));
  // Asks the store itself and not the companion. An entry behind a lock would give Held::locked,
  // so a removal that failed cannot pass for one that worked.
  EXPECT_EQ(session::held(DeviceKeychain::query()), session::Held::absent);
  auto again = keyring.make();
  ASSERT_TRUE(test::waitFor([&] { return !again->working(); }));
  EXPECT_FALSE(again->paired());
}

// No prompt can open in this session: a locked keyring answers at once.
TEST(DeviceKeyring, AStoredPairingBehindALockedKeyringIsNotTakenForNone) {
  GLOWMARK_IN_SECRET_SERVICE(false);
  RealKeyring keyring;
  if (!keyring.emulator.failure().isEmpty()) GTEST_SKIP() << keyring.emulator.failure().toStdString();
  ASSERT_TRUE(keyring.unlocked);
  ASSERT_TRUE(keyring.paired());
  // No companion is alive here, so the next one meets the lock on its first read.
  ASSERT_TRUE(session::lock());

  auto locked = keyring.make();
  ASSERT_TRUE(test::waitFor([&] { return locked->storedPairingLocked(); }));
  EXPECT_FALSE(locked->paired());
  EXPECT_FALSE(locked->allowsLocalPersistence());
  EXPECT_TRUE(locked->status().startsWith(QStringLiteral("Stored pairing not read · the keyring is locked.")));
  // An unpair cannot remove it, and says so instead of reporting it gone.
  locked->unpair();
  ASSERT_TRUE(test::waitFor([&] { return !locked->working(); }));
  EXPECT_EQ(locked->status(),
            QStringLiteral("Disconnected; cleanup needs retry: Could not remove credential from the keyring"));
  // Locked, not absent: the entry outlived the unpair, as the status says.
  EXPECT_EQ(session::held(DeviceKeychain::query()), session::Held::locked);

  // With the keyring open the same entry pairs a new companion. The unpair after that takes it out
  // of the store again.
  ASSERT_TRUE(session::unlock());
  auto reopened = keyring.make();
  ASSERT_TRUE(test::waitFor([&] { return reopened->paired(); }));
  reopened->unpair();
  ASSERT_TRUE(test::waitFor([&] { return !reopened->working(); }));
}

// The keyring's unlock prompt really opens here, on a private display, and
// nobody answers it until the test does.
TEST(KeyringPrompt, APairingGivenUpOnLeavesNoCredentialWhenThePromptIsAnsweredLater) {
  GLOWMARK_IN_SECRET_SERVICE(true);
  RealKeyring keyring;
  if (!keyring.emulator.failure().isEmpty()) GTEST_SKIP() << keyring.emulator.failure().toStdString();
  ASSERT_TRUE(keyring.unlocked);
  // Two seconds instead of twenty, as the pairing below has to wait them out in full.
  auto companion = keyring.make(std::chrono::seconds(2));
  // The first read must finish while the keyring is open. Locking earlier would hold up the read,
  // and the prompt under test would not be that of the write.
  ASSERT_TRUE(test::waitFor([&] { return !companion->working(); }));
  ASSERT_TRUE(session::lock());
  keyring.emulator.addCode(kCode);
  companion->setServer(keyring.emulator.origin());
  companion->setPairingCode(kCode);
  companion->pair();
  // The main thread turns all along; the pairing ends once its patience has passed.
  ASSERT_TRUE(test::waitFor([&] { return !companion->working(); }));
  EXPECT_EQ(companion->status(), QStringLiteral("Pairing failed: Could not store device credential in the keyring"));
  EXPECT_FALSE(companion->paired());
  EXPECT_TRUE(QDir(keyring.folder.path()).isEmpty());

  // The user answers the prompt after all: the write lands, and the removal
  // asked after it follows.
  ASSERT_TRUE(session::answerPrompt());
  // working() is already false, because the pairing was given up on, so it cannot show that the
  // late write and its removal are through. This tells when the keyring has no call left to
  // finish.
  ASSERT_TRUE(test::waitFor([&] { return companion->keyringCaughtUp(); }));
  auto restarted = keyring.make();
  ASSERT_TRUE(test::waitFor([&] { return !restarted->working(); }));
  EXPECT_FALSE(restarted->paired()) << restarted->status().toStdString();
  EXPECT_EQ(session::held(DeviceKeychain::query()), session::Held::absent);
}

// Covers both places where a locked keyring can stall a paired companion: the read at the start
// and the write of a renewal in the middle of a show.
TEST(KeyringPrompt, AStartAndPollsWhileThePromptWaitsDoNotWaitForIt) {
  GLOWMARK_IN_SECRET_SERVICE(true);
  RealKeyring keyring;
  if (!keyring.emulator.failure().isEmpty()) GTEST_SKIP() << keyring.emulator.failure().toStdString();
  ASSERT_TRUE(keyring.unlocked);
  ASSERT_TRUE(keyring.paired());
  ASSERT_TRUE(session::lock());

  QElapsedTimer clock;
  clock.start();
  auto started = keyring.make(std::chrono::seconds(2));
  // A watchdog, far below the keyring's endless wait: construction does not read it.
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_TRUE(started->restoring());
  EXPECT_EQ(started->status(), QStringLiteral("Restoring the stored pairing from the keyring…"));
  // Keeps the event loop turning for 500 ms, well within the two seconds of patience, so the read
  // has neither been answered nor given up.
  test::waitFor([] { return false; }, 500);
  EXPECT_TRUE(started->restoring()) << "the read waits on the prompt";
  ASSERT_TRUE(session::answerPrompt());
  ASSERT_TRUE(test::waitFor([&] { return started->paired(); }));
  ASSERT_TRUE(test::waitFor([&] { return !started->working(); }));  // its first poll renews the lease
  EXPECT_EQ(started->status(), QStringLiteral("Connected · waiting for private scene preparation"));

  // Locked again during the show: a poll's renewal waits on a new prompt, the
  // poll gives up on it, and the pairing and its lease stay.
  ASSERT_TRUE(session::lock());
  started->poll();
  ASSERT_TRUE(test::waitFor([&] { return !started->working(); }));
  EXPECT_EQ(started->status(), QStringLiteral("Connection / preparation: Could not update device credential in "
                                              "the keyring. Current audience remains under local control."));
  EXPECT_TRUE(started->paired());
  // The renewal could not be stored, but the lease from the poll before still runs, so the show is
  // not interrupted.
  EXPECT_TRUE(started->canShowPrepared());
  ASSERT_TRUE(session::answerPrompt());
  // With the prompt answered, the next poll can store its renewal, and the status recovers without
  // a new pairing.
  started->poll();
  ASSERT_TRUE(test::waitFor([&] { return !started->working(); }));
  EXPECT_EQ(started->status(), QStringLiteral("Connected · waiting for private scene preparation"));
  // Takes the credential out of the store again; the wait lets the removal finish before the
  // companion is destroyed.
  started->unpair();
  ASSERT_TRUE(test::waitFor([&] { return !started->working(); }));
}

}  // namespace
}  // namespace glowmark
