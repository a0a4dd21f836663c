/*
 * Follows media into and out of the draft: photos, movies with their posters, cut-outs, backdrops
 * and, beside the draft, the DJ logo. Files are passed to importMedia or offered through the rig's
 * chooser, whose answers are used in order, an empty one standing for a cancelled dialog. Checking
 * and converting finish later, so tests look at the state right after a call for what changes at
 * once, then call rig.settle for the outcome. Many start from fullDraft, where a field changed by
 * mistake stands out.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QImageWriter>

#include "DraftRig.h"
#include "MediaFixtures.h"
#include "support/TestSupport.h"

namespace glowmark {
namespace {

using test::DraftRig;
using testing::_;
using testing::AnyNumber;

const QString kPhotoLoaded = QStringLiteral("Photo overlay loaded. Background video is unchanged.");
const QString kVideoReady =
    QStringLiteral("Video ready. Draft uses a still poster; audience video plays after Show.");
// Expected not just for a file over the limit, but also for one that holds no picture and for a
// folder.
const QString kLogoTooBig = QStringLiteral("Choose an image smaller than20MB");

// A photo cut off in transfer: its decoder would show grey where the data ends.
QByteArray cutJpeg() {
  // The start of the file is intact, so it is recognised as a picture and fails only in decoding.
  // That is why the tests expect "could not be decoded" for it and not "Could not open".
  QImage photo(320, 240, QImage::Format_RGB32);
  photo.fill(QColor(30, 120, 200));
  const QByteArray whole = test::jpegOf(photo);
  return whole.left(whole.size() * 2 / 3);
}

// Hashing the whole content before and after an operation shows whether the operator's original
// was written to.
QByteArray digest(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A draft that holds every kind of media reference.
Scene fullDraft() {
  // The picture fields hold plain text instead of PNG data. That is enough here, since the tests
  // compare these values and do not decode them.
  Scene scene;
  scene.imagePath = "/media/old.jpg";
  scene.cutoutPNG = QByteArray("old cut-out");
  scene.useCutout = true;
  scene.videoPath = "/media/old.mp4";
  scene.posterPNG = QByteArray("old poster");
  scene.backgroundImagePath = "/media/flyer.png";
  scene.cdgPath = "/media/song.cdg";
  scene.karaokeAudioPath = "/media/song.mp3";
  scene.karaokeAudio = true;
  scene.isKaraoke = true;
  return scene;
}

// The photo is checked off the main thread and enters when the check lands; the
// karaoke pair goes at once.
TEST(WorkspaceMedia, APhotoEntersOnceCheckedAndKeepsTheVideo) {
  DraftRig rig;
  Workspace& w = rig.make(false);
  const QString photo = test::sharedFixture("photos/astronaut.png");
  const QByteArray before = digest(photo);
  w.setDraft(fullDraft());
  // Stands for media work under way. Importing a photo replaces that work, so busy ends at once,
  // before the photo has been checked.
  w.setBusy(true);
  w.importMedia(photo, false);
  EXPECT_FALSE(w.busy());
  EXPECT_FALSE(w.draft().cdgPath);
  EXPECT_EQ(w.draft().imagePath, "/media/old.jpg");
  rig.settle();
  const Scene& d = w.draft();
  EXPECT_EQ(d.imagePath, photo);
  // The cut-out was made from the old photo, so it and its switch must go when another photo
  // enters.
  EXPECT_FALSE(d.cutoutPNG);
  EXPECT_FALSE(d.useCutout);
  EXPECT_FALSE(d.karaokeAudio);
  EXPECT_FALSE(d.cdgPath);
  EXPECT_FALSE(d.karaokeAudioPath);
  EXPECT_EQ(d.videoPath, "/media/old.mp4");
  EXPECT_EQ(d.posterPNG, QByteArray("old poster"));
  EXPECT_EQ(d.backgroundImagePath, "/media/flyer.png");
  // The import was called with karaoke false, yet the flag stays: a photo leaves it alone, where a
  // movie sets it.
  EXPECT_TRUE(d.isKaraoke);
  EXPECT_FALSE(w.busy());
  EXPECT_EQ(w.status(), kPhotoLoaded);
  EXPECT_EQ(digest(photo), before);  // referenced, never changed
}

TEST(WorkspaceMedia, ImportsThatCannotBeUsedSayWhy) {
  DraftRig rig;
  // A folder named like a picture, so that the extension alone cannot let it through.
  QDir().mkpath(rig.path("folder.png"));
  struct Case {
    QString path;
    QString status;
    // False for the folders, which are refused before the draft is touched. For the others, even
    // the missing file, the two karaoke paths are emptied before the check gives its verdict.
    bool pathsEmptied;
  } cases[] = {
      {rig.path("folder.png"), "Unsupported media type.", false},
      {rig.path("folder.png") + "/", "Unsupported media type.", false},
      {rig.write("notes.txt", "text"), "Choose an image or a local video file.", true},
      {rig.write("song.mp3", "ID3"), "Choose an image or a local video file.", true},
      {rig.write("broken.png", "not a picture"), "Could not open this image.", true},
      {rig.write("empty.png", ""), "Could not open this image.", true},
      {rig.write("huge.png", test::hugePng()), "Could not open this image.", true},
      {rig.write("cut.jpg", cutJpeg()), "This image could not be decoded.", true},
      {rig.path("missing.jpg"), "Could not open this image.", true},
  };
  Workspace& w = rig.make(false);
  for (const Case& c : cases) {
    // Set again for each case, because the one before may have emptied the karaoke paths.
    w.setDraft(fullDraft());
    w.importMedia(c.path, false);
    rig.settle();
    EXPECT_EQ(w.status(), c.status) << c.path.toStdString();
    // Only the two paths may differ. karaokeAudio stays on after a failed import, although a
    // successful one turns it off.
    Scene expected = fullDraft();
    if (c.pathsEmptied) expected.cdgPath.reset(), expected.karaokeAudioPath.reset();
    EXPECT_EQ(w.draft(), expected) << c.path.toStdString();
    EXPECT_FALSE(w.busy());
  }
}

TEST(WorkspaceMedia, AMovieEntersWithItsPosterOnceReady) {
  const QTemporaryDir media;
  // Made once outside the loop, as encoding is slow and both passes only read the file.
  const QString movie = test::makeMovie(media.filePath("clip.mp4"));
  for (const bool karaoke : {false, true}) {
    DraftRig rig;
    Workspace& w = rig.make(false);
    Scene draft = fullDraft();
    // The draft starts with the opposite flag, so a match at the end can only come from the
    // import.
    draft.isKaraoke = !karaoke;
    w.setDraft(draft);
    w.importMedia(movie, karaoke);
    EXPECT_TRUE(w.busy());
    EXPECT_EQ(w.status(), "Preparing video poster…");
    EXPECT_EQ(w.draft().videoPath, "/media/old.mp4");  // nothing yet but the emptied karaoke paths
    EXPECT_FALSE(w.draft().cdgPath);

    rig.settle();
    const Scene& d = w.draft();
    EXPECT_EQ(d.videoPath, movie);
    ASSERT_TRUE(d.posterPNG);
    const QImage poster = QImage::fromData(*d.posterPNG, "PNG");
    EXPECT_EQ(poster.size(), QSize(160, 90));
    // The centre pixel is checked with a margin, not for an exact colour, because video
    // compression shifts colours slightly.
    EXPECT_GT(QColor(poster.pixel(80, 45)).red(), 200);
    // The backdrop gives way to the new video, just as a new backdrop removes the video.
    EXPECT_FALSE(d.backgroundImagePath);
    EXPECT_FALSE(d.karaokeAudio);
    EXPECT_EQ(d.isKaraoke, karaoke);
    EXPECT_EQ(d.imagePath, "/media/old.jpg");  // the photo and its cut-out stay
    EXPECT_TRUE(d.useCutout);
    EXPECT_FALSE(w.busy());
    EXPECT_EQ(w.status(), kVideoReady);
  }
}

TEST(WorkspaceMedia, AMovieThatCannotBeOpenedKeepsTheFormerVideo) {
  DraftRig rig;
  Workspace& w = rig.make(false);
  w.setDraft(fullDraft());
  // The extension gets the file past the type check; its content then fails when the video is
  // opened.
  w.importMedia(rig.write("broken.mp4", QByteArray(4096, 'x')), false);
  rig.settle();
  EXPECT_TRUE(w.status().startsWith("Video could not be opened: ")) << w.status().toStdString();
  // Some reason has to follow the prefix, but its wording is left open.
  EXPECT_GT(w.status().size(), QString("Video could not be opened: ").size());
  EXPECT_EQ(w.draft().videoPath, "/media/old.mp4");
  EXPECT_EQ(w.draft().posterPNG, QByteArray("old poster"));
  EXPECT_FALSE(w.busy());
}

TEST(WorkspaceMedia, ANewerRequestDropsTheOlderResult) {
  DraftRig rig;
  const QString movie = test::makeMovie(rig.path("clip.mp4"));
  const QString photo = test::sharedFixture("photos/astronaut.png");
  Workspace& w = rig.make(false);

  // A photo imported while the poster is being made: the poster never lands.
  w.importMedia(movie, false);
  w.importMedia(photo, false);
  // Busy belonged to the poster, which no longer counts. The photo's own check does not raise it.
  EXPECT_FALSE(w.busy());
  rig.settle();
  EXPECT_FALSE(w.draft().videoPath);
  EXPECT_FALSE(w.draft().posterPNG);
  EXPECT_EQ(w.draft().imagePath, photo);
  EXPECT_EQ(w.status(), kPhotoLoaded);
  EXPECT_FALSE(w.busy());

  // A cut-out under way when the photo is removed.
  w.removeBackground();
  EXPECT_TRUE(w.busy());
  w.removePhoto();
  EXPECT_FALSE(w.busy());
  // A marker: if the abandoned cut-out still reported its result, this text would be overwritten.
  w.setStatus("after");
  rig.settle();
  EXPECT_FALSE(w.draft().cutoutPNG);
  EXPECT_FALSE(w.draft().useCutout);
  EXPECT_EQ(w.status(), "after");
  EXPECT_FALSE(w.busy());
}

TEST(WorkspaceMedia, TheCutoutOfThePhotoEntersTheDraft) {
  DraftRig rig;
  Workspace& w = rig.make(false);
  const QString photo = test::sharedFixture("photos/astronaut.png");
  const QByteArray before = digest(photo);
  w.setStatus("untouched");
  w.removeBackground();  // no photo: nothing at all
  EXPECT_EQ(w.status(), "untouched");
  EXPECT_FALSE(w.busy());

  w.importMedia(photo, false);
  // The photo enters the draft only when its check lands. Without this wait removeBackground would
  // find no photo and do nothing.
  rig.settle();
  w.removeBackground();
  EXPECT_TRUE(w.busy());
  EXPECT_EQ(w.status(), "Finding the foreground on this computer…");
  rig.settle();
  ASSERT_TRUE(w.draft().cutoutPNG);
  EXPECT_TRUE(w.draft().useCutout);
  const QImage cut = QImage::fromData(*w.draft().cutoutPNG, "PNG");
  EXPECT_EQ(cut.size(), QSize(512, 512));
  // Two sample points: one near the corner must be fully transparent, one inside the subject fully
  // opaque.
  EXPECT_EQ(qAlpha(cut.pixel(8, 8)), 0);
  EXPECT_EQ(qAlpha(cut.pixel(225, 120)), 255);
  EXPECT_EQ(w.draft().imagePath, photo);
  EXPECT_EQ(w.status(), "Foreground cutout ready. Original photo is unchanged.");
  EXPECT_FALSE(w.busy());
  EXPECT_EQ(digest(photo), before);
}

TEST(WorkspaceMedia, ACutoutThatFailsSaysWhyAndKeepsThePhoto) {
  DraftRig rig;
  // A single colour decodes without trouble but has no subject to separate, which sets this
  // failure apart from the unreadable files.
  QImage flat(320, 240, QImage::Format_RGB32);
  flat.fill(QColor(90, 140, 60));
  struct Case {
    QString photo, reason;
  } cases[] = {
      {rig.write("flat.png", test::pngOf(flat)), "No foreground subject was found. Try a clearer portrait."},
      {rig.write("broken.png", "not a picture"), "This image could not be decoded."},
      {rig.write("cut.jpg", cutJpeg()), "This image could not be decoded."},
      {rig.write("huge.png", test::hugePng()), "Could not render the foreground cutout."},
  };
  Workspace& w = rig.make(false);
  for (const Case& c : cases) {
    // The path is put straight into the draft because importMedia would refuse three of these four
    // files before removeBackground saw them.
    Scene draft;
    draft.imagePath = c.photo;  // as the operator's photo field would set it
    w.setDraft(draft);
    w.removeBackground();
    rig.settle();
    EXPECT_EQ(w.status(), "Background removal unavailable: " + c.reason);
    EXPECT_EQ(w.draft().imagePath, c.photo);
    EXPECT_FALSE(w.draft().cutoutPNG);
    EXPECT_FALSE(w.busy());
  }
}

TEST(WorkspaceMedia, ABackdropReplacesTheVideoAndTheKaraokePair) {
  DraftRig rig;
  const QString flyer = rig.write("flyer.png", test::solidPng(64, 36));
  // The first request is cancelled, the second returns the flyer.
  rig.chooser->answers = {{}, {flyer}};
  Workspace& w = rig.make(false);
  w.setDraft(fullDraft());
  // Left on through the cancelled request, so that the accepted backdrop is seen to end it.
  w.setBusy(true);
  w.setStatus("before");

  w.chooseBackdrop();  // cancelled
  rig.settle();
  EXPECT_EQ(w.draft(), fullDraft());
  EXPECT_EQ(w.status(), "before");

  w.chooseBackdrop();
  // importMedia empties the karaoke paths at once; a backdrop leaves the whole draft alone until
  // its check has passed.
  EXPECT_EQ(w.draft(), fullDraft()) << "not before the picture has been checked";
  rig.settle();
  const Scene& d = w.draft();
  EXPECT_EQ(d.backgroundImagePath, flyer);
  EXPECT_FALSE(d.videoPath);
  EXPECT_FALSE(d.posterPNG);
  EXPECT_FALSE(d.cdgPath);
  EXPECT_FALSE(d.karaokeAudioPath);
  // Here the karaoke flag goes too, while the photo import keeps it.
  EXPECT_FALSE(d.isKaraoke);
  EXPECT_FALSE(d.karaokeAudio);
  EXPECT_EQ(d.imagePath, "/media/old.jpg");
  EXPECT_TRUE(d.useCutout);
  EXPECT_FALSE(w.busy());
  EXPECT_EQ(w.status(), "Flyer background prepared. Text and photo remain separate editable layers.");
  // The cancelled request is recorded as well, hence two.
  ASSERT_EQ(rig.chooser->requests.size(), 2u);
  EXPECT_EQ(rig.chooser->requests[0].kind, FileKind::images);
  EXPECT_EQ(rig.chooser->requests[0].message,
            "Choose your background image or finished flyer. Originals stay unchanged.");
}

// An unusable backdrop says why, as the photo does, and changes nothing else: not
// the draft, not the media work under way.
TEST(WorkspaceMedia, AnUnusableBackdropSaysWhy) {
  DraftRig rig;
  struct Case {
    QString path, status;
  } cases[] = {
      {rig.write("broken.png", "nope"), "Could not open this image."},
      {rig.write("empty.png", ""), "Could not open this image."},
      {rig.write("huge.png", test::hugePng()), "Could not open this image."},
      {rig.write("cut.jpg", cutJpeg()), "This image could not be decoded."},
  };
  Workspace& w = rig.make(false);
  for (const Case& c : cases) {
    rig.chooser->answers = {{c.path}};
    w.setDraft(fullDraft());
    // Must still be set after the refusal. importMedia would have cleared it straight away.
    w.setBusy(true);
    w.chooseBackdrop();
    rig.settle();
    EXPECT_EQ(w.status(), c.status) << c.path.toStdString();
    EXPECT_EQ(w.draft(), fullDraft()) << c.path.toStdString();
    EXPECT_TRUE(w.busy()) << c.path.toStdString();
  }
}

// A media operation begun while a backdrop is being checked supersedes it.
TEST(WorkspaceMedia, ABackdropStillBeingCheckedGivesWayToNewerMedia) {
  DraftRig rig;
  rig.chooser->answers = {{rig.write("flyer.png", test::solidPng(64, 36))}};
  Workspace& w = rig.make(false);
  w.setDraft(fullDraft());
  w.chooseBackdrop();
  // Called before settle, while the flyer's check is still open. fullDraft has a backdrop of its
  // own, so an empty field at the end shows both that removal cleared the old one and that the
  // flyer never arrived.
  w.removeMedia();
  w.setStatus("after");
  rig.settle();
  EXPECT_FALSE(w.draft().backgroundImagePath);
  EXPECT_EQ(w.status(), "after");
}

TEST(WorkspaceMedia, ChosenMediaIsImportedAsOneFile) {
  DraftRig rig;
  const QString photo = test::sharedFixture("photos/astronaut.png");
  rig.chooser->answers = {{}, {photo}};
  Workspace& w = rig.make(false);
  w.chooseMedia();
  rig.settle();
  // A cancelled choice leaves the draft equal to a default Scene.
  EXPECT_EQ(w.draft(), Scene{});
  w.chooseMedia();
  rig.settle();
  EXPECT_EQ(w.draft().imagePath, photo);
  ASSERT_EQ(rig.chooser->requests.size(), 2u);
  EXPECT_EQ(rig.chooser->requests[1].kind, FileKind::imagesAndMovies);
  EXPECT_FALSE(rig.chooser->requests[1].multiple);
  EXPECT_EQ(rig.chooser->requests[1].message, "Choose a photo or video. Originals stay unchanged.");
}

TEST(WorkspaceMedia, RemovingMediaFollowsTheFieldTable) {
  DraftRig rig;
  Workspace& w = rig.make(false);
  w.setDraft(fullDraft());
  w.removePhoto();
  Scene expected = fullDraft();
  // The photo takes its cut-out and the cut-out switch with it; everything else in the draft
  // stays.
  expected.imagePath.reset(), expected.cutoutPNG.reset(), expected.useCutout = false;
  EXPECT_EQ(w.draft(), expected);

  w.setDraft(fullDraft());
  w.setStatus("before");
  w.removeMedia();
  // Built up from an empty Scene: removeMedia drops the photo and cut-out as well as video,
  // poster, backdrop and karaoke paths. It leaves the status alone.
  Scene bare;
  bare.karaokeAudio = true;  // the karaoke flags stay
  bare.isKaraoke = true;
  EXPECT_EQ(w.draft(), bare);
  EXPECT_EQ(w.status(), "before");
}

TEST(WorkspaceMedia, TheLogoIsReducedToASmallCopy) {
  DraftRig rig;
  QByteArray padded = test::solidPng(40, 20);
  // Padded to exactly 20,000,000 bytes, which is accepted, while "over.png" with one byte more is
  // refused. The limit is therefore inclusive and counted in decimal megabytes, not as 20 * 1024 *
  // 1024 = 20,971,520.
  const QByteArray exact = padded + QByteArray(20'000'000 - padded.size(), '\0');  // after the end chunk
  // The longer side is brought down to 512, so 4000 by 2000 becomes 512 by 256. The 40 by 20 logo
  // shows that small pictures are not enlarged.
  QImage wide(4000, 2000, QImage::Format_ARGB32);
  wide.fill(QColor(10, 200, 30, 128));
  QImage upright(400, 200, QImage::Format_RGB32);
  upright.fill(Qt::blue);
  const QString turned = rig.path("turned.jpg");
  QImageWriter writer(turned);
  // The quarter turn has to show in the logo copy: 400 by 200 comes out as 200 by 400.
  writer.setTransformation(QImageIOHandler::TransformationRotate90);
  ASSERT_TRUE(writer.write(upright));

  struct Case {
    QString path;
    QSize size;  // of the logo copy; empty when refused
    QString status;
  } cases[] = {
      {rig.write("exact.png", exact), QSize(40, 20), ""},
      {rig.write("wide.png", test::pngOf(wide)), QSize(512, 256), ""},
      {turned, QSize(200, 400), ""},
      {rig.write("over.png", exact + '\0'), QSize(), kLogoTooBig},
      {rig.write("text.png", "not a picture"), QSize(), kLogoTooBig},
      // Small files with more pixels than any picture is decoded with: the photo import's refusal.
      {rig.write("huge.png", test::hugePng()), QSize(), "Could not open this image."},
      {rig.write("claims-50000.png", test::pngClaiming(50000, 50000)), QSize(), "Could not open this image."},
      {rig.write("cut.jpg", cutJpeg()), QSize(), "This image could not be decoded."},
      {rig.root.path(), QSize(), kLogoTooBig},
      {rig.path("missing.png"), QSize(), "Could not open “missing.png”: No such file or directory"},
  };
  Workspace& w = rig.make(false);
  for (const Case& c : cases) {
    // Starts disabled and at an unusual position. A new logo must switch enabled on but keep x and
    // y; a refused one must leave all four values as they were.
    const LogoOverlaySettings former{.png = QByteArray("former"), .enabled = false, .x = 0.1, .y = 0.2};
    w.setLogo(former);
    rig.chooser->answers = {{c.path}};
    w.chooseLogo();
    EXPECT_EQ(w.logo(), former) << "not before the picture has been checked";
    rig.settle();
    if (c.size.isEmpty()) {
      EXPECT_EQ(w.status(), c.status) << c.path.toStdString();
      EXPECT_EQ(w.logo(), former);
      continue;
    }
    EXPECT_EQ(w.status(), "DJ logo prepared. Apply logo to keep it across designs and app restarts.");
    ASSERT_TRUE(w.logo().png) << c.path.toStdString();
    // Read explicitly as PNG, because the copy is stored in that format even when the chosen file
    // is a JPEG.
    EXPECT_EQ(QImage::fromData(*w.logo().png, "PNG").size(), c.size) << c.path.toStdString();
    EXPECT_TRUE(w.logo().enabled);
    EXPECT_EQ(w.logo().x, 0.1);
    EXPECT_EQ(w.logo().y, 0.2);
  }
  EXPECT_EQ(rig.chooser->requests.back().message,
            "Choose this workspace’s DJ logo. A small private PNG copy is saved; the original is preserved.");
}

TEST(WorkspaceMedia, OnlyApplyingHandsTheLogoOnAndSavesIt) {
  DraftRig rig;
  rig.chooser->answers = {{rig.write("logo.png", test::solidPng(64, 64))}};
  // Building the workspace may already hand a logo to both ports. Those calls are allowed here and
  // then cleared, so that they do not count against the stricter expectations below.
  EXPECT_CALL(*rig.ports.follow, setDJLogo(_)).Times(AnyNumber());
  EXPECT_CALL(*rig.ports.output, setDJLogo(_)).Times(AnyNumber());
  Workspace& w = rig.make();
  testing::Mock::VerifyAndClearExpectations(rig.ports.follow);
  testing::Mock::VerifyAndClearExpectations(rig.ports.output);

  // Neither choosing a logo nor saving the workspace may pass it on; that is left to applyLogo.
  EXPECT_CALL(*rig.ports.follow, setDJLogo(_)).Times(0);
  EXPECT_CALL(*rig.ports.output, setDJLogo(_)).Times(0);
  w.chooseLogo();
  w.save();
  rig.settle();
  EXPECT_EQ(rig.onDisk().logo, LogoOverlaySettings{});  // prepared, not applied
  // Checks the ban on calls and lifts it, as applyLogo is about to make them.
  testing::Mock::VerifyAndClearExpectations(rig.ports.follow);
  testing::Mock::VerifyAndClearExpectations(rig.ports.output);

  // A copy, since hideLogo changes the workspace's own logo later on.
  const LogoOverlaySettings prepared = w.logo();
  // Without Times, gMock expects exactly one call, and it must carry this very value.
  EXPECT_CALL(*rig.ports.follow, setDJLogo(prepared));
  EXPECT_CALL(*rig.ports.output, setDJLogo(prepared));
  w.applyLogo();
  rig.settle();
  EXPECT_EQ(w.status(), "DJ logo applied and saved for this workspace.");
  EXPECT_EQ(rig.onDisk().logo, prepared);

  LogoOverlaySettings hidden = prepared;
  hidden.enabled = false;
  EXPECT_CALL(*rig.ports.follow, setDJLogo(hidden));
  EXPECT_CALL(*rig.ports.output, setDJLogo(hidden));
  // Hiding needs no applyLogo after it: both ports and the file get the change at once, with only
  // enabled turned off.
  w.hideLogo();
  rig.settle();
  EXPECT_EQ(w.status(), "DJ logo hidden; preference saved.");
  EXPECT_EQ(rig.onDisk().logo, hidden);  // the picture is kept
  EXPECT_EQ(w.logo(), hidden);
}

}  // namespace
}  // namespace glowmark
