/*
 * Checks how a CDG file is paired with its MP3, and how a Workspace queues karaoke entries and
 * turns one into the draft. Most tests write small files into the DraftRig folder, then call
 * prepareKaraokePair directly or go through Workspace::prepare. Preparation finishes in the
 * background, so rig.settle() has to run before the resulting draft, status or saved file is read.
 * The tests that look at pixels rely on the known picture drawn by song().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../media/CDGPackets.h"
#include "DraftRig.h"
#include "MediaFixtures.h"
#include "media/KeptCDGPrograms.h"
#include "platform/files/FileError.h"
#include "scene/Canvas.h"
#include "scene/RizirazavError.h"
#include "scene/SceneRenderer.h"
#include "workspace/KaraokePair.h"

namespace glowmark {
namespace {

using test::CDGPackets;
using test::DraftRig;

const QString kPrepared = QStringLiteral(
    "CDG+MP3 prepared. Lyrics follow the MP3 playback clock after Show. Audio remains muted until enabled.");
const QString kNoMp3 = QStringLiteral("Place a same-name MP3 beside this CDG file.");

// A red background with one white tile at the visible window's top-left corner
// (tile row 1, column 1): what the song shows from its fourth packet on.
QByteArray song() {
  // Colour 0 is full red and colour 1 full white, on the CD+G scale of 0 to 15. Each of the tile's
  // twelve rows is 63, binary 111111, so all six pixels of a row take colour 1.
  CDGPackets packets;
  packets.colours(false, {{15, 0, 0}, {15, 15, 15}})
      .memoryPreset(0)
      .tile(0, 1, 1, 1, {63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63});
  // Packets that draw nothing lengthen the song by one second, at the 300 packets per second of
  // CD+G.
  for (int i = 0; i < 300; ++i) packets.empty();
  return packets.bytes();
}

// For tests that care only about which MP3 was found: a failure becomes nullopt and its reason is
// lost. Use failureOf to check the reason.
std::optional<QString> pairedAudio(const QString& cdgPath) {
  try {
    return prepareKaraokePair(cdgPath).audioPath;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Returns the user-facing text of the two error types a pair can fail with here. Another exception
// type passes through and fails the test, and a success yields "no failure", which matches none of
// the expected texts.
QString failureOf(const QString& cdgPath) {
  try {
    prepareKaraokePair(cdgPath);
  } catch (const RizirazavError& error) {
    return error.errorDescription();
  } catch (const platform::FileError& error) {
    return error.localizedDescription();
  }
  return QStringLiteral("no failure");
}

TEST(KaraokePair, TheMp3IsFoundByItsExactNameAndALowerCaseExtension) {
  DraftRig rig;
  // The CDG extension may be in capitals. The two neighbours written below share the base name but
  // have other final extensions, so they must not be picked.
  const QString upper = rig.write("a/Song.CDG", song());
  const QString mp3 = rig.write("a/Song.mp3", "ID3");
  rig.write("a/Song.MP3.txt", "not audio");
  rig.write("a/Song.mp4", "not audio");
  EXPECT_EQ(pairedAudio(upper), mp3);

  const QString lower = rig.write("b/song.cdg", song());
  rig.write("b/Song.mp3", "ID3");
  QDir().mkpath(rig.path("b/song.mp3"));  // a folder is no song
  // Song.mp3 differs from song.cdg in the case of its base name, and the entry that does match is
  // a folder, so neither counts.
  EXPECT_EQ(failureOf(lower), kNoMp3);

  const QString dotted = rig.write("c/My.Song.cdg", song());
  EXPECT_EQ(failureOf(dotted), kNoMp3);
  // Only the last extension is cut off, so My.Song.cdg looks for My.Song and not My. The pair is
  // found as soon as the file exists, so the earlier failure is not remembered.
  const QString dottedMp3 = rig.write("c/My.Song.mp3", "ID3");
  EXPECT_EQ(pairedAudio(dotted), dottedMp3);

  // Both spellings present: whichever the listing gives first.
  const QString both = rig.write("d/Song.cdg", song());
  const QStringList spellings = {rig.write("d/Song.MP3", "ID3"), rig.write("d/Song.mp3", "ID3")};
  const auto chosen = pairedAudio(both);
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(spellings.contains(*chosen)) << chosen->toStdString();
}

TEST(KaraokePair, ThePosterKeepsTheFourByThreeShapeOfTheCDGPicture) {
  DraftRig rig;
  const QString cdg = rig.write("f/Song.cdg", song());
  rig.write("f/Song.mp3", "ID3");
  const std::optional<QImage> poster = decodePicture(prepareKaraokePair(cdg).previewPNG);
  ASSERT_TRUE(poster);
  EXPECT_EQ(poster->size(), QSize(288, 192));
  // The stored pixels are 288×192, a 3:2 shape, but the picture is meant to be seen at 4:3: 192 ×
  // 4 / 3 = 256.
  EXPECT_NEAR(canvas::displaySize(*poster).width(), 256, 0.5);

  // Drawn as the draft's backdrop picture, fitted: 1440×1080 with bands at the sides, not 1620 wide.
  Scene scene;
  scene.background = "Black";
  scene.posterPNG = prepareKaraokePair(cdg).previewPNG;
  const QImage picture = SceneRenderer::render(scene, false, false, false, 0);
  // Minus one means no red was found, which would fail both checks below.
  int redFrom = -1, redTo = -1;
  // Scans one row near the bottom, well clear of the white tile at the top left. The colour test
  // also leaves out the black side bands.
  for (int x = 0; x < picture.width(); ++x) {
    const QColor c = picture.pixelColor(x, 1000);
    if (c.red() > 200 && c.green() < 60) {
      if (redFrom < 0) redFrom = x;
      redTo = x;
    }
  }
  // At 1440 wide on a 1920 canvas each band is (1920 − 1440) / 2 = 240, so red runs from 240 to
  // 240 + 1440 − 1 = 1679.
  EXPECT_NEAR(redFrom, 240, 2);
  EXPECT_NEAR(redTo, 1679, 2);
}

TEST(KaraokePair, FailuresCarryTheirTexts) {
  DraftRig rig;
  // The MP3 files exist so that these rows fail on the CDG itself and not on a missing partner.
  rig.write("e/Empty.mp3", "ID3");
  rig.write("e/Plain.mp3", "ID3");
  rig.write("e/Odd.mp3", "ID3");
  // 24 zero bytes make one whole packet without graphics, while 25 bytes leave one byte over.
  // Plain.cdg is never written, so opening it fails. For the missing folder the listing error is
  // reported, which shows that the folder is listed before the CDG is opened.
  struct Case {
    QString cdg, text;
  } cases[] = {
      {rig.write("e/Empty.cdg", QByteArray(24, '\0')), "No CD+G graphics packets found."},
      {rig.write("e/Odd.cdg", QByteArray(25, '\x09')),
       "CDG must contain complete 24-byte packets and be at most 45 minutes."},
      {rig.path("e/Plain.cdg"), "The file “Plain.cdg” couldn’t be opened: No such file or directory."},
      {rig.path("nowhere/Song.cdg"), "Could not list the folder “nowhere”: No such file or directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.cdg), c.text) << c.cdg.toStdString();
}

TEST(WorkspaceKaraoke, QueuesChosenFilesUnderTheSingerAndSaves) {
  DraftRig rig;
  rig.chooser->answers = {{}, {"/songs/One.cdg", "/songs/Two.Part.mp4"}, {"/songs/One.cdg"}};
  Workspace& w = rig.make();
  // A name of spaces only counts as no name, so the entries fall back to "Guest singer". A real
  // name is stored as typed: "  Ana " keeps its spaces.
  w.setSinger("   ");
  w.addKaraoke();  // cancelled
  EXPECT_TRUE(w.queue().empty());

  w.addKaraoke();
  ASSERT_EQ(w.queue().size(), 2u);
  EXPECT_EQ(w.queue()[0].singer, "Guest singer");
  EXPECT_EQ(w.queue()[0].title, "One");
  EXPECT_EQ(w.queue()[0].path, "/songs/One.cdg");
  EXPECT_EQ(w.queue()[1].title, "Two.Part");
  EXPECT_NE(w.queue()[0].id, w.queue()[1].id);
  rig.settle();
  EXPECT_EQ(w.status(), "Added karaoke videos to the queue.");
  EXPECT_EQ(rig.onDisk().queue, w.queue());

  w.setSinger("  Ana ");
  w.addKaraoke();  // the same file again
  // Choosing a file that is already queued adds another entry, so one song can wait for several
  // singers.
  ASSERT_EQ(w.queue().size(), 3u);
  EXPECT_EQ(w.queue()[2].singer, "  Ana ");
  EXPECT_EQ(w.queue()[2].path, "/songs/One.cdg");

  const FileRequest& request = rig.chooser->requests.back();
  EXPECT_EQ(request.kind, FileKind::karaoke);
  EXPECT_TRUE(request.multiple);
  EXPECT_EQ(request.message,
            "Add licensed karaoke video or a CDG file beside its same-name MP3. Unzipped local pairs only.");
}

TEST(WorkspaceKaraoke, RemovingAnEntryKeepsTheOthersInOrderAndSaves) {
  DraftRig rig;
  Workspace& w = rig.make();
  const KaraokeEntry a{.title = "a"}, b{.title = "b"}, c{.title = "c"};
  // The entry b is queued twice under one id, so removing that id takes out both places.
  w.setQueue({a, b, c, b});
  w.removeQueue(b.id);
  EXPECT_EQ(w.queue(), (std::vector{a, c}));
  rig.settle();
  EXPECT_EQ(rig.onDisk().queue, w.queue());

  // The saved file is deleted first to show that removing an unknown id leaves the queue alone but
  // still writes it out.
  QFile::remove(rig.file());
  w.removeQueue(QUuid::createUuid());
  rig.settle();
  EXPECT_EQ(w.queue(), (std::vector{a, c}));
  EXPECT_TRUE(QFile::exists(rig.file()));
}

TEST(WorkspaceKaraoke, AQueuedCDGFileWithItsMp3BecomesTheKaraokeDraft) {
  DraftRig rig;
  const QString cdg = rig.write("songs/Song.cdg", song());
  const QString mp3 = rig.write("songs/Song.mp3", "ID3");
  Workspace& w = rig.make(false);
  // The draft starts with several kinds of media set, so the checks after settling can show that
  // each is replaced or cleared.
  Scene draft;
  draft.imagePath = "/media/photo.jpg";
  draft.cutoutPNG = QByteArray("cut");
  draft.useCutout = true;
  draft.videoPath = "/media/old.mp4";
  draft.backgroundImagePath = "/media/flyer.png";
  draft.karaokeAudio = true;
  w.setDraft(draft);
  w.setStatus("before");

  w.prepare({.singer = "Ana", .title = "Song", .path = cdg});
  EXPECT_TRUE(w.busy());
  EXPECT_EQ(w.status(), "before");  // no text until the pair is ready
  EXPECT_EQ(w.draft().headline, "");
  EXPECT_EQ(w.draft().name, "");
  EXPECT_EQ(w.draft().subtitle, "");
  // Text and photo go at once, while the video waits for the pair, so a failed preparation does
  // not cost the user the former video.
  EXPECT_FALSE(w.draft().imagePath);
  EXPECT_EQ(w.draft().videoPath, "/media/old.mp4");  // until the pair replaces it

  rig.settle();
  const Scene& d = w.draft();
  EXPECT_EQ(d.cdgPath, cdg);
  EXPECT_EQ(d.karaokeAudioPath, mp3);
  EXPECT_TRUE(d.isKaraoke);
  // Audio was on in the old draft, yet a new song starts muted and must be enabled again.
  EXPECT_FALSE(d.karaokeAudio);
  EXPECT_FALSE(d.videoPath);
  EXPECT_FALSE(d.imagePath);
  EXPECT_FALSE(d.cutoutPNG);
  EXPECT_FALSE(d.useCutout);
  EXPECT_FALSE(d.backgroundImagePath);
  ASSERT_TRUE(d.posterPNG);
  const QImage preview = QImage::fromData(*d.posterPNG, "PNG");
  ASSERT_EQ(preview.size(), QSize(288, 192));
  // The tile covers 6×12 pixels from the corner of the visible picture, so (0, 0) is white and
  // (100, 100) lies on the red background.
  EXPECT_EQ(QColor(preview.pixel(0, 0)), QColor(255, 255, 255));  // the tile
  EXPECT_EQ(QColor(preview.pixel(100, 100)), QColor(255, 0, 0));  // the background
  EXPECT_EQ(w.status(), kPrepared);
  EXPECT_FALSE(w.busy());
  // Read once, here, off the main thread: Show takes the program as it was read.
  const std::shared_ptr<const CDGProgram> kept = kept_cdg::find(cdg);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->bytes(), song());
}

TEST(WorkspaceKaraoke, AFailedPairKeepsTheFormerMediaAndSaysWhy) {
  DraftRig rig;
  // No MP3 is written beside this file, which is what makes the pair fail.
  const QString cdg = rig.write("songs/Song.cdg", song());
  Workspace& w = rig.make(false);
  Scene draft;
  draft.videoPath = "/media/old.mp4";
  draft.cdgPath = "/media/old.cdg";
  w.setDraft(draft);
  w.prepare({.singer = "Ana", .title = "Song", .path = cdg});
  rig.settle();
  EXPECT_EQ(w.status(), "Karaoke pair: " + kNoMp3);
  EXPECT_FALSE(w.busy());
  EXPECT_EQ(w.draft().videoPath, "/media/old.mp4");
  EXPECT_EQ(w.draft().cdgPath, "/media/old.cdg");
  EXPECT_FALSE(w.draft().posterPNG);
}

TEST(WorkspaceKaraoke, OnlyTheLatestPreparationLands) {
  DraftRig rig;
  const QString first = rig.write("one/First.cdg", song());
  rig.write("one/First.mp3", "ID3");
  const QString second = rig.write("two/Second.cdg", song());
  const QString secondMp3 = rig.write("two/Second.mp3", "ID3");
  Workspace& w = rig.make(false);
  int busyWrites = 0;
  w.prepare({.title = "First", .path = first});
  w.prepare({.title = "Second", .path = second});
  // Connected after both calls, so turning busy on is not counted. The single change left is the
  // second result turning it off; a first result that landed would show up as an extra one.
  QObject::connect(&w, &Workspace::busyChanged, [&busyWrites] { ++busyWrites; });
  rig.settle();
  EXPECT_EQ(w.draft().cdgPath, second);
  EXPECT_EQ(w.draft().karaokeAudioPath, secondMp3);
  EXPECT_EQ(busyWrites, 1);  // the first result touched nothing
  EXPECT_EQ(w.status(), kPrepared);
}

TEST(WorkspaceKaraoke, AVideoEntryBecomesAKaraokeVideoThroughTheImport) {
  DraftRig rig;
  const QString movie = test::makeMovie(rig.path("Duet.mp4"));
  Workspace& w = rig.make(false);
  Scene draft;
  draft.cdgPath = "/media/old.cdg";
  w.setDraft(draft);
  w.prepare({.singer = "Bo", .title = "Duet", .path = movie});
  EXPECT_EQ(w.status(), "Preparing Duet for Bo. Enable karaoke audio if needed, then Show.");
  EXPECT_TRUE(w.busy());
  // A video entry drops the old lyrics file immediately, unlike a CDG entry, which keeps the
  // former media until its pair is ready.
  EXPECT_FALSE(w.draft().cdgPath);
  rig.settle();
  EXPECT_EQ(w.draft().videoPath, movie);
  EXPECT_TRUE(w.draft().isKaraoke);
  EXPECT_EQ(w.status(), "Video ready. Draft uses a still poster; audience video plays after Show.");

  // An entry the import refuses at once keeps the import's reason.
  w.prepare({.singer = "Bo", .title = "Notes", .path = rig.write("Notes.txt", "words")});
  // Read without settling: the refusal comes within prepare() itself, and its reason replaces the
  // usual "Preparing" text.
  EXPECT_EQ(w.status(), "Choose an image or a local video file.");
  EXPECT_FALSE(w.busy());
}

}  // namespace
}  // namespace glowmark
