/*
 * Checks how colour text and stored settings turn into values that can be drawn, and how strictly
 * records pass through JSON. Out-of-range numbers stay in the record and are limited only when a
 * safe accessor or a rectangle is asked for. Decoding throws when a required field is absent, and
 * encoding throws for the non-finite numbers tried here. Colour text is the lenient exception:
 * what cannot be read becomes white.
 */
#include <gtest/gtest.h>

#include <limits>

#include "scene/JsonCodec.h"
#include "scene/LibraryRecords.h"
#include "scene/OverlaySettings.h"
#include "scene/RequestDisplaySettings.h"
#include "scene/RizirazavError.h"
#include "scene/SceneColor.h"

using namespace glowmark;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(ColorText, ReadsHexTextAndFallsBackToWhite) {
  struct Case {
    const char* text;
    QColor expected;
  };
  const QColor white(255, 255, 255);
  // Number signs are dropped from both ends and the rest is read as one hexadecimal number, whose
  // low 24 bits are the colour. "#FFF" is therefore 0x000FFF, or (0, 15, 255), not white, and
  // "#80FF0000" loses its top byte. A sign is accepted, but a negative value, a space, a 0x prefix
  // or more than 32 bits gives white.
  const Case cases[] = {
      {"#E7B867", QColor(231, 184, 103)},  {"E7B867", QColor(231, 184, 103)}, {"##E7B867#", QColor(231, 184, 103)},
      {"#e7b867", QColor(231, 184, 103)},  {"#FFF", QColor(0, 15, 255)},      {"#80FF0000", QColor(255, 0, 0)},
      {"+FF", QColor(0, 0, 255)},          {"-0", QColor(0, 0, 0)},           {"-1", white},
      {"", white},                         {"#", white},                      {" #E7B867", white},
      {"#GG0000", white},                  {"#1E7B867E7", white},             {"0x10", white},
      {"#E7B867 ", white},                 {"+", white},
  };
  for (const Case& c : cases) {
    const QColor got = SceneRenderer::color(QString::fromLatin1(c.text));
    EXPECT_EQ(got.rgb(), c.expected.rgb()) << c.text;
    // rgb() always reports full opacity, so the alpha is checked apart from it.
    EXPECT_EQ(got.alpha(), 255) << c.text;
  }
}

TEST(RequestDisplaySettingsRecord, ClampsOnReadOnlyAndReadsStrictly) {
  RequestDisplaySettings s;
  EXPECT_EQ(s.safeSize(), 64);
  EXPECT_EQ(s.safeDuration(), 20);
  struct Case {
    double value, size, duration;
  };
  // Size is held to 28…100 and duration to 5…60, so 90 passes as a size but becomes 60 as a
  // duration. Non-finite values give the defaults 64 and 20, even minus infinity, which does not
  // go to the lower bound.
  for (const Case c : {Case{10, 28, 10}, {400, 100, 60}, {kNaN, 64, 20}, {2, 28, 5}, {90, 90, 60}, {-kInf, 64, 20}}) {
    EXPECT_EQ((RequestDisplaySettings{.size = c.value}).safeSize(), c.size) << c.value;
    EXPECT_EQ((RequestDisplaySettings{.duration = c.value}).safeDuration(), c.duration) << c.value;
  }
  QJsonObject o = s.toJson();
  EXPECT_EQ(o.size(), 7);
  o["size"] = 500;
  // Reading keeps the 500 as stored; only safeSize() would bring it down to 100.
  EXPECT_EQ(RequestDisplaySettings::fromJson(o).size, 500);
  o.remove("duration");
  EXPECT_THROW(RequestDisplaySettings::fromJson(o), json::DecodeError);
  o = s.toJson();
  o["motion"] = QJsonValue::Null;
  EXPECT_THROW(RequestDisplaySettings::fromJson(o), json::DecodeError);
  EXPECT_THROW((RequestDisplaySettings{.duration = kInf}).toJson(), json::EncodeError);
}

TEST(CameraOverlay, RectangleFollowsSizeAndPositionClamps) {
  const QRectF def = CameraOverlaySettings{}.rect();
  EXPECT_DOUBLE_EQ(def.width(), 499.2);
  EXPECT_DOUBLE_EQ(def.height(), 280.8);
  // Position runs from -1 to 1 across the free space, left = (1920 - width) * (x + 1) / 2. The
  // default x of 0.9 gives the factor 1.9 / 2, and the default y of -0.85 gives 0.15 / 2.
  EXPECT_DOUBLE_EQ(def.x(), (1920 - 499.2) * 1.9 / 2);
  EXPECT_DOUBLE_EQ(def.y(), (1080 - 280.8) * 0.15 / 2);
  EXPECT_EQ((CameraOverlaySettings{.x = 5, .size = 0.5, .fullFrame = true}).rect(), QRectF(0, 0, 1920, 1080));
  // The size is a share of the canvas held to 0.12…0.55: 1920 * 0.55 = 1056 and 1920 * 0.12 =
  // 230.4.
  EXPECT_DOUBLE_EQ((CameraOverlaySettings{.size = 2}).rect().width(), 1056);
  EXPECT_DOUBLE_EQ((CameraOverlaySettings{.size = 0}).rect().width(), 230.4);
  EXPECT_DOUBLE_EQ((CameraOverlaySettings{.size = kNaN}).rect().width(), 499.2);
  EXPECT_DOUBLE_EQ((CameraOverlaySettings{.x = -5}).rect().x(), 0);
  // A non-finite position counts as 0, the middle, whereas the finite -5 above is clamped to the
  // edge.
  const QRectF centred = CameraOverlaySettings{.x = kNaN, .y = kInf}.rect();
  EXPECT_DOUBLE_EQ(centred.center().x(), 960);
  EXPECT_DOUBLE_EQ(centred.center().y(), 540);
  // The rectangle still places a non-finite position, but the record cannot be written.
  EXPECT_THROW((CameraOverlaySettings{.x = kNaN}).toJson(), json::EncodeError);
}

TEST(CameraOverlay, EveryFieldIsRequired) {
  const QJsonObject full = CameraOverlaySettings{.deviceID = "cam"}.toJson();
  EXPECT_EQ(CameraOverlaySettings::fromJson(full), CameraOverlaySettings{.deviceID = "cam"});
  // The keys come from the written record itself, so a field added to toJson() is covered without
  // a change here.
  for (const QString& key : full.keys()) {
    QJsonObject o = full;
    o.remove(key);
    EXPECT_THROW(CameraOverlaySettings::fromJson(o), json::DecodeError) << key.toStdString();
  }
}

TEST(LogoOverlay, RectangleFitsTheBoxAndKeepsProportions) {
  const QRectF r = LogoOverlaySettings{}.imageRect(1000, 500);
  EXPECT_DOUBLE_EQ(r.width(), 307.2);
  EXPECT_DOUBLE_EQ(r.height(), 153.6);
  EXPECT_DOUBLE_EQ(r.x(), (1920 - 307.2) * 1.85 / 2);
  EXPECT_DOUBLE_EQ(r.y(), (1080 - 153.6) * 1.85 / 2);
  // For the scale, a side below 1 counts as 1, which gives 307.2; the real side of 0.5 then makes
  // 153.6.
  const QRectF tiny = LogoOverlaySettings{}.imageRect(0.5, 0.5);
  EXPECT_DOUBLE_EQ(tiny.width(), 153.6);
  EXPECT_DOUBLE_EQ(tiny.height(), 153.6);
  EXPECT_DOUBLE_EQ((LogoOverlaySettings{.size = 9}).imageRect(10, 10).width(), 960);
  EXPECT_DOUBLE_EQ((LogoOverlaySettings{.size = kNaN}).imageRect(10, 10).width(), 307.2);
  EXPECT_DOUBLE_EQ((LogoOverlaySettings{.size = 0}).imageRect(10, 10).width(), 76.8);
}

TEST(LogoOverlay, OnlyThePictureIsOptional) {
  const LogoOverlaySettings withPng{.png = QByteArray("png"), .enabled = true};
  EXPECT_EQ(LogoOverlaySettings::fromJson(withPng.toJson()), withPng);
  QJsonObject o = LogoOverlaySettings{}.toJson();
  // An empty picture is left out of the record, and reading accepts its absence.
  EXPECT_FALSE(o.contains("png"));
  EXPECT_NO_THROW(LogoOverlaySettings::fromJson(o));
  o.remove("enabled");
  EXPECT_THROW(LogoOverlaySettings::fromJson(o), json::DecodeError);
}

TEST(LibraryRecords, QueueEntriesCarryUpperCaseIdsAndRequireEveryField) {
  const KaraokeEntry entry{.singer = "Ana", .title = "Song", .path = "/k/a.cdg"};
  const QJsonObject o = entry.toJson();
  EXPECT_EQ(o["id"].toString(), o["id"].toString().toUpper());
  // 36 characters are 32 hexadecimal digits and four hyphens, so the id is written without braces.
  EXPECT_EQ(o["id"].toString().size(), 36);
  EXPECT_EQ(KaraokeEntry::fromJson(o), entry);
  // Each new entry draws its own id, so two default entries are never interchangeable.
  EXPECT_NE(KaraokeEntry{}.id, KaraokeEntry{}.id);
  for (const char* key : {"id", "singer", "title", "path"}) {
    QJsonObject broken = o;
    broken.remove(key);
    EXPECT_THROW(KaraokeEntry::fromJson(broken), json::DecodeError) << key;
  }
  QJsonObject badId = o;
  badId["id"] = "not-a-uuid";
  EXPECT_THROW(KaraokeEntry::fromJson(badId), json::DecodeError);

  const SavedCelebration saved{.title = "Ana's 30th", .scene = Scene{.name = "Ana"}};
  EXPECT_EQ(SavedCelebration::fromJson(saved.toJson()), saved);
}

TEST(LibraryRecords, PerformanceModeLabelsAreExact) {
  EXPECT_EQ(performance_mode::fromRawValue("Follow DJ software"), PerformanceMode::follow);
  // Labels match case and all; an unknown one gives no value instead of a default mode.
  EXPECT_FALSE(performance_mode::fromRawValue("follow dj software").has_value());
  EXPECT_EQ(performance_mode::rawValue(PerformanceMode::standalone), "Standalone");
  EXPECT_EQ(performance_mode::rawValue(PerformanceMode::karaoke), "Karaoke");
}

TEST(GeneralError, CarriesItsTextUnchanged) {
  const RizirazavError e = RizirazavError::message("Could not create a video preview.");
  EXPECT_EQ(e.localizedDescription(), "Could not create a video preview.");
  EXPECT_STREQ(e.what(), "Could not create a video preview.");
  EXPECT_EQ(RizirazavError::message("").errorDescription(), "");
}
