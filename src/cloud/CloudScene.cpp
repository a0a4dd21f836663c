/*
 * Turns a command from the service into a checked manifest, and its scene into a local one.
 * CloudManifest::parse first checks the command's address and freshness, then has
 * CloudScene::validated read the scene, and last compares the asset list with the scene's
 * references. Once the assets have files, CloudScene::local builds the workspace scene from the
 * checked values and those paths. Bad values are refused by exception and not corrected.
 */
#include "cloud/CloudScene.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <cmath>

#include "cloud/ScopeFiles.h"
#include "requests/CloudDate.h"
#include "requests/CloudFailure.h"
#include "scene/JsonCodec.h"

namespace glowmark {

namespace {

const QString kMismatched = QStringLiteral("Expired, unordered or mismatched command");
const QString kOutOfBounds = QStringLiteral("Scene values exceed supported bounds");

// A cut-out is a PNG of at most the asset limit; nothing larger is read.
constexpr qint64 kMaxCutoutBytes = CloudAsset::kMaxSize;

// The complete list of accepted keys. A field newly read in validated must be added here too, or
// commands that carry it are refused as unknown.
const QStringList& sceneFields() {
  static const QStringList fields{"headline",  "name",         "subtitle",      "accent",
                                  "textColor", "background",   "placement",     "font",
                                  "textScale", "subjectScale", "subjectX",      "useCutout",
                                  "isKaraoke", "imageAssetId", "cutoutAssetId", "videoAssetId"};
  return fields;
}

// Takes a hash sign and six hexadecimal digits: "#FFAA00" passes, while the short form "#FA0"
// fails on its length.
bool isColour(const QString& text) {
  if (text.size() != 7 || text.at(0) != QLatin1Char('#')) return false;
  for (qsizetype i = 1; i < 7; ++i) {
    const char16_t c = text.at(i).unicode();
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool within(double value, double lower, double upper) {
  return value >= lower && value <= upper;  // false for NaN
}

// An integer member of at least 1; none when missing, of another type or smaller.
std::optional<qint64> positiveInteger(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // Up to 2^53 a double holds every whole number exactly, and the range test also keeps the cast
  // within qint64. The negated form refuses NaN as well; 2.5 fails the trunc comparison.
  if (!(number >= 1 && number <= 9007199254740992.0) || std::trunc(number) != number) return std::nullopt;
  return qint64(number);
}

// Gives none for a missing or wrongly typed member instead of throwing, so parse can answer such
// cases with its own mismatch text. An empty string counts as present.
std::optional<QString> stringMember(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

[[noreturn]] void refuse(const QString& text) {
  throw CloudFailure::invalid(text);
}

}  // namespace

CloudScene CloudScene::validated(const QJsonValue& value) {
  if (!value.isObject()) refuse(QStringLiteral("Scene is not an object"));
  const QJsonObject object = value.toObject();
  // Unknown keys are refused before any value is read, so a misspelt optional key cannot pass as
  // an absent one.
  for (const QString& key : object.keys()) {
    if (!sceneFields().contains(key)) refuse(QStringLiteral("Unknown scene fields"));
  }

  CloudScene scene;
  scene.headline = json::requiredString(object, "headline");
  scene.name = json::requiredString(object, "name");
  scene.subtitle = json::requiredString(object, "subtitle");
  scene.accent = json::requiredString(object, "accent");
  scene.textColor = json::requiredString(object, "textColor");
  scene.background = json::requiredString(object, "background");
  scene.placement = json::requiredString(object, "placement");
  scene.font = json::requiredString(object, "font");
  scene.textScale = json::requiredNumber(object, "textScale");
  scene.subjectScale = json::requiredNumber(object, "subjectScale");
  scene.subjectX = json::requiredNumber(object, "subjectX");
  scene.useCutout = json::requiredBool(object, "useCutout");
  scene.isKaraoke = json::requiredBool(object, "isKaraoke");
  scene.imageAssetId = json::optionalString(object, "imageAssetId");
  scene.cutoutAssetId = json::optionalString(object, "cutoutAssetId");
  scene.videoAssetId = json::optionalString(object, "videoAssetId");

  static const QStringList backgrounds{"Midnight", "Warm amber", "Black"};
  static const QStringList placements{"Top", "Centre", "Bottom"};
  static const QStringList fonts{"Elegant", "Bold"};
  // An absent reference is fine; a present one must be a well-formed id. Whether it names a listed
  // asset is checked later, in parse.
  const auto validReference = [](const std::optional<QString>& id) { return !id || validID(*id); };
  const bool inBounds = !exceedsCharacters(scene.headline, 180) && !exceedsCharacters(scene.name, 180) &&
                        !exceedsCharacters(scene.subtitle, 180) && isColour(scene.accent) &&
                        isColour(scene.textColor) && backgrounds.contains(scene.background) &&
                        placements.contains(scene.placement) && fonts.contains(scene.font) &&
                        within(scene.textScale, 0.45, 1.3) && within(scene.subjectScale, 0.15, 1.4) &&
                        within(scene.subjectX, -1, 1) && validReference(scene.imageAssetId) &&
                        validReference(scene.cutoutAssetId) && validReference(scene.videoAssetId);
  if (!inBounds) refuse(kOutOfBounds);
  return scene;
}

Scene CloudScene::local(const QMap<QString, QString>& files,
                        const std::optional<QByteArray>& videoPoster) const {
  Scene scene;
  scene.headline = headline;
  scene.name = name;
  scene.subtitle = subtitle;
  scene.accent = accent;
  scene.textColor = textColor;
  scene.background = background;
  scene.placement = placement;
  scene.font = font;
  scene.textScale = textScale;
  scene.subjectScale = subjectScale;
  scene.subjectX = subjectX;
  if (imageAssetId) {
    if (!files.contains(*imageAssetId)) refuse(QStringLiteral("Image asset absent"));
    // Photo and video stay paths into the cache, so the scene depends on those files remaining in
    // place. The cut-out below is read into memory instead.
    scene.imagePath = files.value(*imageAssetId);
  }
  if (videoAssetId) {
    if (!files.contains(*videoAssetId)) refuse(QStringLiteral("Video asset absent"));
    scene.videoPath = files.value(*videoAssetId);
    // The poster is used only along with a video; without one, a poster passed in is ignored.
    scene.posterPNG = videoPoster;
  }
  if (cutoutAssetId) {
    if (!files.contains(*cutoutAssetId)) refuse(QStringLiteral("Cutout asset absent"));
    scene.cutoutPNG = scope_files::readRegular(files.value(*cutoutAssetId), kMaxCutoutBytes);
  }
  // A command may ask for a cut-out without referencing one; the flag then becomes false, so it is
  // never set without image data.
  scene.useCutout = useCutout && scene.cutoutPNG.has_value();
  // The command has no field for this, so it is off even when isKaraoke is true.
  scene.karaokeAudio = false;
  scene.isKaraoke = isKaraoke;
  return scene;
}

CloudManifest CloudManifest::parse(const QJsonValue& command, const CloudCredential& credential,
                                   const QDateTime& now) {
  if (!command.isObject()) refuse(kMismatched);
  const QJsonObject object = command.toObject();
  const CloudDevice& device = credential.device;

  const QJsonValue schema = object.value(QLatin1String("schemaVersion"));
  if (!schema.isDouble() || schema.toDouble() != 1) refuse(kMismatched);
  if (stringMember(object, "action") != QStringLiteral("PREPARE")) refuse(kMismatched);
  const auto commandId = stringMember(object, "commandId");
  if (!commandId || !validID(*commandId)) refuse(kMismatched);
  const auto sceneId = stringMember(object, "sceneId");
  if (!sceneId || !validID(*sceneId)) refuse(kMismatched);
  const auto revision = positiveInteger(object, "revision");
  // Only the range of these two is checked here; they are not compared with those of earlier
  // commands.
  const auto sequence = positiveInteger(object, "sequence");
  if (!revision || !sequence) refuse(kMismatched);
  const auto deviceId = stringMember(object, "deviceId");
  const auto workspaceId = stringMember(object, "workspaceId");
  const auto venueId = stringMember(object, "venueId");
  // An empty optional never equals a string, so a missing id is refused just like a wrong one.
  if (deviceId != device.id || workspaceId != device.workspaceId || venueId != device.venueId)
    refuse(kMismatched);
  const auto expiresText = stringMember(object, "expiresAt");
  const std::optional<QDateTime> expires = expiresText ? cloudDate(*expiresText) : std::nullopt;
  // An expiry equal to now is already too late. The upper bound is inclusive: 3,600,000 ms ahead
  // passes, 3,600,001 does not.
  if (!expires || !(*expires > now) || now.msecsTo(*expires) > kMaxLifetimeSeconds * 1000)
    refuse(kMismatched);
  // Tested here so that a missing scene gets the mismatch text and not the one for a scene that is
  // not an object.
  if (!object.contains(QLatin1String("scene"))) refuse(kMismatched);
  const QJsonValue assetsValue = object.value(QLatin1String("assets"));
  if (!assetsValue.isArray() || assetsValue.toArray().size() > kMaxAssets) refuse(kMismatched);

  CloudManifest manifest;
  manifest.scene = CloudScene::validated(object.value(QLatin1String("scene")));
  for (const QJsonValue& element : assetsValue.toArray())
    manifest.assets.push_back(CloudAsset::fromJson(json::asObject(element, "assets")));
  // Every asset is checked before its id and size enter the sums below.
  for (const CloudAsset& asset : manifest.assets) asset.validate();

  QSet<QString> listed;
  qint64 total = 0;
  for (const CloudAsset& asset : manifest.assets) {
    listed.insert(asset.id);
    total += asset.size;
  }
  QSet<QString> referenced;
  for (const auto& reference :
       {manifest.scene.imageAssetId, manifest.scene.cutoutAssetId, manifest.scene.videoAssetId}) {
    if (reference) referenced.insert(*reference);
  }
  // The first test finds duplicates: two entries with one id give 2 against 1. The second refuses
  // both an asset the scene does not use and a reference that is not listed. No assets and no
  // references is valid, and a total of exactly 209,715,200 bytes still passes.
  if (qsizetype(manifest.assets.size()) != listed.size() || listed != referenced || total > kMaxTotalBytes)
    refuse(QStringLiteral("Asset manifest coverage mismatch"));

  // The role tests are independent because one asset may fill several roles. A PNG can be both
  // photo and cut-out, but no asset can be both photo and video, as its type cannot start with
  // both prefixes.
  for (const CloudAsset& asset : manifest.assets) {
    if (manifest.scene.imageAssetId == asset.id && !asset.mime.startsWith(QLatin1String("image/")))
      refuse(QStringLiteral("Photo type mismatch"));
    if (manifest.scene.cutoutAssetId == asset.id && asset.mime != QLatin1String("image/png"))
      refuse(QStringLiteral("Cutout must be PNG"));
    if (manifest.scene.videoAssetId == asset.id && !asset.mime.startsWith(QLatin1String("video/")))
      refuse(QStringLiteral("Video type mismatch"));
  }

  // The optionals can be dereferenced here because the checks above have refused each empty one.
  manifest.commandId = *commandId;
  manifest.deviceId = *deviceId;
  manifest.workspaceId = *workspaceId;
  manifest.venueId = *venueId;
  manifest.sceneId = *sceneId;
  manifest.revision = *revision;
  manifest.sequence = *sequence;
  manifest.expires = *expires;
  return manifest;
}

}  // namespace glowmark
