/*
 * Checks who feeds the audience canvas as it passes between the scene's own player, a follow
 * engine and a guest loop. The fake sources record the views, overlays and blackouts they are
 * given, so each test can see that a new source is attached and the former one let go. The canvas
 * is output.root(), and at most one follow engine may hold it at a time. Closing the output
 * detaches the follow engine and the guest loop alike.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "AudienceOutputTestSupport.h"
#include "OutputViewTestSupport.h"
#include "output/AudienceOutput.h"
#include "output/OutputView.h"

using namespace glowmark;
using glowmark::test::FakeFollowSource;
using glowmark::test::FakeGuestSource;
using glowmark::test::MediaFixtures;
using glowmark::test::plainScene;
using glowmark::test::solidPicture;

namespace {

class AudienceOutputHandOver : public ::testing::Test {
 protected:
  // Deferred deletes wait for an event loop, which is not running here. They are sent by hand so
  // that whatever close() left for later deletion is gone before the members below are destroyed.
  ~AudienceOutputHandOver() override {
    output.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static Scene videoScene() {
    Scene scene = plainScene();
    scene.headline = "ON AIR";
    scene.videoPath = MediaFixtures::get().indexedMovie();
    return scene;
  }
  const platform::DisplayInfo desk() const { return displays.displays()[0]; }

  // Declared before output, which keeps a pointer to it: members are built in this order and
  // destroyed in reverse, so the provider outlives its user.
  platform::FixedDisplayProvider displays{test::twoDisplays()};
  AudienceOutput output{AudienceOutputOptions{.displays = &displays, .karaokeAudio = test::noSoundDevice()}};
};

// In the follow mode the window shows the follow engine's pictures under the scene's text:
// no player of its own, the canvas registered with the engine, which gets the overlay.
TEST_F(AudienceOutputHandOver, ShowFollowHandsTheCanvasToTheFollowSource) {
  FakeFollowSource follow;
  // A playing and blacked-out window is the harder start: showFollow() has to drop the player and
  // lift the blackout as well.
  output.show(videoScene(), desk(), false, std::nullopt, false);
  output.blackout();
  ASSERT_TRUE(output.hasPlayer());

  Scene karaoke = videoScene();
  karaoke.isKaraoke = true;
  karaoke.cdgPath = "/nonexistent/song.cdg";
  output.showFollow(karaoke, desk(), false, follow, std::nullopt, false);
  EXPECT_TRUE(output.isFollowing());
  EXPECT_FALSE(output.hasPlayer());
  EXPECT_FALSE(output.blackedOut());
  EXPECT_EQ(follow.views, (std::vector<OutputView*>{output.root()}));
  EXPECT_EQ(follow.blackouts, (std::vector<bool>{false}));
  ASSERT_EQ(follow.overlays.size(), 1u);
  const Scene overlay = follow.overlays[0];
  EXPECT_EQ(overlay, AudienceOutput::followOverlay(karaoke));
  EXPECT_EQ(output.currentScene(), overlay);
  EXPECT_EQ(overlay.headline, "ON AIR");
  // The overlay keeps the texts but no media: the video, the karaoke file and the karaoke flag are
  // all cleared, since the pictures come from the engine.
  EXPECT_FALSE(overlay.videoPath || overlay.cdgPath || overlay.isKaraoke);

  // Again with the same engine: nothing moves; Take goes to the engine, not the canvas.
  ProgrammeWindow* window = output.window();
  output.showFollow(karaoke, desk(), false, follow, std::nullopt, false);
  EXPECT_EQ(output.window(), window);
  EXPECT_EQ(follow.views.size(), 1u);
  // The count must stay the same over the Take, which shows that the output leaves the text to the
  // engine and does not draw it on the canvas too.
  const int typography = output.root()->redrawCounts().typography;
  Scene draft = plainScene();
  draft.headline = "TAKEN";
  ASSERT_TRUE(output.takeOverlay(draft));
  EXPECT_EQ(follow.overlays.back().headline, "TAKEN");
  EXPECT_EQ(output.root()->redrawCounts().typography, typography);

  // Another engine takes the canvas over.
  FakeFollowSource other;
  output.showFollow(karaoke, desk(), false, other, std::nullopt, false);
  EXPECT_TRUE(follow.views.empty());
  EXPECT_EQ(other.views.size(), 1u);

  // A standalone Show detaches and plays the scene's own media.
  output.show(videoScene(), desk(), false, std::nullopt, false);
  EXPECT_FALSE(output.isFollowing());
  EXPECT_TRUE(other.views.empty());
  EXPECT_TRUE(output.videoPlayer());
  EXPECT_EQ(output.playerRate(), 1.0);
}

// An engine that goes away ends following silently; the next Show loads its media again.
TEST_F(AudienceOutputHandOver, AFollowSourceThatGoesAwayEndsFollowing) {
  // Held by pointer so that the test can destroy the engine while the output is still following
  // it.
  auto follow = std::make_unique<FakeFollowSource>();
  output.show(videoScene(), desk(), false, std::nullopt, false);
  output.showFollow(videoScene(), desk(), false, *follow, std::nullopt, false);
  follow.reset();
  EXPECT_FALSE(output.isFollowing());
  output.show(videoScene(), desk(), false, std::nullopt, false);
  EXPECT_TRUE(output.videoPlayer());
  EXPECT_EQ(output.playerRate(), 1.0);
}

TEST_F(AudienceOutputHandOver, ResumeFollowInPlaceRestoresTheEnginesOverlay) {
  FakeFollowSource follow;
  // resumeFollowInPlace() is given no scene. It takes the overlay from what the engine has
  // committed, so this headline is the one to expect.
  follow.committed = plainScene();
  follow.committed.headline = "FOLLOWING";
  output.resumeFollowInPlace(follow);
  EXPECT_FALSE(output.isFollowing()) << "no window: nothing happens";

  output.show(videoScene(), desk(), true, std::nullopt, false);
  // "In place" means that the window keeps its geometry; only its source changes and the blackout
  // goes.
  const QRect frame = output.window()->geometry();
  output.blackout();
  output.resumeFollowInPlace(follow);
  EXPECT_TRUE(output.isFollowing());
  EXPECT_FALSE(output.hasPlayer());
  EXPECT_EQ(output.currentScene()->headline, "FOLLOWING");
  EXPECT_EQ(follow.views, (std::vector<OutputView*>{output.root()}));
  EXPECT_FALSE(output.blackedOut());
  EXPECT_TRUE(output.root()->blackLayer()->isHidden());
  EXPECT_EQ(output.window()->geometry(), frame);
}

TEST_F(AudienceOutputHandOver, PrepareFollowOffscreenKeepsTheWholeScene) {
  FakeFollowSource follow;
  output.prepareFollowOffscreen(videoScene(), follow);
  ASSERT_TRUE(output.window());
  EXPECT_EQ(output.window()->geometry(), QRect(0, 0, 960, 540));
  EXPECT_FALSE(output.window()->isVisible());
  EXPECT_TRUE(output.isFollowing());
  // Unlike showFollow(), this passes the scene on with its video path, both to the engine and as
  // the current scene.
  EXPECT_EQ(output.currentScene(), videoScene()) << "not reduced to its overlay";
  EXPECT_EQ(follow.overlays, (std::vector<Scene>{videoScene()}));
  EXPECT_EQ(follow.views.size(), 1u);
  EXPECT_FALSE(output.hasPlayer());

  // Another controller takes the canvas over: the first one lets go, so that two engines
  // never feed one canvas.
  FakeFollowSource other;
  output.prepareFollowOffscreen(videoScene(), other);
  EXPECT_TRUE(follow.views.empty());
  EXPECT_EQ(other.views, (std::vector<OutputView*>{output.root()}));
}

// The guest loop feeds the canvas from setGuestLoop until another loop, none, or close; its
// frame is the recording base while it plays.
TEST_F(AudienceOutputHandOver, TheGuestLoopFeedsTheCanvasUntilDetached) {
  FakeGuestSource loop;
  // Two colours tell the poster from the running frame, and the small size tells both from a full
  // 1920 × 1080 picture.
  loop.poster = solidPicture(Qt::blue, QSize(32, 18));
  loop.current = solidPicture(Qt::green, QSize(32, 18));
  output.show(plainScene(), desk(), false, std::nullopt, false);
  output.setGuestLoop(&loop);
  EXPECT_EQ(loop.views.size(), 1u);
  ASSERT_TRUE(output.root()->guestLayer());
  EXPECT_EQ(output.root()->guestLayer()->contents().pixelColor(0, 0), QColor(Qt::blue))
      << "not playing: poster";
  EXPECT_EQ(output.recordingBase()->size(), QSize(1920, 1080)) << "an idle loop is no base";

  loop.playing = true;
  // Equal cache keys mean the same image data, so the loop's frame is passed on as it is, neither
  // scaled nor redrawn.
  EXPECT_EQ(output.recordingBase()->cacheKey(), loop.current.cacheKey());

  FakeGuestSource other;
  output.setGuestLoop(&other);
  EXPECT_TRUE(loop.views.empty());
  EXPECT_EQ(other.views.size(), 1u);
  output.setGuestLoop(nullptr);
  EXPECT_TRUE(other.views.empty());
  EXPECT_FALSE(output.root()->guestLayer());

  // Loop and follow engine are attached together here, so that a single close() has to release
  // both.
  output.setGuestLoop(&loop);
  FakeFollowSource follow;
  output.showFollow(plainScene(), desk(), false, follow, std::nullopt, false);
  output.close();
  EXPECT_TRUE(loop.views.empty());
  EXPECT_TRUE(follow.views.empty());
  EXPECT_FALSE(output.isFollowing());
}

TEST_F(AudienceOutputHandOver, RevealGuestLiftsTheBlackout) {
  output.show(plainScene(), desk(), false, std::nullopt, false);
  output.blackout();
  // The blackout is lifted whatever the argument; it only decides whether the window is brought
  // forward. The window is still hidden after the first call and visible after the second.
  output.revealGuest(false);
  EXPECT_FALSE(output.blackedOut());
  EXPECT_TRUE(output.root()->blackLayer()->isHidden());
  EXPECT_FALSE(output.window()->isVisible()) << "not brought forward";
  output.revealGuest(true);
  EXPECT_TRUE(output.window()->isVisible());
}

}  // namespace
