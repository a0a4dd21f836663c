/*
 * Drives a Workspace on fake ports against a real scratch folder, and checks what it loads at
 * construction, what it writes, and which status it shows when either goes wrong. Rig carries the
 * order the persistence tests share: put files and port settings in place, call make(), change or
 * save, then call flushSaves() before looking at the disk. Tests about timing put in a manual
 * clock, so no test sleeps through the debounce. The last tests leave Workspace out and hold
 * WorkspaceFileEncoder against SavedWorkspace's own encode and decode.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "scene/SceneRenderer.h"
#include <cmath>

#include "FakePorts.h"
#include "scene/JsonCodec.h"
#include "workspace/WorkspaceFileEncoder.h"

namespace glowmark {
namespace {

using namespace std::chrono_literals;

using test::FakePorts;

// A file that cannot be opened and an empty one both give an empty array, so a test that must tell
// them apart checks for existence as well.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT here returns from this helper only; the calling test is marked failed but runs
// on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// The mask keeps the set-id and sticky bits, so a comparison with 0600 also fails when one of them
// is set. -1 stands for a path that stat could not read and equals no mode.
int modeOf(const QString& path) {
  struct stat status {};
  return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// A workspace on doubles whose file is "Parlovane/workspace.json" in a scratch folder.
struct Rig {
  // A double has to be replaced before make(), which passes the set on through take(). The
  // pointers left here are still used afterwards to script the doubles and to look at them.
  FakePorts ports;
  QTemporaryDir root;
  // Declared last and therefore destroyed first: the workspace is gone before its scratch folder
  // is removed.
  std::unique_ptr<Workspace> workspace;

  QString folder() const { return root.filePath("Parlovane"); }
  QString file() const { return folder() + "/workspace.json"; }
  // Constructing the workspace is what loads the file, so everything the load should find has to
  // be on disk by now.
  Workspace& make(bool persist = true) {
    workspace = std::make_unique<Workspace>(persist, ports.take(), file());
    return *workspace;
  }
  // Uses the record's own encode rather than WorkspaceFileEncoder, so the loading tests do not
  // depend on the encoder tested further down.
  void writeRecord(const SavedWorkspace& record) {
    QDir().mkpath(folder());
    writeFile(file(), record.encode());
  }
  SavedWorkspace onDisk() const { return SavedWorkspace::decode(readAll(file())); }
};

TEST(WorkspacePersistence, AFirstStartWritesThePrivateFileAfterTheDebounce) {
  Rig rig;
  // The test keeps the pointer to move time by hand. Without this clock the moment of the first
  // write would depend on the machine.
  test::ManualDebounceTimer* clock = rig.ports.saveTimer = new test::ManualDebounceTimer;
  rig.make();
  EXPECT_TRUE(clock->isActive());
  clock->advance(599ms);
  // flushSaves does not bring a debounced save forward: at 599 ms it must leave nothing on disk,
  // and only the next millisecond, making 600, lets it produce the file.
  rig.workspace->flushSaves();
  EXPECT_FALSE(QFile::exists(rig.file())) << "nothing is due before 0.6 s";
  clock->advance(1ms);
  rig.workspace->flushSaves();
  ASSERT_TRUE(QFile::exists(rig.file()));
  EXPECT_EQ(modeOf(rig.folder()), 0700);
  EXPECT_EQ(modeOf(rig.file()), 0600);
  EXPECT_EQ(rig.onDisk().draft, Scene{});
  EXPECT_EQ(rig.workspace->status(), Workspace::initialStatus());  // a missing file is no news
}

TEST(WorkspacePersistence, WiderModesAreMadePrivateAgainOnSave) {
  Rig rig;
  rig.writeRecord(SavedWorkspace{});
  ::chmod(QFile::encodeName(rig.folder()).constData(), 0755);
  ::chmod(QFile::encodeName(rig.file()).constData(), 0644);
  // Both modes were widened before the start, so the private ones expected below can only come
  // from the workspace. save() asks for the write directly, with no debounce to wait out.
  Workspace& w = rig.make();
  w.save();
  w.flushSaves();
  EXPECT_EQ(modeOf(rig.folder()), 0700);
  EXPECT_EQ(modeOf(rig.file()), 0600);
}

TEST(WorkspacePersistence, LoadsTheFileWithItsRules) {
  Rig rig;
  SavedWorkspace record;
  record.draft.headline = "WELCOME BACK";
  // Stored as true but expected false after the load: this switch does not carry over from one run
  // to the next.
  record.draft.karaokeAudio = true;
  record.queue = {KaraokeEntry{.singer = "Ana", .title = "Song", .path = "/songs/a.cdg"}};
  record.library.emplace();
  // Two entries share this id, and the load must keep the first. With the 249 below the file holds
  // 251 entries, 250 once the repeat is dropped, and the limit of 200 then leaves "first" plus
  // "design 0" to "design 198".
  const QUuid repeated = QUuid::createUuid();
  record.library->push_back({.id = repeated, .title = "first"});
  record.library->push_back({.id = repeated, .title = "second"});
  for (int i = 0; i < 249; ++i) record.library->push_back({.title = QString("design %1").arg(i)});
  // The same favourite twice shrinks to a list of one, and that in turn switches the stored rotate
  // off. The record therefore also checks that duplicates go before rotation is judged.
  record.mixTransitions =
      DeckTransitionSettings{.effect = DeckTransitionEffect::zoom,
                             .rotate = true,
                             .favorites = {DeckTransitionEffect::zoom, DeckTransitionEffect::zoom}};
  record.camera = CameraOverlaySettings{.x = 0.5};
  record.requestDisplay = RequestDisplaySettings{.size = 80};
  rig.writeRecord(record);

  Workspace& w = rig.make();
  EXPECT_EQ(w.draft().headline, "WELCOME BACK");
  EXPECT_FALSE(w.draft().karaokeAudio);
  EXPECT_EQ(w.queue(), record.queue);
  ASSERT_EQ(w.library().size(), 200u);
  EXPECT_EQ(w.library()[0].title, "first");
  EXPECT_EQ(w.library()[1].title, "design 0");
  EXPECT_EQ(w.library()[199].title, "design 198");
  EXPECT_TRUE(w.thumbnails().isEmpty()) << "the load does not wait for the thumbnails";
  // Waiting turns the event loop, which lets the pending thumbnails arrive; ten seconds is only
  // the ceiling for a slow machine.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.thumbnailsPending(); }, 10000));
  EXPECT_EQ(w.thumbnails().size(), 200);
  EXPECT_EQ(w.mixTransitions().favorites, QList{DeckTransitionEffect::zoom});
  EXPECT_FALSE(w.mixTransitions().rotate);  // normalised: one favourite cannot rotate
  EXPECT_EQ(w.cameraSettings().x, 0.5);
  // These settings are handed to the requests port, so the double is asked and not the workspace.
  EXPECT_EQ(rig.ports.requests->stored.size, 80);
  // Absent members take their defaults.
  EXPECT_TRUE(w.textEnabled());
  EXPECT_EQ(w.recordingAudioDeviceID(), "");
  EXPECT_EQ(w.logo(), LogoOverlaySettings{});
  EXPECT_EQ(w.status(), Workspace::initialStatus());
}

TEST(WorkspacePersistence, LibraryThumbnailsComeFromTheSceneRenderer) {
  Rig rig;
  rig.ports.rendererThumbnails = true;
  SavedWorkspace record;
  // Kept as a constant because its id is the key under which the thumbnail is looked up, here and
  // after the two saves below.
  const SavedCelebration design{.title = "one"};
  record.library = std::vector{design};
  rig.writeRecord(record);
  Workspace& w = rig.make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.thumbnailsPending(); }, 10000));
  ASSERT_EQ(w.thumbnails().size(), 1);
  // A sixth of the 1920 by 1080 canvas in each direction.
  EXPECT_EQ(w.thumbnails().value(design.id).size(), QSize(320, 180));

  // Saved twice in a row: the second picture is the one kept, whichever is drawn last.
  Scene first = w.draft(), second = w.draft();
  first.name = "Anna", second.name = "Bea";
  second.background = "Black";
  // With the stored design selected, both saves land in library entry 0 under the same id, so two
  // thumbnail jobs compete for one key.
  w.setSelectedSceneID(design.id);
  w.setDraft(first);
  w.saveCelebration();
  // No wait between the saves: the first picture may still be in the making when the second is
  // asked for, and a late result for "Anna" must not replace the one for "Bea".
  w.setDraft(second);
  w.saveCelebration();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.thumbnailsPending(); }, 10000));
  EXPECT_EQ(w.thumbnails().value(design.id), SceneRenderer::thumbnail(w.library()[0].scene));
  EXPECT_EQ(w.library()[0].scene.name, "Bea");
}

TEST(WorkspacePersistence, AFileThatCannotBeReadIsKeptAsideBeforeAnythingWrites) {
  // Cut off inside a string, as a write that stopped halfway would leave it.
  const QByteArray damaged = R"({"draft": {"headline": "HALF)";
  Rig rig;
  QDir().mkpath(rig.folder());
  writeFile(rig.file(), damaged);
  Workspace& w = rig.make();

  // Checked before any save: the constructor itself has to move the damaged file away, otherwise
  // the first write would replace the only copy.
  EXPECT_FALSE(QFile::exists(rig.file()));
  // The part of the name after "kept-" is not known in advance, so the file is found by pattern
  // and its real name is then looked for in the status.
  const QStringList kept = QDir(rig.folder()).entryList({"workspace.kept-*.json"}, QDir::Files);
  ASSERT_EQ(kept.size(), 1);
  const QString keptPath = rig.folder() + "/" + kept[0];
  EXPECT_EQ(readAll(keptPath), damaged);
  EXPECT_EQ(modeOf(keptPath), 0600);
  EXPECT_EQ(w.status(), "The workspace file could not be read. It was kept as “" + kept[0] +
                            "”; a new workspace file is used from now on.");
  EXPECT_EQ(w.draft(), Scene{});

  // A save after the move must create a fresh workspace.json and leave the kept bytes as they
  // were.
  w.save();
  w.flushSaves();
  EXPECT_EQ(rig.onDisk().draft, Scene{});
  EXPECT_EQ(readAll(keptPath), damaged);
}

// A file past the read limit is no workspace this program wrote: it is kept aside
// unread, as a damaged one is.
TEST(WorkspacePersistence, AFileBeyondTheReadLimitIsKeptAsideUnread) {
  Rig rig;
  QDir().mkpath(rig.folder());
  {
    // The inner scope closes the file before the workspace starts.
    QFile file(rig.file());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 256 MiB is 268435456 bytes; the one byte more puts the file just over the limit.
    ASSERT_TRUE(file.resize((qint64(256) << 20) + 1));  // sparse: nothing is written
  }
  Workspace& w = rig.make();
  EXPECT_TRUE(w.status().startsWith("The workspace file could not be read. It was kept as "))
      << w.status().toStdString();
  const QStringList kept = QDir(rig.folder()).entryList({"workspace.kept-*.json"}, QDir::Files);
  ASSERT_EQ(kept.size(), 1);
  // The full length shows that the file was moved whole, neither cut to the limit nor rewritten
  // from what was read.
  EXPECT_EQ(QFileInfo(rig.folder() + "/" + kept[0]).size(), (qint64(256) << 20) + 1);
}

// Saves killed mid-write leave full-size temporary files; the next start removes
// those of the save's own pattern that are plain files of this user, and nothing else.
TEST(WorkspacePersistence, AtStartTheLeftoversOfKilledSavesAreRemoved) {
  Rig rig;
  QDir().mkpath(rig.folder());
  const auto at = [&rig](const char* name) { return rig.folder() + "/" + name; };
  // The names to be removed have eight letters or digits between ".workspace.json." and ".tmp".
  // "short" has five, ".tmp.keep" ends differently and ".serato-access.json" begins differently,
  // so those stay.
  writeFile(at(".workspace.json.Ab3dE6gH.tmp"), "left by a killed save");
  writeFile(at(".workspace.json.zzzzzzz9.tmp"), "and another");
  writeFile(at(".workspace.json.short.tmp"), "not the pattern");
  writeFile(at(".workspace.json.Ab3dE6gH.tmp.keep"), "not the pattern");
  writeFile(at(".serato-access.json.Ab3dE6gH.tmp"), "another file's");
  writeFile(at("target"), "must survive");
  // The link, and the folder after it, have names that fit the pattern exactly. Only their file
  // type can save them, so a cleanup that went by name alone would fail here.
  ASSERT_TRUE(QFile::link(at("target"), at(".workspace.json.LinkLink.tmp")));
  ASSERT_TRUE(QDir().mkpath(at(".workspace.json.FolderXy.tmp")));
  // Giving a file to another user needs root, so the ownership rule is only exercised when the
  // tests run as root.
  const bool root = ::geteuid() == 0;
  if (root) {
    writeFile(at(".workspace.json.NotMine1.tmp"), "another user's");
    ASSERT_EQ(::chown(QFile::encodeName(at(".workspace.json.NotMine1.tmp")).constData(), 65534, 65534), 0);
  }
  rig.make();
  EXPECT_FALSE(QFile::exists(at(".workspace.json.Ab3dE6gH.tmp")));
  EXPECT_FALSE(QFile::exists(at(".workspace.json.zzzzzzz9.tmp")));
  for (const char* kept : {".workspace.json.short.tmp", ".workspace.json.Ab3dE6gH.tmp.keep",
                           ".serato-access.json.Ab3dE6gH.tmp", "target", ".workspace.json.FolderXy.tmp"})
    EXPECT_TRUE(QFileInfo::exists(at(kept))) << kept;
  // isSymLink looks at the entry itself, so it fails if the link was removed; the line after it
  // fails if the cleanup wrote through the link to its target.
  EXPECT_TRUE(QFileInfo(at(".workspace.json.LinkLink.tmp")).isSymLink());
  EXPECT_EQ(readAll(at("target")), "must survive");
  if (root) {
    EXPECT_TRUE(QFile::exists(at(".workspace.json.NotMine1.tmp")));
  }
}

TEST(WorkspacePersistence, AFolderInThePlaceOfTheFileIsKeptAsideToo) {
  Rig rig;
  // Creating "inside" turns workspace.json into a folder that is not empty, which could not be got
  // rid of by a plain rmdir.
  QDir().mkpath(rig.file() + "/inside");
  Workspace& w = rig.make();
  EXPECT_FALSE(QFileInfo(rig.file()).isDir());
  EXPECT_TRUE(w.status().startsWith("The workspace file could not be read. It was kept as "));
  // The kept entry is still a folder, so the listing asks for Dirs; a filter on Files would not
  // find it.
  EXPECT_EQ(QDir(rig.folder()).entryList({"workspace.kept-*.json"}, QDir::Dirs).size(), 1);
}

TEST(WorkspacePersistence, WithoutPersistenceTheFileIsNeverReadOrWritten) {
  Rig rig;
  SavedWorkspace record;
  record.draft.headline = "UNTOUCHED";
  rig.writeRecord(record);
  const QByteArray before = readAll(rig.file());
  // With the manual clock the 600 ms below certainly pass, so a save armed by the draft change
  // would fire. Together with the explicit save() this tries both ways to a write.
  test::ManualDebounceTimer* clock = rig.ports.saveTimer = new test::ManualDebounceTimer;
  Workspace& w = rig.make(false);
  EXPECT_EQ(w.draft(), Scene{});
  Scene draft;
  draft.headline = "CHANGED";
  w.setDraft(draft);
  w.save();
  clock->advance(600ms);
  w.flushSaves();
  EXPECT_EQ(readAll(rig.file()), before);
}

TEST(WorkspacePersistence, SavingIsSilentWhenTheCompanionAllowsNoLocalFiles) {
  Rig rig;
  // Differs from a failed save: the write is skipped and the status line must stay as it was at
  // the start.
  rig.ports.cloud->localAllowed = false;
  Workspace& w = rig.make();
  w.save();
  w.flushSaves();
  EXPECT_FALSE(QFile::exists(rig.file()));
  EXPECT_EQ(w.status(), Workspace::initialStatus());
}

TEST(WorkspacePersistence, ANonFiniteNumberFailsTheSaveAndKeepsTheOldFile) {
  Rig rig;
  rig.writeRecord(SavedWorkspace{});
  const QByteArray before = readAll(rig.file());
  Workspace& w = rig.make();
  // JSON has no way to write NaN, so encoding has to fail before the old file is touched. The
  // message gives the key of the offending value, here "x".
  w.setCameraSettings(CameraOverlaySettings{.x = std::nan("")});
  w.save();
  w.flushSaves();
  EXPECT_EQ(w.status(), "Could not save workspace: \"x\" is not a finite number");
  EXPECT_EQ(readAll(rig.file()), before);
}

TEST(WorkspacePersistence, AFolderThatCannotBeMadeFailsTheSave) {
  Rig rig;
  // A plain file in the folder's place makes creating the folder fail for root too, which taking
  // away permissions would not.
  writeFile(rig.folder(), "a file where the folder should be");
  Workspace& w = rig.make();
  w.save();
  w.flushSaves();
  EXPECT_TRUE(w.status().startsWith("Could not save workspace: ")) << w.status().toStdString();
}

TEST(WorkspacePersistence, ABurstOfDraftChangesIsWrittenOnceAfterTheLast) {
  Rig rig;
  test::ManualDebounceTimer* clock = rig.ports.saveTimer = new test::ManualDebounceTimer;
  Workspace& w = rig.make();
  // Ten changes 500 ms apart span five seconds, yet no pause reaches 600 ms. After the last one
  // 500 ms have already passed, so 99 more make 599 and the final millisecond brings the write.
  for (int i = 0; i < 10; ++i) {
    Scene draft = w.draft();
    draft.name = QString("Guest %1").arg(i);
    w.setDraft(draft);
    clock->advance(500ms);
    w.flushSaves();
    // Each change puts the save off again.
    EXPECT_FALSE(QFile::exists(rig.file())) << i;
  }
  clock->advance(99ms);
  w.flushSaves();
  EXPECT_FALSE(QFile::exists(rig.file()));
  clock->advance(1ms);
  w.flushSaves();
  ASSERT_TRUE(QFile::exists(rig.file()));
  EXPECT_EQ(rig.onDisk().draft.name, "Guest 9");
  // The write must not arm another save, or the file would be rewritten over and over.
  EXPECT_FALSE(clock->isActive());
}

TEST(WorkspacePersistence, WritesEveryFieldAndTheAppliedLogoOnly) {
  Rig rig;
  Workspace& w = rig.make();
  w.setQueue({KaraokeEntry{.singer = "Bo", .path = "/x.cdg"}});
  w.setRecordingAudioDeviceID("mic-2");
  w.setTextEnabled(false);
  w.setLogo(LogoOverlaySettings{.enabled = true});  // edited, not applied
  rig.ports.requests->setSettings(RequestDisplaySettings{.duration = 30});
  w.save();
  w.flushSaves();
  const SavedWorkspace saved = rig.onDisk();
  EXPECT_EQ(saved.queue, w.queue());
  EXPECT_EQ(saved.recordingAudioDeviceID, "mic-2");
  EXPECT_EQ(saved.textEnabled, false);
  EXPECT_EQ(saved.logo, LogoOverlaySettings{});
  EXPECT_EQ(saved.requestDisplay->duration, 30);
  // An empty library is written as an empty list; it does not come back as an absent one.
  EXPECT_EQ(saved.library, std::vector<SavedCelebration>{});

  // Without a chosen input the key is left out, not written empty.
  w.setRecordingAudioDeviceID(QString());
  w.save();
  w.flushSaves();
  // Looks at the raw JSON because decoding alone might not tell a missing key from an empty value.
  EXPECT_FALSE(json::parseObject(readAll(rig.file())).contains("recordingAudioDeviceID"));
  EXPECT_EQ(rig.onDisk().recordingAudioDeviceID, std::nullopt);
}

TEST(WorkspacePersistence, InACloudScopeTheScopesFileIsUsed) {
  Rig rig;
  const QString scope = rig.root.filePath("scopes/device");
  QDir().mkpath(scope);
  SavedWorkspace record;
  record.draft.headline = "SCOPE";
  writeFile(scope + "/workspace.json", record.encode());
  // Set before make() so that the load already goes to the scope's folder. Local files stay
  // forbidden, which shows that this ban does not stop saves inside a scope.
  rig.ports.cloud->isPaired = true;
  rig.ports.cloud->localAllowed = false;
  rig.ports.cloud->scope = scope;
  Workspace& w = rig.make();
  EXPECT_EQ(w.draft().headline, "SCOPE");
  w.save();
  w.flushSaves();
  EXPECT_FALSE(QFile::exists(rig.file()));
  EXPECT_EQ(modeOf(scope + "/workspace.json"), 0600);
}

TEST(WorkspacePersistence, TheTransitionConfirmationFollowsOnlyASaveThatDidNotFail) {
  Rig rig;
  Workspace& ok = rig.make();
  // No save() follows: choosing an effect starts its own save, and the confirmation is checked
  // once flushSaves has let it finish.
  ok.setMixEffect(DeckTransitionEffect::zoom);
  ok.flushSaves();
  EXPECT_EQ(ok.status(),
            "Transition choice saved for this workspace. It applies when one deck fully owns the mix; Serato "
            "controls the transition.");
  EXPECT_EQ(rig.onDisk().mixTransitions->effect, DeckTransitionEffect::zoom);

  Rig broken;
  writeFile(broken.folder(), "not a folder");
  Workspace& failing = broken.make();
  failing.setMixEffect(DeckTransitionEffect::zoom);
  failing.flushSaves();
  EXPECT_TRUE(failing.status().startsWith("Could not save workspace: ")) << failing.status().toStdString();
  // A failed save does not take the choice back; it stays in force in memory.
  EXPECT_EQ(failing.mixTransitions().effect, DeckTransitionEffect::zoom);
}

// --- the encoder -------------------------------------------------------------

SavedWorkspace richRecord() {
  SavedWorkspace record;
  // The explicit length of 15 covers the 13 characters of text and the two control bytes, so bytes
  // that are not text go through the encoder as well.
  record.draft.cutoutPNG = QByteArray("cut-out bytes\x01\x02", 15);
  record.draft.useCutout = true;
  record.queue = {KaraokeEntry{.singer = "Ana", .path = "/a.cdg"}};
  record.library.emplace();
  for (int i = 0; i < 3; ++i) {
    SavedCelebration entry{.title = QString("d%1").arg(i)};
    // Posters of 100, 101 and 102 bytes, filled with a, b and c, so that mixed-up pictures show.
    // Entry 1 gets no cut-out, which covers the absent case, and the cut-out of entry 0 is all
    // zero bytes.
    entry.scene.posterPNG = QByteArray(100 + i, char('a' + i));
    if (i != 1) entry.scene.cutoutPNG = QByteArray(50, char(i));
    entry.scene.style = CelebrationStyle{.speed = 2};
    record.library->push_back(entry);
  }
  record.logo = LogoOverlaySettings{.png = QByteArray("logo"), .enabled = true};
  record.textEnabled = false;
  record.mixTransitions = DeckTransitionSettings{};
  record.camera = CameraOverlaySettings{};
  record.requestDisplay = RequestDisplaySettings{};
  return record;
}

TEST(WorkspaceFileEncoder, WritesWhatTheRecordsWriteAndReadsBackEqual) {
  for (const SavedWorkspace& record : {SavedWorkspace{}, richRecord()}) {
    WorkspaceFileEncoder encoder;
    const QByteArray text = encoder.encode(record);
    // Compared as parsed objects, since the two encoders may order or space their members
    // differently.
    EXPECT_EQ(QJsonDocument::fromJson(text).object(), QJsonDocument::fromJson(record.encode()).object());
    const SavedWorkspace back = SavedWorkspace::decode(text);
    EXPECT_EQ(back.draft, record.draft);
    EXPECT_EQ(back.library, record.library);
    EXPECT_EQ(back.logo, record.logo);
    EXPECT_FALSE(text.contains('\n'));
  }
}

TEST(WorkspaceFileEncoder, ReusesPictureTextOnlyForTheSameData) {
  WorkspaceFileEncoder encoder;
  SavedWorkspace record = richRecord();
  encoder.encode(record);
  EXPECT_EQ(encoder.cachedPictures(), 6);

  // Changed in place (the record owns the only other reference): new text.
  (*record.library)[0].scene.posterPNG->replace(0, 1, "Z");
  // The poster's first byte went from "a" to "Z" with its length unchanged, so text reused from
  // the first encode would decode to the old picture and fail the comparison.
  const QByteArray text = encoder.encode(record);
  EXPECT_EQ(SavedWorkspace::decode(text).library, record.library);

  record.library->pop_back();
  // Encoded only for its effect on the cache. The entry taken away held a poster and a cut-out, so
  // 6 becomes 4; the text of the poster changed above must be gone too.
  encoder.encode(record);
  EXPECT_EQ(encoder.cachedPictures(), 4);  // what the record no longer holds is let go
}

TEST(WorkspaceFileEncoder, RefusesNonFiniteNumbersAnywhere) {
  // The bad number sits in the draft, in the last library entry and in the request settings in
  // turn, so a check that covered only one part of the record would not pass.
  SavedWorkspace inDraft = richRecord();
  inDraft.draft.textScale = INFINITY;
  SavedWorkspace inLibrary = richRecord();
  (*inLibrary.library)[2].scene.subjectX = std::nan("");
  SavedWorkspace inRequests = richRecord();
  inRequests.requestDisplay->size = -INFINITY;
  for (const SavedWorkspace& record : {inDraft, inLibrary, inRequests}) {
    WorkspaceFileEncoder encoder;
    EXPECT_THROW(encoder.encode(record), json::EncodeError);
  }
}

}  // namespace
}  // namespace glowmark
