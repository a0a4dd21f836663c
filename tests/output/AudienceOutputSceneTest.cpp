/*
 * Drives an audience output through shows, overlay takes, blackouts and closes with no media
 * playing, and checks the resulting scene, layers and redraw counts. The fixture owns the displays
 * and one output; a test usually puts a scene on the first display, acts on the output, then reads
 * the canvas through root(). Settings may be stored before a window exists, but root() is only
 * used after a show, and is fetched again after a close.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "AudienceOutputTestSupport.h"
#include "OutputViewTestSupport.h"
#include "output/AudienceOutput.h"
#include "output/OutputView.h"
#include "scene/RequestVisual.h"
#include "scene/SceneRenderer.h"

using namespace glowmark;
using glowmark::test::plainScene;
using glowmark::test::solidPicture;
using Presentation = ProgrammeWindowPresentation;

namespace {

class AudienceOutputScene : public ::testing::Test {
 protected:
  // This body runs before the members are destroyed, so objects that closing leaves to deleteLater
  // are deleted while the displays still exist. A null receiver delivers the pending deletions of
  // every object in this thread.
  ~AudienceOutputScene() override {
    output.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void showOnDesk(const Scene& scene) {
    output.show(scene, displays.displays()[0], false, std::nullopt, false);
  }

  // Declared before the output, which keeps a pointer to it: members are destroyed in reverse
  // order, so the output goes first.
  platform::FixedDisplayProvider displays{test::twoDisplays()};
  AudienceOutput output{AudienceOutputOptions{.displays = &displays, .karaokeAudio = test::noSoundDevice()}};
};

// Take keeps the live scene's media, poster, backdrop picture and fit, and takes everything
// else (texts, photo, template, motion) from the new scene, as an overlay-only commit.
TEST_F(AudienceOutputScene, TakeMergesTheTextAndPhotoIntoTheLiveScene) {
  EXPECT_FALSE(output.takeOverlay(Scene{})) << "nothing on air";
  EXPECT_FALSE(output.window()) << "Take never opens a window";

  Scene live = plainScene();
  // These files need not exist. The values only have to differ from the draft's, so that a field
  // merged from the wrong scene shows up in the comparison.
  live.videoPath = "/nonexistent/live.mp4";
  live.posterPNG = QByteArray("live poster");
  live.cdgPath = "/nonexistent/live.cdg";
  live.karaokeAudioPath = "/nonexistent/live.mp3";
  live.loopVideo = false;
  live.karaokeAudio = true;
  live.backgroundImagePath = "/nonexistent/live.png";
  live.style = CelebrationStyle{.template_ = "Spotlight", .motion = "Still", .fit = "Fill"};
  showOnDesk(live);
  const QString key = output.mediaKey();
  // A copy, so the redraws of the take below cannot change it.
  const OutputView::RedrawCounts before = output.root()->redrawCounts();

  Scene draft;
  draft.headline = "CONGRATULATIONS";
  draft.name = "Ada";
  draft.accent = "#FF0000";
  draft.videoPath = "/nonexistent/draft.mp4";
  // The draft has no poster, yet the live one must survive: an absent value in the draft does not
  // clear it.
  draft.posterPNG.reset();
  draft.isKaraoke = true;
  draft.imagePath = "/nonexistent/photo.jpg";
  draft.style =
      CelebrationStyle{.template_ = "Neon", .motion = "Float", .speed = 2, .fit = "Fit", .flair = false};
  const std::optional<Scene> merged = output.takeOverlay(draft);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged, output.currentScene());

  // Starts as the draft, then puts back what stays live. The style is mixed: template, motion,
  // speed and flair come from the draft, while fit is "Fill" from the live scene, not the draft's
  // "Fit". Likewise isKaraoke stays false although the draft sets it.
  Scene expected = draft;
  expected.videoPath = live.videoPath;
  expected.posterPNG = live.posterPNG;
  expected.cdgPath = live.cdgPath;
  expected.karaokeAudioPath = live.karaokeAudioPath;
  expected.loopVideo = false;
  expected.karaokeAudio = true;
  expected.isKaraoke = false;
  expected.backgroundImagePath = live.backgroundImagePath;
  expected.style =
      CelebrationStyle{.template_ = "Neon", .motion = "Float", .speed = 2, .fit = "Fill", .flair = false};
  EXPECT_EQ(*merged, expected);

  EXPECT_EQ(output.mediaKey(), key) << "the media stay";
  const OutputView::RedrawCounts& after = output.root()->redrawCounts();
  EXPECT_EQ(after.backdrop, before.backdrop) << "an overlay-only commit";
  // Headline, name and accent change together, but the text is redrawn once for the whole take.
  EXPECT_EQ(after.typography, before.typography + 1);
  EXPECT_EQ(output.root()->fit(), "Fill");
}

TEST_F(AudienceOutputScene, TakeWhileBlackedOutChangesWhatIsBehindTheBlack) {
  showOnDesk(plainScene());
  output.blackout();
  Scene draft = plainScene();
  draft.headline = "SURPRISE";
  ASSERT_TRUE(output.takeOverlay(draft));
  EXPECT_TRUE(output.blackedOut());
  EXPECT_FALSE(output.root()->blackLayer()->isHidden());
  EXPECT_EQ(output.currentScene()->headline, "SURPRISE");

  // The next Show lifts the blackout.
  showOnDesk(*output.currentScene());
  // The scene shown is the one already current, so it is the Show itself that lifts the black, not
  // a change of scene.
  EXPECT_FALSE(output.blackedOut());
  EXPECT_TRUE(output.root()->blackLayer()->isHidden());
}

// Logo, text switch and request banner are stored and reach every new window; the camera
// picture reaches only the window that is open.
TEST_F(AudienceOutputScene, StoredSettingsOutliveTheWindowTheCameraDoesNot) {
  LogoOverlaySettings logo{.png = SceneRenderer::png(solidPicture(Qt::white, QSize(40, 40))),
                           .enabled = true};
  output.setDJLogo(logo);
  output.setTextVisible(false);
  const auto banner = RequestVisual::make("Request", "Play something", "from the floor", {});
  output.setRequestVisual(banner);
  output.setCameraFrame(solidPicture(Qt::red, QSize(64, 36)), {});  // no canvas: dropped

  showOnDesk(plainScene());
  OutputView* root = output.root();
  EXPECT_FALSE(root->logoLayer()->isHidden());
  EXPECT_TRUE(root->typographyLayer()->isHidden());
  EXPECT_TRUE(root->requestLayer());
  EXPECT_FALSE(root->cameraLayer());

  output.setCameraFrame(solidPicture(Qt::red, QSize(64, 36)), {});
  EXPECT_TRUE(root->cameraLayer());
  // Changes the stored switch too: the second window below must start with its text visible, not
  // with the earlier false.
  output.setTextVisible(true);
  EXPECT_FALSE(root->typographyLayer()->isHidden());

  output.close();
  // Another display and an explicit presentation, so the stored settings are seen to depend on
  // neither.
  output.show(plainScene(), displays.displays()[1], false, Presentation::movable, false);
  root = output.root();
  EXPECT_FALSE(root->logoLayer()->isHidden());
  EXPECT_FALSE(root->typographyLayer()->isHidden());
  EXPECT_TRUE(root->requestLayer());
  EXPECT_FALSE(root->cameraLayer());
  EXPECT_EQ(output.brandLogo(), logo);

  output.setRequestVisual(nullptr);
  EXPECT_FALSE(root->requestLayer());
}

// The recording base without any media is the scene's backdrop picture; closed, there is none.
TEST_F(AudienceOutputScene, RecordingBaseIsTheBackdropWithoutMedia) {
  EXPECT_FALSE(output.recordingBase());
  Scene scene = plainScene();
  scene.background = "Midnight";
  showOnDesk(scene);
  output.prepareRecording();
  EXPECT_FALSE(output.recordingTapAttached()) << "no video to tap";
  const std::optional<QImage> base = output.recordingBase();
  ASSERT_TRUE(base);
  EXPECT_EQ(base->size(), QSize(1920, 1080));
  // Copies of a QImage share one cache key until modified, so equal keys show that the base is the
  // canvas's own picture; the size alone would also match a fresh rendering.
  EXPECT_EQ(base->cacheKey(), output.root()->backdropImage().cacheKey());
}

}  // namespace
