#include <gtest/gtest.h>

#include <QTest>
#include <set>

#include "AudienceOutputTestSupport.h"
#include "output/AudienceOutput.h"
#include "output/OutputView.h"
#include "platform/layers/Layer.h"
#include "platform/video/MovieError.h"
#include "support/DisguisedMovies.h"

using namespace glowmark;
using glowmark::test::MediaFixtures;
using glowmark::test::movieFrameIndex;
using glowmark::test::plainScene;
using glowmark::test::programmeNow;

namespace {

class AudienceOutputVideo : public ::testing::Test {
 protected:
  ~AudienceOutputVideo() override {
    output.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static Scene videoScene(std::optional<bool> loop = std::nullopt) {
    Scene scene = plainScene();
    scene.videoPath = MediaFixtures::get().indexedMovie();
    scene.loopVideo = loop;
    return scene;
  }
  void showOnDesk(const Scene& scene) {
    output.show(scene, displays.displays()[0], false, std::nullopt, false);
  }
  // The movie frame on the canvas now.
  int shownFrame() const { return movieFrameIndex(programmeNow(output)); }
  // The frames the canvas shows over `seconds`, in order, one entry per change.
  std::vector<int> watch(double seconds) const {
    std::vector<int> seen;
    const double end = platform::currentMediaTime() + seconds;
    while (platform::currentMediaTime() < end) {
      const int frame = shownFrame();
      if (frame >= 0 && (seen.empty() || seen.back() != frame)) seen.push_back(frame);
      QTest::qWait(15);
    }
    return seen;
  }

  platform::FixedDisplayProvider displays{test::twoDisplays()};
  AudienceOutput output{AudienceOutputOptions{.displays = &displays, .karaokeAudio = test::noSoundDevice()}};
};

// The scene video plays on the canvas's video layer and starts again from its first frame
// at the end; it has no sound at all.
TEST_F(AudienceOutputVideo, PlaysAndLoopsOnTheCanvas) {
  showOnDesk(videoScene());
  ASSERT_TRUE(output.videoPlayer());
  EXPECT_FALSE(output.karaokePlayer());
  EXPECT_TRUE(output.videoPlayer()->isLooping());
  EXPECT_EQ(output.layer(), output.root()->videoLayer());
  EXPECT_EQ(output.layer()->zPosition(), 1);
  EXPECT_EQ(output.playerRate(), 1.0);

  const std::vector<int> seen = watch(2.3);
  const std::set<int> distinct(seen.begin(), seen.end());
  EXPECT_GE(distinct.size(), 8u) << "the picture changes as the movie plays";
  int wraps = 0;
  for (size_t i = 1; i < seen.size(); ++i)
    if (seen[i] < seen[i - 1]) ++wraps;
  EXPECT_GE(wraps, 1) << "it came round to its start";
  EXPECT_EQ(output.playerRate(), 1.0);
  EXPECT_TRUE(output.mediaStatus().isEmpty());
}

TEST_F(AudienceOutputVideo, AOneShotVideoStopsOnItsLastFrame) {
  showOnDesk(videoScene(false));
  ASSERT_TRUE(output.videoPlayer());
  EXPECT_FALSE(output.videoPlayer()->isLooping());
  ASSERT_TRUE(QTest::qWaitFor([&] { return output.playerRate() == 0.0; }, 4000));
  EXPECT_EQ(shownFrame(), 9);
  QTest::qWait(200);
  EXPECT_EQ(shownFrame(), 9);
}

// A karaoke scene whose CD+G cannot be loaded plays its video, once and muted.
TEST_F(AudienceOutputVideo, AKaraokeSceneWithoutItsCDGPlaysItsVideoOnce) {
  Scene scene = videoScene();
  scene.isKaraoke = true;
  scene.karaokeAudio = true;
  scene.cdgPath = MediaFixtures::get().path("missing.cdg");
  scene.karaokeAudioPath = MediaFixtures::get().tone(1);
  showOnDesk(scene);
  EXPECT_FALSE(output.karaokePlayer());
  ASSERT_TRUE(output.videoPlayer());
  EXPECT_FALSE(output.videoPlayer()->isLooping());
  EXPECT_FALSE(output.mediaStatus().isEmpty()) << "the failure is kept for the status line";
}

// Editing the live scene keeps its player (and its clock); other media rebuild it. After a
// blackout the same Show plays on.
TEST_F(AudienceOutputVideo, TheSameMediaKeepTheirPlayer) {
  Scene scene = videoScene();
  showOnDesk(scene);
  platform::MoviePlayer* player = output.videoPlayer();
  const auto layer = output.layer();
  QTest::qWait(300);
  const double playedBefore = player->currentTime();

  scene.headline = "NEW TEXT";
  scene.background = "Sunset";
  showOnDesk(scene);
  EXPECT_EQ(output.videoPlayer(), player);
  EXPECT_EQ(output.layer(), layer);
  EXPECT_GE(player->currentTime(), playedBefore) << "not restarted";

  output.blackout();
  EXPECT_EQ(output.playerRate(), 0.0);
  EXPECT_FALSE(output.root()->blackLayer()->isHidden());
  showOnDesk(scene);
  EXPECT_EQ(output.videoPlayer(), player);
  EXPECT_EQ(output.playerRate(), 1.0);
  EXPECT_TRUE(output.root()->blackLayer()->isHidden());

  scene.loopVideo = false;  // part of the media key
  showOnDesk(scene);
  EXPECT_NE(output.layer(), layer);
  EXPECT_FALSE(output.videoPlayer()->isLooping());
  EXPECT_EQ(output.root()->videoLayer(), output.layer());

  scene.videoPath.reset();
  showOnDesk(scene);
  EXPECT_FALSE(output.hasPlayer());
  EXPECT_FALSE(output.layer());
  EXPECT_FALSE(output.root()->videoLayer());
  EXPECT_FALSE(output.playerRate());
}

// A scene video is opened as the one file its path names, as a local movie container: a
// playlist, a script, a pipe or a device under a movie's name plays nothing and reads nothing
// else.
TEST_F(AudienceOutputVideo, AFileNamedLikeAMovieIsRefusedWithoutReadingAnythingElse) {
  test::DisguisedMovies disguised(MediaFixtures::get().indexedMovie());
  for (const auto& c : disguised.cases()) {
    SCOPED_TRACE(c.what);
    Scene scene = plainScene();
    scene.videoPath = c.path;
    showOnDesk(scene);
    EXPECT_FALSE(output.videoPlayer());
    EXPECT_EQ(output.mediaStatus(), platform::movie_text::notAMovie);
    disguised.expectBaitsUntouched(c.what);
    output.close();
  }
}

// The unseen output never plays.
TEST_F(AudienceOutputVideo, PrepareOffscreenDoesNotStartPlayback) {
  output.prepareOffscreen(videoScene());
  ASSERT_TRUE(output.videoPlayer());
  QTest::qWait(100);
  EXPECT_EQ(output.playerRate(), 0.0);
}

TEST_F(AudienceOutputVideo, AVideoThatCannotBePlayedLeavesTheSceneWithoutMedia) {
  Scene scene = plainScene();
  scene.videoPath = MediaFixtures::get().path("missing.mp4");
  showOnDesk(scene);
  EXPECT_FALSE(output.hasPlayer());
  EXPECT_EQ(output.mediaStatus().toStdString(), platform::movie_text::notFound);
  EXPECT_EQ(output.currentScene(), scene);
  output.close();
  EXPECT_TRUE(output.mediaStatus().isEmpty());
}

// While recording, the base is the newest video frame, repeated between frames; a Show that
// rebuilds the media removes the tap, and the base is the backdrop until it is attached again.
TEST_F(AudienceOutputVideo, RecordingBaseFollowsTheVideoUntilTheMediaChange) {
  Scene scene = videoScene();
  showOnDesk(scene);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownFrame() >= 0; }, 3000));
  EXPECT_EQ(output.recordingBase()->size(), QSize(1920, 1080)) << "no tap yet: the backdrop";

  output.prepareRecording();
  EXPECT_TRUE(output.recordingTapAttached());
  std::optional<QImage> base = output.recordingBase();
  ASSERT_TRUE(base);
  EXPECT_EQ(base->size(), QSize(64, 36));
  output.blackout();  // paused: the last frame is repeated
  const int held = movieFrameIndex(*output.recordingBase());
  QTest::qWait(150);
  EXPECT_EQ(movieFrameIndex(*output.recordingBase()), held);

  scene.loopVideo = false;
  showOnDesk(scene);
  EXPECT_FALSE(output.recordingTapAttached());
  EXPECT_EQ(output.recordingBase()->size(), QSize(1920, 1080));
  output.prepareRecording();
  ASSERT_TRUE(QTest::qWaitFor([&] { return output.recordingBase()->size() == QSize(64, 36); }, 3000));
  output.clearRecording();
  EXPECT_EQ(output.recordingBase()->size(), QSize(1920, 1080));
}

}  // namespace
