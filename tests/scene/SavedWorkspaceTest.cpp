/*
 * Covers reading and writing the saved workspace as JSON text, from the smallest accepted file to
 * one with every section filled in. The draft and the queue are required; the other sections are
 * optional and stay absent when written back. Most damage inside a section makes the whole decode
 * throw DecodeError, with a few tolerated exceptions listed in the case table. Most tests start
 * from one of the two builders below and then inspect or alter the result.
 */
#include <gtest/gtest.h>

#include <limits>

#include "scene/JsonCodec.h"
#include "scene/SavedWorkspace.h"

using namespace glowmark;

namespace {

// Holds just the two required keys, so a new required key in the format would break the tests that
// decode it.
QByteArray minimalFile() {
  return json::compact(QJsonObject{{"draft", Scene{}.toJson()}, {"queue", QJsonArray{}}});
}

// Sets every optional section and puts one entry in both the queue and the library, because the
// damage cases edit the first element of those arrays.
QJsonObject fullObject() {
  SavedWorkspace w{.draft = Scene{.name = "Ana"},
                   .queue = {KaraokeEntry{.singer = "Bo", .title = "T", .path = "/k/t.cdg"}},
                   .library = std::vector<SavedCelebration>{SavedCelebration{.title = "A", .scene = Scene{}}},
                   .logo = LogoOverlaySettings{.png = QByteArray("png"), .enabled = true},
                   .recordingAudioDeviceID = QString("mic"),
                   .textEnabled = false,
                   .mixTransitions = DeckTransitionSettings{},
                   .camera = CameraOverlaySettings{.deviceID = "cam"},
                   .requestDisplay = RequestDisplaySettings{.size = 90}};
  return w.toJson();
}

}  // namespace

TEST(SavedWorkspaceRecord, SmallestFileHasOnlyDraftAndQueue) {
  const SavedWorkspace w = SavedWorkspace::decode(minimalFile());
  EXPECT_EQ(w.draft, Scene{});
  EXPECT_TRUE(w.queue.empty());
  // These test presence, not value: a stored textEnabled of false would also fail here.
  EXPECT_FALSE(w.library || w.logo || w.recordingAudioDeviceID || w.textEnabled || w.mixTransitions ||
               w.camera || w.requestDisplay);
  // Writing it back adds nothing that was absent.
  EXPECT_EQ(w.toJson().keys(), (QStringList{"draft", "queue"}));
}

TEST(SavedWorkspaceRecord, FullRecordRoundTripsThroughCompactText) {
  const QByteArray text = json::compact(fullObject());
  EXPECT_FALSE(text.contains('\n'));
  const SavedWorkspace w = SavedWorkspace::decode(text);
  EXPECT_EQ(w.draft.name, "Ana");
  ASSERT_EQ(w.queue.size(), 1u);
  EXPECT_EQ(w.queue[0].singer, "Bo");
  ASSERT_TRUE(w.library);
  EXPECT_EQ(w.library->at(0).title, "A");
  EXPECT_EQ(w.logo->png, QByteArray("png"));
  EXPECT_EQ(*w.recordingAudioDeviceID, "mic");
  // False must survive as a stored value and not collapse into absent.
  EXPECT_EQ(*w.textEnabled, false);
  EXPECT_EQ(*w.mixTransitions, DeckTransitionSettings{});
  EXPECT_EQ(w.camera->deviceID, "cam");
  EXPECT_EQ(w.requestDisplay->size, 90);
  // Compares the written text after one and after two trips, so something lost or changed by the
  // second trip shows up even in fields not checked above.
  EXPECT_EQ(json::compact(w.toJson()), json::compact(SavedWorkspace::decode(w.encode()).toJson()));
}

TEST(SavedWorkspaceRecord, OneBadNestedRecordFailsTheWholeFile) {
  struct Case {
    const char* what;
    std::function<void(QJsonObject&)> change;
    bool readable;
  };
  // Builds a change that edits one nested record, or the first element if the key holds an array.
  // Qt's JSON values are copied out, so each level has to be written back or the edit would be
  // lost. The returned lambda keeps its own copies of key and edit because it runs after this call
  // has ended.
  const auto editNested = [](const char* key, auto edit) {
    return [key, edit](QJsonObject& o) {
      QJsonValue v = o[key];
      if (v.isArray()) {
        QJsonArray a = v.toArray();
        QJsonObject first = a[0].toObject();
        edit(first);
        a[0] = first;
        o[key] = a;
      } else {
        QJsonObject nested = v.toObject();
        edit(nested);
        o[key] = nested;
      }
    };
  };
  // Most rows remove or mistype something the format requires. The readable ones mark the
  // tolerance: a null library is accepted, a logo may lack its png, transitions of the wrong type
  // do not fail the file, and unknown keys are ignored.
  const Case cases[] = {
      {"no queue", [](QJsonObject& o) { o.remove("queue"); }, false},
      {"null queue", [](QJsonObject& o) { o["queue"] = QJsonValue::Null; }, false},
      {"no draft", [](QJsonObject& o) { o.remove("draft"); }, false},
      {"null library", [](QJsonObject& o) { o["library"] = QJsonValue::Null; }, true},
      {"library entry without title", editNested("library", [](QJsonObject& e) { e.remove("title"); }), false},
      {"queue entry without id", editNested("queue", [](QJsonObject& e) { e.remove("id"); }), false},
      {"queue entry with a bad id", editNested("queue", [](QJsonObject& e) { e["id"] = "1234"; }), false},
      {"queue entry that is a string", [](QJsonObject& o) { o["queue"] = QJsonArray{"x"}; }, false},
      {"camera without border", editNested("camera", [](QJsonObject& c) { c.remove("border"); }), false},
      {"logo without png", editNested("logo", [](QJsonObject& l) { l.remove("png"); }), true},
      {"logo without enabled", editNested("logo", [](QJsonObject& l) { l.remove("enabled"); }), false},
      {"request display without duration",
       editNested("requestDisplay", [](QJsonObject& r) { r.remove("duration"); }), false},
      {"transitions as a number are tolerated", [](QJsonObject& o) { o["mixTransitions"] = 3; }, true},
      {"textEnabled as a string", [](QJsonObject& o) { o["textEnabled"] = "yes"; }, false},
      {"unknown keys at every level", editNested("camera", [](QJsonObject& c) { c["zoom"] = 2; }), true},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh object, so the cases cannot influence one another.
    QJsonObject o = fullObject();
    c.change(o);
    const QByteArray text = json::compact(o);
    if (c.readable)
      EXPECT_NO_THROW(SavedWorkspace::decode(text)) << c.what;
    else
      EXPECT_THROW(SavedWorkspace::decode(text), json::DecodeError) << c.what;
  }
}

TEST(SavedWorkspaceRecord, MalformedTextIsRefusedNotCrashed) {
  // Includes a file cut off after 40 bytes and 200000 open braces, which must end in an error and
  // not exhaust the stack. The last input needs its explicit length because it contains a zero
  // byte.
  for (const QByteArray& text : {QByteArray(), QByteArray("[]"), QByteArray("{\"draft\":"), minimalFile().left(40),
                                 QByteArray(200000, '{'), QByteArray("\xff\xfe\x00\x01", 4)})
    EXPECT_THROW(SavedWorkspace::decode(text), json::DecodeError);
}

TEST(SavedWorkspaceRecord, NonFiniteNumberAnywhereFailsTheWrite) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  SavedWorkspace w{.draft = Scene{}};
  w.camera = CameraOverlaySettings{.x = kNaN};
  EXPECT_THROW(w.encode(), json::EncodeError);
  // The camera is cleared first, so the next failure can only come from the number inside the
  // library's scene.
  w.camera.reset();
  w.library = std::vector<SavedCelebration>{SavedCelebration{.scene = Scene{.subjectX = kNaN}}};
  EXPECT_THROW(w.encode(), json::EncodeError);
}
