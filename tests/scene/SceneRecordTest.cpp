/*
 * Tests the Scene record: its JSON form, the defaults and limits applied when values are used, the
 * placement presets, the choice of media and image, and equality. Stored values are kept as they
 * were read, even out of range; the limits apply only in accessors such as safeSpeed() and
 * scale(). Optional fields keep the difference between absent and present through reading, writing
 * and comparison. Numbers that are not finite can sit in a scene in memory, but writing it then
 * throws.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "scene/JsonCodec.h"
#include "scene/Scene.h"
#include "support/TestSupport.h"

using namespace glowmark;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A small single-colour picture, so that reading one pixel tells which source an image came from.
QByteArray pngOf(const QColor& color) {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(color);
  return test::pngOf(image);
}

}  // namespace

TEST(SceneRecord, DefaultSceneWritesOnlyItsFourteenRequiredKeysAndReadsBackEqual) {
  const QJsonObject o = Scene{}.toJson();
  // Both lists are sorted, so the comparison depends on which keys are present and not on their
  // order.
  QStringList keys = o.keys();
  keys.sort();
  QStringList expected{"accent",   "background", "font",         "headline",  "isKaraoke", "karaokeAudio", "name",
                       "placement", "subjectScale", "subjectX", "subtitle", "textColor", "textScale", "useCutout"};
  expected.sort();
  EXPECT_EQ(keys, expected);
  // Absent optional fields are left out altogether, not written as null.
  for (const QJsonValue& v : o) EXPECT_FALSE(v.isNull());
  EXPECT_EQ(Scene::fromJson(json::parseObject(json::compact(o))), Scene{});
}

TEST(SceneRecord, FullSceneRoundTripsThroughCompactText) {
  // The cutout bytes start with a zero, so the length 3 is needed; without it the array would end
  // before its first byte. Speed 0 and block scale 7 lie outside the limits on purpose.
  Scene s{.headline = "H", .imagePath = "/p/a.jpg", .cutoutPNG = QByteArray("\x00\x01\xff", 3), .useCutout = true,
          .cdgPath = "/k/s.cdg", .karaokeAudioPath = "/k/s.mp3", .videoPath = "/v.mov",
          .posterPNG = QByteArray("p"), .style = CelebrationStyle{.motion = "Pulse", .speed = 0},
          .backgroundImagePath = "/b.png", .geometry = OverlayGeometry{.textBlockScale = 7}, .loopVideo = false};
  const Scene back = Scene::fromJson(json::parseObject(json::compact(s.toJson())));
  EXPECT_EQ(back, s);
  EXPECT_EQ(back.style->speed, 0);              // stored as read, not clamped
  EXPECT_EQ(back.geometry->textBlockScale, 7);  // likewise
}

TEST(SceneRecord, StrictReadingOfRequiredAndOptionalFields) {
  const QJsonObject base = Scene{}.toJson();
  struct Case {
    const char* what;
    std::function<void(QJsonObject&)> change;
    bool readable;
  };
  // A null optional field reads as absent, but a wrong type is refused. An optional record such as
  // style may be missing, yet once present it must have its required keys. A JSON integer passes
  // as a number, while 1 does not pass as a boolean.
  const Case cases[] = {
      {"missing useCutout", [](QJsonObject& o) { o.remove("useCutout"); }, false},
      {"null textScale", [](QJsonObject& o) { o["textScale"] = QJsonValue::Null; }, false},
      {"string textScale", [](QJsonObject& o) { o["textScale"] = "1"; }, false},
      {"integer textScale", [](QJsonObject& o) { o["textScale"] = 2; }, true},
      {"null imagePath", [](QJsonObject& o) { o["imagePath"] = QJsonValue::Null; }, true},
      {"numeric imagePath", [](QJsonObject& o) { o["imagePath"] = 3; }, false},
      {"bad base64 cutout", [](QJsonObject& o) { o["cutoutPNG"] = "not base64!"; }, false},
      {"style without flair",
       [](QJsonObject& o) {
         QJsonObject s = CelebrationStyle{}.toJson();
         s.remove("flair");
         o["style"] = s;
       },
       false},
      {"geometry without imageY",
       [](QJsonObject& o) {
         QJsonObject g = OverlayGeometry{}.toJson();
         g.remove("imageY");
         o["geometry"] = g;
       },
       false},
      {"style that is a string", [](QJsonObject& o) { o["style"] = "Spotlight"; }, false},
      {"unknown key", [](QJsonObject& o) { o["somethingNew"] = true; }, true},
      {"loopVideo as number", [](QJsonObject& o) { o["loopVideo"] = 1; }, false},
  };
  for (const Case& c : cases) {
    QJsonObject o = base;
    c.change(o);
    if (c.readable)
      EXPECT_NO_THROW(Scene::fromJson(o)) << c.what;
    else
      EXPECT_THROW(Scene::fromJson(o), json::DecodeError) << c.what;
  }
}

TEST(SceneRecord, AbsentStyleReadsAsDefaultButStaysAbsent) {
  const Scene s = Scene::fromJson(Scene{}.toJson());
  EXPECT_FALSE(s.style.has_value());
  EXPECT_EQ(s.visualStyle(), CelebrationStyle{});
  EXPECT_FALSE(s.toJson().contains("style"));
  Scene changed = s;
  // visualStyle() is copied into a local here, so the change reaches the scene only through
  // setVisualStyle(), which also turns the absent style into a present one.
  CelebrationStyle style = changed.visualStyle();
  style.motion = "Wave";
  changed.setVisualStyle(style);
  ASSERT_TRUE(changed.style.has_value());
  EXPECT_EQ(changed.style->template_, "Spotlight");
  EXPECT_EQ(changed.style->motion, "Wave");
}

TEST(SceneRecord, ClampsReplaceNonFiniteValuesAndBoundRanges) {
  struct Case {
    double speed, expected;
  };
  // Finite speeds are held between 0.2 and 3. Infinity gives the default 1 and not the nearest
  // limit, so it is handled before clamping.
  for (const Case c : {Case{0, 0.2}, {5, 3}, {kNaN, 1}, {kInf, 1}, {-kInf, 1}, {1.5, 1.5}})
    EXPECT_EQ(CelebrationStyle{.speed = c.speed}.safeSpeed(), c.expected) << c.speed;

  // Positions are held within -1 to 1 and fall back to 0, the centre. The block scale has a lower
  // limit of 0.25 and falls back to 1.
  EXPECT_EQ(OverlayGeometry{.textX = 2.5}.x(), 1);
  EXPECT_EQ(OverlayGeometry{.textX = kNaN}.x(), 0);
  EXPECT_EQ(OverlayGeometry{.textY = -3}.y(), -1);
  EXPECT_EQ(OverlayGeometry{.textBlockScale = 0.1}.scale(), 0.25);
  EXPECT_EQ(OverlayGeometry{.textBlockScale = kNaN}.scale(), 1);
  EXPECT_EQ(OverlayGeometry{.imageY = -kInf}.portraitY(), 0);
  // The arguments are the value, the lower limit, the upper limit and the fallback for a value
  // that is not finite.
  EXPECT_EQ(OverlayGeometry::bounded(kNaN, 0, 1, 0.5), 0.5);
}

TEST(SceneRecord, PlacementPresetsGiveTheirTableValues) {
  // The first three numbers are set by positionText() and the last three by positionImage(). Of
  // the image's values only imageY lives in the geometry; subjectX and subjectScale are fields of
  // the scene itself.
  struct Row {
    const char* name;
    double textX, textY, blockScale, subjectX, imageY, subjectScale;
  };
  const Row rows[] = {
      {"Top left", -0.42, 0.63, 0.55, -0.9, 0.7, 0.35},    {"Top centre", 0, 0.63, 0.55, 0, 0.7, 0.35},
      {"Top right", 0.42, 0.63, 0.55, 0.9, 0.7, 0.35},     {"Left", -0.42, 0, 0.55, -0.9, 0, 0.35},
      {"Centre", 0, 0, 1.0, 0, 0, 0.65},                   {"Right", 0.42, 0, 0.55, 0.9, 0, 0.35},
      {"Bottom left", -0.42, -0.64, 0.55, -0.9, -0.7, 0.35}, {"Lower third", 0, -0.64, 0.65, 0, -0.7, 0.35},
      {"Bottom right", 0.42, -0.64, 0.55, 0.9, -0.7, 0.35},
  };
  // Must hold before the loop, which indexes the presets up to 8.
  ASSERT_EQ(OverlayGeometry::presets().size(), 9);
  for (int i = 0; i < 9; ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(OverlayGeometry::presets()[i], r.name);
    // Starts from "Left" so that the reset of placement to "Centre" is visible; a default scene
    // might already hold that value.
    Scene s{.placement = "Left"};
    s.positionText(r.name);
    s.positionImage(r.name);
    EXPECT_EQ(s.placement, "Centre") << r.name;
    EXPECT_EQ(*s.geometry, (OverlayGeometry{r.textX, r.textY, r.blockScale, r.imageY})) << r.name;
    EXPECT_EQ(s.subjectX, r.subjectX) << r.name;
    EXPECT_EQ(s.subjectScale, r.subjectScale) << r.name;
  }
}

TEST(SceneRecord, PlacementsKeepTheOtherHalfOfTheGeometry) {
  Scene s;
  s.positionText("Lower third");
  // Placing the text leaves imageY at 0, and placing the image afterwards changes only that fourth
  // value of the geometry.
  EXPECT_EQ(*s.geometry, (OverlayGeometry{0, -0.64, 0.65, 0}));
  s.positionImage("Top right");
  EXPECT_EQ(*s.geometry, (OverlayGeometry{0, -0.64, 0.65, 0.7}));
  EXPECT_EQ(s.subjectX, 0.9);
  EXPECT_EQ(s.subjectScale, 0.35);

  Scene t;
  // "LEFT" is found anywhere in the name and gives x -0.42 and scale 0.55, but the name does not
  // begin with a known vertical prefix, so y stays 0.
  t.positionText("upper LEFT corner");  // containment ignores case, the prefix test does not
  EXPECT_EQ(*t.geometry, (OverlayGeometry{-0.42, 0, 0.55, 0}));
  // The lower-case "bottom" misses the prefix test, so y becomes 0 and not the -0.64 that "Bottom
  // right" gives.
  t.positionText("bottom right");
  EXPECT_EQ(*t.geometry, (OverlayGeometry{0.42, 0, 0.55, 0}));
}

TEST(SceneRecord, MediaPathsAndMediaName) {
  const Scene s{.imagePath = "/i.jpg", .cdgPath = "/s.cdg", .karaokeAudioPath = "/s.mp3"};
  EXPECT_EQ(s.mediaPaths(), (QStringList{"/i.jpg", "/s.cdg", "/s.mp3"}));
  // A video takes precedence over an image for the name. A trailing slash is ignored, and karaoke
  // audio alone does not count as selected media.
  EXPECT_EQ((Scene{.imagePath = "/i.jpg", .videoPath = "/x/clip.mov"}).mediaName(), "clip.mov");
  EXPECT_EQ((Scene{.videoPath = "/x/clip.mov/"}).mediaName(), "clip.mov");
  EXPECT_EQ((Scene{.karaokeAudioPath = "/s.mp3"}).mediaName(), "No media selected");
  // The same path used for two purposes is listed twice.
  EXPECT_EQ((Scene{.imagePath = "/a/b.jpg", .backgroundImagePath = "/a/b.jpg"}).mediaPaths().size(), 2);
}

TEST(SceneRecord, SubjectImageNeverFallsBackFromABrokenCutout) {
  QTemporaryDir dir;
  const QString photo = dir.filePath("photo.png");
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(photo));

  // The photo is readable, but a cutout that is present and cannot be decoded yields no image. The
  // photo is used only when no cutout is stored, as in the next case.
  EXPECT_FALSE((Scene{.imagePath = photo, .cutoutPNG = QByteArray("no picture"), .useCutout = true}).image());
  const auto photoOnly = Scene{.imagePath = photo, .useCutout = true}.image();
  ASSERT_TRUE(photoOnly);
  EXPECT_EQ(photoOnly->pixelColor(0, 0), QColor(Qt::blue));
  const auto cutout = Scene{.imagePath = photo, .cutoutPNG = pngOf(Qt::red), .useCutout = true}.image();
  ASSERT_TRUE(cutout);
  EXPECT_EQ(cutout->pixelColor(0, 0), QColor(Qt::red));
  EXPECT_FALSE((Scene{.imagePath = dir.filePath("missing.png")}).image());
}

// The field has three states, and absent counts as true.
TEST(SceneRecord, LoopsVideoUnlessExplicitlyFalse) {
  EXPECT_TRUE(Scene{}.loopsVideo());
  EXPECT_TRUE(Scene{.loopVideo = true}.loopsVideo());
  EXPECT_FALSE(Scene{.loopVideo = false}.loopsVideo());
}

TEST(SceneRecord, EqualityIsCanonicalAndIeee) {
  // NaN is unequal to itself, so a scene holding one does not even equal its own copy. Code that
  // detects changes by comparing scenes would always see a difference.
  EXPECT_NE(Scene{.textScale = kNaN}, Scene{.textScale = kNaN});
  EXPECT_EQ(Scene{.subjectX = 0.0}, Scene{.subjectX = -0.0});
  EXPECT_EQ(Scene{.name = QString::fromUtf8("Zo\u00eb")}, Scene{.name = QString::fromUtf8("Zoe\u0308")});
  EXPECT_NE(Scene{.style = CelebrationStyle{}}, Scene{});  // present versus absent
  // A cutout that is present but empty still differs from no cutout.
  EXPECT_NE(Scene{.cutoutPNG = QByteArray()}, Scene{});
}

// Puts the bad number in the scene itself, then in its geometry, then in its style, since each
// record must refuse it when nested too.
TEST(SceneRecord, NonFiniteNumbersCannotBeWritten) {
  EXPECT_THROW(Scene{.textScale = kNaN}.toJson(), json::EncodeError);
  EXPECT_THROW((Scene{.geometry = OverlayGeometry{.imageY = kInf}}).toJson(), json::EncodeError);
  EXPECT_THROW((Scene{.style = CelebrationStyle{.speed = -kInf}}).toJson(), json::EncodeError);
}
