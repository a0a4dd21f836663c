/*
 * Holds the behaviour of a scene and its two optional parts, style and geometry: safe reading of
 * their numbers, named placements, choice of media, JSON and comparison. Numbers are stored and
 * saved as given and are limited only when read through the clamped accessors. An absent style or
 * geometry acts as the default one but stays absent until something stores it. Scene's JSON
 * writer, JSON reader and equality each list the fields by hand, so a new field has to go into all
 * three.
 */
#include "scene/Scene.h"

#include <cmath>

#include "platform/imaging/PictureReader.h"
#include "scene/JsonCodec.h"

namespace glowmark {
namespace {

// Two absent values are equal, and an absent one differs from any present one, even from a present
// default.
template <typename T>
bool optionalEqual(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

// An absent value leaves its key out entirely; no null is written.
void putOptionalString(QJsonObject& o, const char* key, const std::optional<QString>& value) {
  if (value) o.insert(QLatin1String(key), *value);
}

void putOptionalBytes(QJsonObject& o, const char* key, const std::optional<QByteArray>& value) {
  if (value) o.insert(QLatin1String(key), json::bytes(*value));
}

// Takes the result by value so that the picture can be moved out. A failed read becomes an absent
// picture, and its reason is dropped here.
std::optional<QImage> pictureOf(platform::PictureRead read) {
  if (!read) return std::nullopt;
  return std::move(read.picture);
}

}  // namespace

// --- CelebrationStyle ---------------------------------------------------------

double CelebrationStyle::safeSpeed() const {
  // A speed of 0 gives 0.2, 5 gives 3, and NaN gives 1.
  return OverlayGeometry::bounded(speed, 0.2, 3.0, 1.0);
}

// Writes the raw speed, not safeSpeed(), so an out-of-range value survives saving and loading
// unchanged.
QJsonObject CelebrationStyle::toJson() const {
  return QJsonObject{{QStringLiteral("template"), template_},
                     {QStringLiteral("motion"), motion},
                     {QStringLiteral("speed"), json::number(speed, "speed")},
                     {QStringLiteral("fit"), fit},
                     {QStringLiteral("flair"), flair}};
}

CelebrationStyle CelebrationStyle::fromJson(const QJsonObject& o) {
  return CelebrationStyle{.template_ = json::requiredString(o, "template"),
                          .motion = json::requiredString(o, "motion"),
                          .speed = json::requiredNumber(o, "speed"),
                          .fit = json::requiredString(o, "fit"),
                          .flair = json::requiredBool(o, "flair")};
}

// Compares the stored speeds, so 5 and 3 differ although both play as 3. A NaN speed makes a style
// unequal even to itself.
bool operator==(const CelebrationStyle& a, const CelebrationStyle& b) {
  return json::textEqual(a.template_, b.template_) && json::textEqual(a.motion, b.motion) &&
         a.speed == b.speed && json::textEqual(a.fit, b.fit) && a.flair == b.flair;
}

// --- OverlayGeometry ----------------------------------------------------------

double OverlayGeometry::bounded(double value, double lower, double upper, double fallback) {
  // Finiteness first: std::max/std::min with a NaN answer by argument order.
  if (!std::isfinite(value)) return fallback;
  // With limits -1 and 1, 1.7 gives 1 and -4 gives -1. Infinity does not reach this line: it has
  // already gone to the fallback, not to the nearer limit.
  return std::min(std::max(value, lower), upper);
}

double OverlayGeometry::x() const {
  return bounded(textX, -1, 1, 0);
}
double OverlayGeometry::y() const {
  return bounded(textY, -1, 1, 0);
}
double OverlayGeometry::scale() const {
  return bounded(textBlockScale, 0.25, 1, 1);
}
double OverlayGeometry::portraitY() const {
  return bounded(imageY, -1, 1, 0);
}

const QStringList& OverlayGeometry::presets() {
  // Built on the first call and kept, so the returned reference stays valid. positionText() and
  // positionImage() work by matching words in these names; a renamed entry may fall into another
  // case there.
  static const QStringList names{
      QStringLiteral("Top left"),    QStringLiteral("Top centre"),  QStringLiteral("Top right"),
      QStringLiteral("Left"),        QStringLiteral("Centre"),      QStringLiteral("Right"),
      QStringLiteral("Bottom left"), QStringLiteral("Lower third"), QStringLiteral("Bottom right")};
  return names;
}

QJsonObject OverlayGeometry::toJson() const {
  return QJsonObject{{QStringLiteral("textX"), json::number(textX, "textX")},
                     {QStringLiteral("textY"), json::number(textY, "textY")},
                     {QStringLiteral("textBlockScale"), json::number(textBlockScale, "textBlockScale")},
                     {QStringLiteral("imageY"), json::number(imageY, "imageY")}};
}

OverlayGeometry OverlayGeometry::fromJson(const QJsonObject& o) {
  return OverlayGeometry{.textX = json::requiredNumber(o, "textX"),
                         .textY = json::requiredNumber(o, "textY"),
                         .textBlockScale = json::requiredNumber(o, "textBlockScale"),
                         .imageY = json::requiredNumber(o, "imageY")};
}

bool operator==(const OverlayGeometry& a, const OverlayGeometry& b) {
  return a.textX == b.textX && a.textY == b.textY && a.textBlockScale == b.textBlockScale &&
         a.imageY == b.imageY;
}

// --- Scene --------------------------------------------------------------------

bool Scene::loopsVideo() const {
  return loopVideo.value_or(true);
}

OverlayGeometry Scene::layoutGeometry() const {
  // Returns a copy, so changing it has no effect on the scene until it goes back through
  // setLayoutGeometry().
  return geometry.value_or(OverlayGeometry{});
}
void Scene::setLayoutGeometry(const OverlayGeometry& value) {
  geometry = value;
}

CelebrationStyle Scene::visualStyle() const {
  return style.value_or(CelebrationStyle{});
}
void Scene::setVisualStyle(const CelebrationStyle& value) {
  style = value;
}

QStringList Scene::mediaPaths() const {
  QStringList paths;
  // Walks pointers to the optionals to avoid copying them: the first star reaches the optional,
  // the second its path. The cut-out and the poster are stored as bytes and have no path to list.
  // The same file used twice is listed twice.
  for (const auto* path : {&imagePath, &backgroundImagePath, &videoPath, &cdgPath, &karaokeAudioPath})
    if (*path) paths.append(**path);
  return paths;
}

std::optional<QImage> Scene::image() const {
  if (useCutout && cutoutPNG) return decodePicture(*cutoutPNG);
  if (imagePath) return loadPicture(*imagePath);
  return std::nullopt;
}

QString Scene::mediaName() const {
  // The first path present wins, even an empty one. A backdrop or karaoke audio alone does not
  // count and gives "No media selected".
  for (const auto* path : {&cdgPath, &videoPath, &imagePath})
    if (*path) return lastPathComponent(**path);
  return QStringLiteral("No media selected");
}

// Works out the text position from words in the name instead of a table. "Bottom left" gives scale
// 0.55, x -0.42 and y -0.64; "Lower third" gives 0.65, 0 and -0.64. A name that matches nothing
// ends in the middle at scale 0.55.
void Scene::positionText(const QString& name) {
  // Set to "Centre" whatever the name, so the chosen position is carried by geometry alone.
  placement = QStringLiteral("Centre");
  const double scale = name == QStringLiteral("Centre")        ? 1.0
                       : name == QStringLiteral("Lower third") ? 0.65
                                                               : 0.55;
  // Case is ignored here because the names hold both "Left" and "Top left". The tests for "Top"
  // and "Bottom" below look at the start of the name and do mind case.
  const double horizontal = name.contains(QStringLiteral("left"), Qt::CaseInsensitive)    ? -0.42
                            : name.contains(QStringLiteral("right"), Qt::CaseInsensitive) ? 0.42
                                                                                          : 0.0;
  const double vertical =
      name.startsWith(QStringLiteral("Top"))                                                 ? 0.63
      : (name.startsWith(QStringLiteral("Bottom")) || name == QStringLiteral("Lower third")) ? -0.64
                                                                                             : 0.0;
  // Geometry is replaced as a whole, so the picture's height is carried over; without this, moving
  // the text would also move the picture.
  const double previousImageY = geometry ? geometry->imageY : 0.0;
  geometry = OverlayGeometry{horizontal, vertical, scale, previousImageY};
}

// The counterpart for the picture, whose position is split: the horizontal part goes into subjectX
// and the vertical part into the geometry's imageY. "Bottom right" gives scale 0.35, x 0.9 and y
// -0.7.
void Scene::positionImage(const QString& name) {
  subjectScale = name == QStringLiteral("Centre") ? 0.65 : 0.35;
  subjectX = name.contains(QStringLiteral("left"), Qt::CaseInsensitive)    ? -0.9
             : name.contains(QStringLiteral("right"), Qt::CaseInsensitive) ? 0.9
                                                                           : 0.0;
  const double vertical =
      name.startsWith(QStringLiteral("Top"))                                                 ? 0.7
      : (name.startsWith(QStringLiteral("Bottom")) || name == QStringLiteral("Lower third")) ? -0.7
                                                                                             : 0.0;
  // Keeps the stored text values unclamped. If there was no geometry, one is created here with the
  // text centred at full scale.
  const OverlayGeometry previous = geometry.value_or(OverlayGeometry{});
  geometry = OverlayGeometry{previous.textX, previous.textY, previous.textBlockScale, vertical};
}

// These fields are written in every case; the optional ones follow and appear only when present.
QJsonObject Scene::toJson() const {
  QJsonObject o{{QStringLiteral("headline"), headline},
                {QStringLiteral("name"), name},
                {QStringLiteral("subtitle"), subtitle},
                {QStringLiteral("accent"), accent},
                {QStringLiteral("textColor"), textColor},
                {QStringLiteral("background"), background},
                {QStringLiteral("placement"), placement},
                {QStringLiteral("font"), font},
                {QStringLiteral("textScale"), json::number(textScale, "textScale")},
                {QStringLiteral("subjectScale"), json::number(subjectScale, "subjectScale")},
                {QStringLiteral("subjectX"), json::number(subjectX, "subjectX")},
                {QStringLiteral("useCutout"), useCutout},
                {QStringLiteral("karaokeAudio"), karaokeAudio},
                {QStringLiteral("isKaraoke"), isKaraoke}};
  putOptionalString(o, "imagePath", imagePath);
  putOptionalBytes(o, "cutoutPNG", cutoutPNG);
  putOptionalString(o, "cdgPath", cdgPath);
  putOptionalString(o, "karaokeAudioPath", karaokeAudioPath);
  putOptionalString(o, "videoPath", videoPath);
  putOptionalBytes(o, "posterPNG", posterPNG);
  if (style) o.insert(QStringLiteral("style"), style->toJson());
  putOptionalString(o, "backgroundImagePath", backgroundImagePath);
  if (geometry) o.insert(QStringLiteral("geometry"), geometry->toJson());
  if (loopVideo) o.insert(QStringLiteral("loopVideo"), *loopVideo);
  return o;
}

// Reads into a local scene, so a field that fails throws before the caller gets anything. The
// struct's default texts and numbers do not stand in for missing required keys.
Scene Scene::fromJson(const QJsonObject& o) {
  Scene s;
  s.headline = json::requiredString(o, "headline");
  s.name = json::requiredString(o, "name");
  s.subtitle = json::requiredString(o, "subtitle");
  s.accent = json::requiredString(o, "accent");
  s.textColor = json::requiredString(o, "textColor");
  s.background = json::requiredString(o, "background");
  s.placement = json::requiredString(o, "placement");
  s.font = json::requiredString(o, "font");
  s.textScale = json::requiredNumber(o, "textScale");
  s.subjectScale = json::requiredNumber(o, "subjectScale");
  s.subjectX = json::requiredNumber(o, "subjectX");
  s.imagePath = json::optionalString(o, "imagePath");
  s.cutoutPNG = json::optionalBytes(o, "cutoutPNG");
  s.useCutout = json::requiredBool(o, "useCutout");
  s.cdgPath = json::optionalString(o, "cdgPath");
  s.karaokeAudioPath = json::optionalString(o, "karaokeAudioPath");
  s.videoPath = json::optionalString(o, "videoPath");
  s.posterPNG = json::optionalBytes(o, "posterPNG");
  s.karaokeAudio = json::requiredBool(o, "karaokeAudio");
  s.isKaraoke = json::requiredBool(o, "isKaraoke");
  // A style may be missing, but one that is present must have all its fields, or the whole scene
  // fails to read.
  if (const auto style = json::optionalObject(o, "style")) s.style = CelebrationStyle::fromJson(*style);
  s.backgroundImagePath = json::optionalString(o, "backgroundImagePath");
  if (const auto geometry = json::optionalObject(o, "geometry"))
    s.geometry = OverlayGeometry::fromJson(*geometry);
  // Left absent when the key is missing; loopsVideo() then answers true.
  s.loopVideo = json::optionalBool(o, "loopVideo");
  return s;
}

// Compares what is stored, not what is shown: a scene without a style differs from one that stores
// the default style. Numbers must match exactly, with no tolerance.
bool operator==(const Scene& a, const Scene& b) {
  using json::textEqual;
  return textEqual(a.headline, b.headline) && textEqual(a.name, b.name) &&
         textEqual(a.subtitle, b.subtitle) && textEqual(a.accent, b.accent) &&
         textEqual(a.textColor, b.textColor) && textEqual(a.background, b.background) &&
         textEqual(a.placement, b.placement) && textEqual(a.font, b.font) && a.textScale == b.textScale &&
         a.subjectScale == b.subjectScale && a.subjectX == b.subjectX &&
         textEqual(a.imagePath, b.imagePath) && a.cutoutPNG == b.cutoutPNG && a.useCutout == b.useCutout &&
         textEqual(a.cdgPath, b.cdgPath) && textEqual(a.karaokeAudioPath, b.karaokeAudioPath) &&
         textEqual(a.videoPath, b.videoPath) && a.posterPNG == b.posterPNG &&
         a.karaokeAudio == b.karaokeAudio && a.isKaraoke == b.isKaraoke && optionalEqual(a.style, b.style) &&
         textEqual(a.backgroundImagePath, b.backgroundImagePath) && optionalEqual(a.geometry, b.geometry) &&
         a.loopVideo == b.loopVideo;
}

// --- helpers ------------------------------------------------------------------

Scene blankOverlayScene() {
  Scene scene;
  scene.headline.clear();
  scene.name.clear();
  scene.subtitle.clear();
  // A fresh scene has no style, so this is a copy of the default. It has to be stored again below,
  // or switching flair off would be lost.
  CelebrationStyle style = scene.visualStyle();
  style.flair = false;
  scene.setVisualStyle(style);
  return scene;
}

QString lastPathComponent(const QString& path) {
  const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // No parts are left for an empty path, which comes back empty, or for one made only of slashes,
  // such as "//", which gives "/".
  if (parts.isEmpty()) return path.isEmpty() ? path : QStringLiteral("/");
  return parts.last();
}

std::optional<QImage> loadPicture(const QString& path) {
  return pictureOf(platform::readPictureFile(path));
}

std::optional<QImage> decodePicture(const QByteArray& data) {
  return pictureOf(platform::readPictureData(data));
}

}  // namespace glowmark
