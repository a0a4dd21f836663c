/*
 * Follows a cloud command from its raw JSON to the scene the program shows. The first three tests
 * start from a valid command, change one thing and compare the refusal text, which also reveals
 * the order in which CloudManifest::parse makes its checks. The clock and credential are fixed, so
 * address and expiry results do not depend on when the test runs. The last test skips the command
 * and turns a validated scene into a local one, with asset ids resolved to file paths.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include "CompanionEmulator.h"
#include "cloud/CloudScene.h"
#include "requests/CloudFailure.h"
#include "scene/JsonCodec.h"

namespace glowmark {
namespace {

// The ids all differ, so a field compared with the wrong counterpart is noticed. kWorkspace also
// serves as a well-formed but wrong device or venue id, which rules out a refusal for bad form.
const QString kDevice = QStringLiteral("11111111-1111-1111-1111-111111111111");
const QString kWorkspace = QStringLiteral("22222222-2222-2222-2222-222222222222");
const QString kVenue = QStringLiteral("33333333-3333-3333-3333-333333333333");
const QString kPhoto = QStringLiteral("44444444-4444-4444-4444-444444444444");
const QString kVideo = QStringLiteral("55555555-5555-5555-5555-555555555555");
const QString kMismatched = QStringLiteral("Expired, unordered or mismatched command");
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2030-05-01T18:00:00Z"), Qt::ISODate);

CloudCredential credential() {
  return {QStringLiteral("http://127.0.0.1:4178"), QString(32, 't'),
          CloudDevice{kDevice, kWorkspace, std::nullopt, kVenue, QStringLiteral("Booth")},
          QStringLiteral("2030-05-02T00:00:00Z")};
}

// The digest is 64 hexadecimal digits, the length of a SHA-256 in text; only its form matters
// here, since no bytes are downloaded.
QJsonObject asset(const QString& id, const QString& mime, qint64 size = 10) {
  return {{"id", id}, {"name", "a"}, {"mime", mime}, {"size", double(size)}, {"sha256", QString(64, 'a')}};
}

// Changes are applied before removals, so a key named in both ends up absent. Unchanged, the
// command is accepted: its scene refers to kPhoto and its asset list holds exactly that id.
QJsonObject command(const QJsonObject& changes = {}, const QStringList& removed = {}) {
  QJsonObject object{{"schemaVersion", 1},
                     {"action", "PREPARE"},
                     {"commandId", "66666666-6666-6666-6666-666666666666"},
                     {"sceneId", "77777777-7777-7777-7777-777777777777"},
                     {"revision", 2},
                     {"sequence", 5},
                     {"deviceId", kDevice},
                     {"workspaceId", kWorkspace},
                     {"venueId", kVenue},
                     {"expiresAt", "2030-05-01T18:10:00Z"},
                     {"scene", test::cloudSceneObject({{"imageAssetId", kPhoto}})},
                     {"assets", QJsonArray{asset(kPhoto, "image/png")}}};
  for (auto it = changes.begin(); it != changes.end(); ++it) object.insert(it.key(), it.value());
  for (const QString& key : removed) object.remove(key);
  return object;
}

// What parsing the command says: "" when it is accepted, "decoder" for the JSON
// reader's own error, else the refusal text.
QString outcome(const QJsonValue& value) {
  // The two exception types are kept apart because they mark different stages: CloudFailure is a
  // rule refusing readable data, while DecodeError means a field was missing or had the wrong JSON
  // type.
  try {
    CloudManifest::parse(value, credential(), kNow);
    // A null QString compares equal to the empty one that the tables use for "accepted".
    return QString();
  } catch (const CloudFailure& failure) {
    return failure.errorDescription();
  } catch (const json::DecodeError&) {
    return QStringLiteral("decoder");
  }
}

// Replaces scene and assets together, since they must agree. With the default empty list the photo
// of the base command goes too, and the standard scene refers to no asset, so the pair stays
// consistent.
QJsonObject withScene(const QJsonObject& changes, const QJsonArray& assets = {},
                      const QStringList& removed = {}) {
  return command({{"scene", test::cloudSceneObject(changes, removed)}, {"assets", assets}});
}

// An expiry must lie after kNow and at most one hour ahead: 18:00:00 is refused, 19:00:00 passes
// and 19:00:00.001 is refused. The row with four assets and a broken scene must give the general
// text, which shows that the asset count is judged before the scene is read. A null scene gets
// past the command checks and is refused by the scene reader, whereas null assets are refused with
// the command.
TEST(CloudManifest, CommandFormAddressAndFreshness) {
  struct Case {
    const char* what;
    QJsonValue value;
    QString expected;
  } cases[] = {
      {"valid", command(), ""},
      {"not an object", QJsonArray{}, kMismatched},
      {"schema 2", command({{"schemaVersion", 2}}), kMismatched},
      {"action in lower case", command({{"action", "prepare"}}), kMismatched},
      {"revision 0", command({{"revision", 0}}), kMismatched},
      {"sequence missing", command({}, {"sequence"}), kMismatched},
      {"command id not an id", command({{"commandId", "c-1"}}), kMismatched},
      {"another device", command({{"deviceId", kWorkspace}}), kMismatched},
      {"another venue", command({{"venueId", kWorkspace}}), kMismatched},
      {"expires now", command({{"expiresAt", "2030-05-01T18:00:00Z"}}), kMismatched},
      {"expires in an hour", command({{"expiresAt", "2030-05-01T19:00:00Z"}}), ""},
      {"a millisecond beyond", command({{"expiresAt", "2030-05-01T19:00:00.001Z"}}), kMismatched},
      {"no zone", command({{"expiresAt", "2030-05-01T18:10:00"}}), kMismatched},
      {"scene missing", command({}, {"scene"}), kMismatched},
      {"assets missing", command({}, {"assets"}), kMismatched},
      {"assets null", command({{"assets", QJsonValue::Null}}), kMismatched},
      {"four assets and a broken scene",
       command({{"scene", 1},
                {"assets", QJsonArray{asset(kPhoto, "image/png"), asset(kPhoto, "image/png"),
                                      asset(kPhoto, "image/png"), asset(kPhoto, "image/png")}}}),
       kMismatched},
      {"scene null", command({{"scene", QJsonValue::Null}}), "Scene is not an object"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.value), c.expected) << c.what;
}

// Limits are inclusive: 180 characters, a text scale of 0.45 or 1.3 and a subject at -1 pass,
// while 181, 0.44 and 1.01 do not. Colours need the sign and exactly six digits, in either case.
// An unknown key has its own refusal, and a wrong JSON type fails in the decoder before any bound
// is compared.
TEST(CloudManifest, SceneBoundsAndFields) {
  const QString bounds = QStringLiteral("Scene values exceed supported bounds");
  struct Case {
    const char* what;
    QJsonObject changes;
    QString expected;
  } cases[] = {
      {"plain scene", {}, ""},
      {"one key more", {{"mood", "happy"}}, "Unknown scene fields"},
      {"headline of 180", {{"headline", QString(180, 'h')}}, ""},
      {"headline of 181", {{"headline", QString(181, 'h')}}, bounds},
      {"text scale 0.45", {{"textScale", 0.45}}, ""},
      {"text scale 1.3", {{"textScale", 1.3}}, ""},
      {"text scale 0.44", {{"textScale", 0.44}}, bounds},
      {"subject at -1", {{"subjectX", -1}}, ""},
      {"subject at 1.01", {{"subjectX", 1.01}}, bounds},
      {"mixed-case colour", {{"accent", "#aBcDeF"}}, ""},
      {"colour without sign", {{"accent", "E7B867"}}, bounds},
      {"three digits", {{"textColor", "#FFF"}}, bounds},
      {"seven digits", {{"textColor", "#FFFFFFF"}}, bounds},
      {"lower-case background", {{"background", "midnight"}}, bounds},
      {"a string for a number", {{"textScale", "1"}}, "decoder"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(withScene(c.changes)), c.expected) << c.what;
  // A missing field is also a decoder error; no default is filled in for the font.
  EXPECT_EQ(outcome(withScene({}, {}, {"font"})), QStringLiteral("decoder"));
}

// The listed ids must match the referenced ids exactly, without extras, repeats or gaps. An id
// used in two roles is listed once, so a single PNG can be both photo and cut-out. Type rules
// depend on the role: a JPEG is a supported asset but is refused as a cut-out.
TEST(CloudManifest, AssetCoverageAndRoles) {
  const QString coverage = QStringLiteral("Asset manifest coverage mismatch");
  // 100 × 1024 × 1024 bytes. Two such assets total 209,715,200 and pass; the third asset of one
  // byte brings 209,715,201 and is refused.
  const qint64 hundredMiB = 104'857'600;
  const QString cut = QStringLiteral("88888888-8888-8888-8888-888888888888");
  struct Case {
    const char* what;
    QJsonObject scene;
    QJsonArray assets;
    QString expected;
  } cases[] = {
      {"no assets", {}, {}, ""},
      {"one unreferenced", {}, {asset(kPhoto, "image/png")}, coverage},
      {"the same twice",
       {{"imageAssetId", kPhoto}},
       {asset(kPhoto, "image/png"), asset(kPhoto, "image/png")},
       coverage},
      {"referenced but not listed", {{"imageAssetId", kPhoto}}, {}, coverage},
      {"two of 100 MiB",
       {{"imageAssetId", kPhoto}, {"videoAssetId", kVideo}},
       {asset(kPhoto, "image/png", hundredMiB), asset(kVideo, "video/mp4", hundredMiB)},
       ""},
      {"two of 100 MiB and one byte",
       {{"imageAssetId", kPhoto}, {"videoAssetId", kVideo}, {"cutoutAssetId", cut}},
       {asset(kPhoto, "image/png", hundredMiB), asset(kVideo, "video/mp4", hundredMiB),
        asset(cut, "image/png", 1)},
       coverage},
      {"photo of a movie type",
       {{"imageAssetId", kPhoto}},
       {asset(kPhoto, "video/mp4")},
       "Photo type mismatch"},
      {"jpeg cut-out", {{"cutoutAssetId", kPhoto}}, {asset(kPhoto, "image/jpeg")}, "Cutout must be PNG"},
      {"video of an image type",
       {{"videoAssetId", kVideo}},
       {asset(kVideo, "image/png")},
       "Video type mismatch"},
      {"one png as photo and cut-out",
       {{"imageAssetId", kPhoto}, {"cutoutAssetId", kPhoto}},
       {asset(kPhoto, "image/png")},
       ""},
      {"bad asset record",
       {{"imageAssetId", kPhoto}},
       {asset(kPhoto, "image/gif")},
       "Invalid or unsupported asset metadata"},
      {"asset without a digest", {{"imageAssetId", kPhoto}}, {QJsonObject{{"id", kPhoto}}}, "decoder"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(withScene(c.scene, c.assets)), c.expected) << c.what;
}

TEST(CloudScene, BecomesTheLocalScene) {
  QTemporaryDir folder;
  const QString cut = folder.filePath(QStringLiteral("cut.png"));
  // The content is no real PNG, and the cut-out is later expected to equal it byte for byte, so
  // local() must pass the file on without decoding it.
  QFile file(cut);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("PNGDATA");
  // Closing flushes the buffered bytes, which local() reads later through a separate open.
  file.close();
  const QString cutID = QStringLiteral("88888888-8888-8888-8888-888888888888");

  // The scene asks for a cut-out without naming an asset for it. That passes validation, and
  // local() has to resolve it by switching useCutout off.
  CloudScene scene = CloudScene::validated(test::cloudSceneObject(
      {{"videoAssetId", kVideo}, {"useCutout", true}, {"isKaraoke", true}, {"subjectX", 0.5}}));
  const Scene local = scene.local({{kVideo, QStringLiteral("/cache/v.mp4")}}, std::nullopt);
  EXPECT_EQ(local.videoPath, QStringLiteral("/cache/v.mp4"));
  EXPECT_FALSE(local.posterPNG);
  EXPECT_FALSE(local.useCutout);  // no cut-out was loaded
  EXPECT_TRUE(local.isKaraoke);
  EXPECT_FALSE(local.karaokeAudio);
  EXPECT_EQ(local.subjectX, 0.5);
  EXPECT_EQ(local.name, QStringLiteral("Ada"));
  EXPECT_FALSE(local.style);

  // The reverse case: a cut-out is available but not wanted. Its bytes are still loaded, and
  // useCutout must stay false rather than follow from their presence.
  scene.cutoutAssetId = cutID;
  scene.useCutout = false;
  const Scene withCutout =
      scene.local({{kVideo, QStringLiteral("/cache/v.mp4")}, {cutID, cut}}, QByteArray("poster"));
  EXPECT_EQ(withCutout.cutoutPNG, QByteArray("PNGDATA"));
  EXPECT_FALSE(withCutout.useCutout);
  EXPECT_EQ(withCutout.posterPNG, QByteArray("poster"));

  // Photo, cut-out and video now all have ids, and the empty map resolves none of them, so the
  // message tells which one is looked up first.
  scene.imageAssetId = kPhoto;
  try {
    scene.local({}, std::nullopt);
    // Without this, a call that throws nothing would pass unnoticed.
    ADD_FAILURE();
  } catch (const CloudFailure& failure) {
    EXPECT_EQ(failure.errorDescription(), QStringLiteral("Image asset absent"));  // photo before video
  }
}

}  // namespace
}  // namespace glowmark
