// What Show and Take make ready off the main thread before they commit: a picture that is not
// decoded yet, and a CD+G file that was not read when its pair was prepared. The audience keeps
// what it shows until the new scene is whole; a newer Show, Take or Return to DJ drops an older
// preparation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "ShowFakes.h"
#include "media/KeptCDGPrograms.h"
#include "output/AudienceOutput.h"
#include "platform/display/DisplayProvider.h"
#include "workspace/ports/AudienceOutputAdapter.h"

namespace glowmark {
namespace {

using test::Stage;

const QString kPreparing =
    QStringLiteral("Preparing Show · the audience keeps its current picture until the new one is ready");
const QString kPreparingTake =
    QStringLiteral("Preparing Take · the audience keeps its current picture until the new one is ready");
const QString kTaken =
    QStringLiteral("Text/photo layer taken. Video, audio state and audience window are preserved.");
const QString kStandaloneLive = QStringLiteral(
    "Standalone live. Same-media Show preserves the player and clock; Take changes only text/photo.");

// A picture file of one colour, written now: nothing has decoded it.
QString pictureFile(const Stage& stage, const QString& name, QColor colour) {
  QImage image(640, 360, QImage::Format_RGB32);
  image.fill(colour);
  const QString path = stage.file(name);
  EXPECT_TRUE(image.save(path, "JPEG", 95));
  return path;
}

// A scene without text (so the picture's middle is the backdrop's or the photo's own) that shows
// `picture` as its flyer filling the canvas, or as its photo.
Scene sceneWith(const std::optional<QString>& picture, bool asPhoto) {
  Scene scene;
  scene.headline.clear();
  scene.name.clear();
  scene.subtitle.clear();
  scene.background = QStringLiteral("Black");
  CelebrationStyle style = scene.visualStyle();
  style.fit = QStringLiteral("Fill");
  style.flair = false;
  scene.setVisualStyle(style);
  if (picture) (asPhoto ? scene.imagePath : scene.backgroundImagePath) = picture;
  return scene;
}

// A stage whose workspace drives the real audience output, for what its canvas shows.
struct RealAudience {
  platform::FixedDisplayProvider screens{test::threeDisplays()};  // outlives the output
  Stage stage;
  AudienceOutputAdapter* adapter = new AudienceOutputAdapter(
      std::make_unique<AudienceOutput>(AudienceOutputOptions{.displays = &screens}));

  RealAudience() {
    stage.adjust = [this](WorkspaceComponents& components) { components.output.reset(adapter); };
  }
  // The colour at the middle of the programme.
  QColor middle() const {
    const QImage picture = adapter->output().root()->renderProgramme(0, QSize(192, 108));
    return picture.pixelColor(96, 54);
  }
};

bool reddish(QColor c) {
  return c.red() > 60 && c.red() > 2 * c.green() && c.red() > 2 * c.blue();
}

// The real audience output: until the prepared Show commits, its canvas keeps the scene it had.
TEST(ShowPreparation, TheAudienceKeepsItsPictureUntilTheNewOneIsDrawn) {
  for (const bool asPhoto : {false, true}) {
    SCOPED_TRACE(asPhoto ? "photo" : "flyer");
    RealAudience audience;
    Stage& stage = audience.stage;
    Workspace& w = stage.make();
    const auto middle = [&] { return audience.middle(); };

    w.setDraft(sceneWith(std::nullopt, asPhoto));
    w.show();
    ASSERT_TRUE(w.outputOpen());
    const QColor before = middle();
    EXPECT_FALSE(reddish(before));

    stage.background.immediate = false;
    const Scene next = sceneWith(pictureFile(stage, QStringLiteral("red.jpg"), Qt::red), asPhoto);
    w.setDraft(next);
    w.show();
    w.show();  // pressed again meanwhile: the same scene is prepared once
    EXPECT_EQ(w.status(), kPreparing);
    ASSERT_EQ(stage.background.queued.size(), 1u);
    EXPECT_EQ(w.live(), sceneWith(std::nullopt, asPhoto)) << "nothing new is live yet";
    EXPECT_EQ(middle(), before) << "the audience keeps its picture";

    stage.background.finish(0);
    EXPECT_EQ(w.status(), kStandaloneLive);
    EXPECT_EQ(w.live(), next);
    EXPECT_TRUE(reddish(middle())) << middle().name().toStdString();
  }
}

// Only the latest request goes on air, whichever preparation ends first; Return to DJ drops one
// under way.
TEST(ShowPreparation, ANewerShowOrReturnToDJDropsAnOlderPreparation) {
  const struct {
    const char* what;
    bool returnToDJ;
    std::vector<std::size_t> finishing;  // indexes into the queue as it stands
  } cases[] = {
      {"the newer one ends first", false, {1, 0}},
      {"the older one ends first", false, {0, 0}},
      {"Return to DJ meanwhile", true, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stage stage;
    Workspace& w = stage.make();
    stage.background.immediate = false;
    const Scene older = sceneWith(pictureFile(stage, "older.jpg", Qt::red), false);
    w.setDraft(older);
    w.show();
    std::optional<Scene> newer;
    if (c.returnToDJ) {
      w.returnToDJ();
    } else {
      newer = sceneWith(pictureFile(stage, "newer.jpg", Qt::blue), true);
      w.setDraft(*newer);
      w.show();
    }
    for (std::size_t index : c.finishing) stage.background.finish(index);
    if (newer) {
      ASSERT_EQ(stage.output->shown.size(), 1u);
      EXPECT_EQ(stage.output->shown.front().scene, *newer);
      EXPECT_EQ(w.live(), newer);
      EXPECT_EQ(w.status(), kStandaloneLive);
    } else {
      EXPECT_TRUE(stage.output->shown.empty());
      EXPECT_FALSE(w.outputOpen());
      EXPECT_FALSE(w.live());
    }
  }
}

// A pair whose CD+G file was read when it was prepared goes on air at once; one that was not has
// its file read off the main thread first.
TEST(ShowPreparation, ACDGFileIsReadOffTheMainThreadOnce) {
  for (const bool prepared : {true, false}) {
    SCOPED_TRACE(prepared ? "read when the pair was prepared" : "not read yet");
    Stage stage;
    Workspace& w = stage.make();
    w.setMode(PerformanceMode::karaoke);
    stage.background.immediate = false;
    QByteArray packets(24 * 300, '\0');
    packets[0] = 9;
    QFile cdg(stage.file(prepared ? "prepared.cdg" : "fresh.cdg"));
    ASSERT_TRUE(cdg.open(QIODevice::WriteOnly));
    cdg.write(packets);
    cdg.close();
    QFile mp3(stage.file("song.mp3"));
    ASSERT_TRUE(mp3.open(QIODevice::WriteOnly));
    mp3.write("mp3");
    mp3.close();
    if (prepared) kept_cdg::load(cdg.fileName());
    Scene draft = sceneWith(std::nullopt, false);
    draft.cdgPath = cdg.fileName();
    draft.karaokeAudioPath = mp3.fileName();
    w.setDraft(draft);
    w.show();
    EXPECT_EQ(stage.background.queued.size(), prepared ? 0u : 1u);
    if (!prepared) {
      EXPECT_TRUE(stage.output->shown.empty());
      stage.background.finish(0);
      EXPECT_NE(kept_cdg::find(cdg.fileName()), nullptr) << "kept for the output";
    }
    ASSERT_EQ(stage.output->shown.size(), 1u);
    EXPECT_EQ(stage.output->shown.front().scene.cdgPath, cdg.fileName());
  }
}

// The real audience output: a Take whose photo is not decoded yet leaves the programme as it is
// until the photo is drawn, then takes the draft as it was when Take was pressed.
TEST(TakePreparation, TheAudienceKeepsItsPictureUntilThePhotoIsDrawn) {
  RealAudience audience;
  Stage& stage = audience.stage;
  Workspace& w = stage.make();
  const auto middle = [&] { return audience.middle(); };
  const Scene plain = sceneWith(std::nullopt, true);
  w.setDraft(plain);
  w.show();
  ASSERT_TRUE(w.outputOpen());
  const QColor before = middle();
  ASSERT_FALSE(reddish(before));

  stage.background.immediate = false;
  const Scene taken = sceneWith(pictureFile(stage, QStringLiteral("red.jpg"), Qt::red), true);
  w.setDraft(taken);
  w.takeOverlay();
  w.takeOverlay();  // pressed again meanwhile: the same photo is prepared once
  EXPECT_EQ(w.status(), kPreparingTake);
  ASSERT_EQ(stage.background.queued.size(), 1u);
  Scene edited = taken;
  edited.headline = QStringLiteral("Typed after Take");
  w.setDraft(edited);
  EXPECT_EQ(w.live(), plain) << "nothing new is live yet";
  EXPECT_EQ(middle(), before) << "the audience keeps its picture";

  stage.background.finish(0);
  EXPECT_EQ(w.status(), kTaken);
  ASSERT_TRUE(w.live());
  EXPECT_EQ(w.live()->imagePath, taken.imagePath);
  EXPECT_EQ(w.live()->headline, taken.headline) << "the text as it was at Take";
  EXPECT_TRUE(reddish(middle())) << middle().name().toStdString();
}

// Only the latest Take or Show reaches the audience, whichever preparation ends first; Return to
// DJ drops one under way.
TEST(TakePreparation, ANewerTakeShowOrReturnToDJDropsAnOlderOne) {
  enum class Then { take, show, returnToDJ };
  const struct {
    const char* what;
    bool olderIsShow;
    Then then;
    bool newerHasPicture;
    std::vector<std::size_t> finishing;  // indexes into the queue as it stands
  } cases[] = {
      {"a newer Take that ends first", false, Then::take, true, {1, 0}},
      {"a newer Take that ends last", false, Then::take, true, {0, 0}},
      {"a Show meanwhile", false, Then::show, true, {1, 0}},
      {"a Show at once meanwhile", false, Then::show, false, {0}},
      {"a Take at once while a Show is prepared", true, Then::take, false, {0}},
      {"Return to DJ meanwhile", false, Then::returnToDJ, true, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stage stage;
    Workspace& w = stage.make();
    w.setDraft(sceneWith(std::nullopt, true));
    w.show();
    ASSERT_EQ(stage.output->shown.size(), 1u);
    stage.background.immediate = false;
    w.setDraft(sceneWith(pictureFile(stage, "older.jpg", Qt::red), !c.olderIsShow));
    c.olderIsShow ? w.show() : w.takeOverlay();
    Scene newer = sceneWith(std::nullopt, true);
    newer.headline = QStringLiteral("Newer");
    if (c.newerHasPicture) newer = sceneWith(pictureFile(stage, "newer.jpg", Qt::blue), c.then != Then::show);
    w.setDraft(newer);
    if (c.then == Then::take) w.takeOverlay();
    if (c.then == Then::show) w.show();
    if (c.then == Then::returnToDJ) w.returnToDJ();
    for (std::size_t index : c.finishing) stage.background.finish(index);

    EXPECT_TRUE(stage.background.queued.empty());
    switch (c.then) {
      case Then::take:
        EXPECT_EQ(stage.output->shown.size(), 1u);
        ASSERT_EQ(stage.output->taken.size(), 1u);
        EXPECT_EQ(stage.output->taken.front(), newer);
        EXPECT_EQ(w.status(), kTaken);
        break;
      case Then::show:
        EXPECT_TRUE(stage.output->taken.empty());
        ASSERT_EQ(stage.output->shown.size(), 2u);
        EXPECT_EQ(stage.output->shown.back().scene, newer);
        break;
      case Then::returnToDJ:
        EXPECT_TRUE(stage.output->taken.empty());
        EXPECT_FALSE(w.live());
        break;
    }
  }
}

// A photo that does not decode is refused as a moved one is, after its preparation; the programme
// is not touched.
TEST(TakePreparation, APhotoThatDoesNotDecodeIsRefusedAsMoved) {
  Stage stage;
  Workspace& w = stage.make();
  const Scene plain = sceneWith(std::nullopt, true);
  w.setDraft(plain);
  w.show();
  stage.background.immediate = false;
  Scene broken = plain;
  broken.imagePath = stage.file("photo.jpg");
  QFile file(*broken.imagePath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a picture");
  file.close();
  w.setDraft(broken);
  w.takeOverlay();
  ASSERT_EQ(stage.background.queued.size(), 1u);
  stage.background.finish(0);
  EXPECT_EQ(w.status(), QStringLiteral("Overlay photo has moved. Choose it again before Take."));
  EXPECT_TRUE(stage.output->taken.empty());
  EXPECT_EQ(w.live(), plain);
}

}  // namespace
}  // namespace glowmark
