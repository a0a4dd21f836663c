/*
 * Counts how often an OutputView redraws its backdrop, portrait and typography when scenes are
 * committed to it. The tests share one pattern: commit a scene, change it, commit again, then
 * compare the view's redraw counters or the cache keys of its pictures. Counters start fresh
 * because each test, and each case of the table, builds its own view. The first test goes through
 * the scene's fields one at a time; the later ones cover running motion, commits that leave the
 * backdrop out, and pictures the caller put in place of the scene's backdrop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "OutputViewTestSupport.h"
#include "output/OutputView.h"
#include "scene/SceneRenderer.h"

using namespace glowmark;
using glowmark::test::beginTimeOf;
using glowmark::test::sceneWithMotion;
using glowmark::test::solidPicture;

namespace {

// Holds either running totals or the difference between two totals. The field order matters,
// because the table fills it by position: {1, 0, 1} means backdrop and text, but not the portrait.
struct Redraws {
  int backdrop, portrait, typography;
};

// Copies the numbers out, so a snapshot taken before a commit stays put while the view goes on
// counting.
Redraws redrawsOf(const OutputView& view) {
  const auto& c = view.redrawCounts();
  return {c.backdrop, c.portrait, c.typography};
}

// Totals of 1, 1, 1 before a commit and 2, 1, 2 after it give {1, 0, 1}.
Redraws since(const Redraws& before, const OutputView& view) {
  const Redraws now = redrawsOf(view);
  return {now.backdrop - before.backdrop, now.portrait - before.portrait, now.typography - before.typography};
}

// Edits a copy of the current style and writes it back whole, so the other style fields keep their
// values and a case tests one field alone.
void withStyle(Scene& s, const std::function<void(CelebrationStyle&)>& change) {
  CelebrationStyle style = s.visualStyle();
  change(style);
  s.setVisualStyle(style);
}

// Works like withStyle. The geometry mixes fields of different parts: textX belongs to the
// typography and imageY to the portrait, so changing more than one here would blur what a case
// proves.
void withGeometry(Scene& s, const std::function<void(OverlayGeometry&)>& change) {
  OverlayGeometry geometry = s.layoutGeometry();
  change(geometry);
  s.setLayoutGeometry(geometry);
}

// The change is applied to a copy of the base scene, and expected holds the redraws that this one
// change adds, not the totals.
struct ChangeCase {
  const char* name;
  std::function<void(Scene&)> change;
  Redraws expected;
};

}  // namespace

// Each field of the scene redraws exactly the parts that depend on it; the media fields
// redraw nothing.
TEST(OutputViewCommit, RedrawsOnlyThePartsWhoseFieldsChanged) {
  // Must outlive the table, since two of its lambdas capture it by reference.
  const QByteArray png = *SceneRenderer::png(solidPicture(Qt::red, QSize(40, 40)));
  // A new value has to differ from the one in the base scene, or the case would pass or fail for
  // the wrong reason. The paths name no real files: a changed path alone counts as a change,
  // whether or not a picture can be loaded from it.
  const std::vector<ChangeCase> cases = {
      {"nothing", [](Scene&) {}, {0, 0, 0}},
      {"headline", [](Scene& s) { s.headline = "HAPPY ANNIVERSARY"; }, {0, 0, 1}},
      {"name", [](Scene& s) { s.name = "Ada"; }, {0, 0, 1}},
      {"subtitle", [](Scene& s) { s.subtitle = "Tonight"; }, {0, 0, 1}},
      {"font", [](Scene& s) { s.font = "Modern"; }, {0, 0, 1}},
      {"textScale", [](Scene& s) { s.textScale = 1.2; }, {0, 0, 1}},
      {"textColor", [](Scene& s) { s.textColor = "#FF0000"; }, {0, 0, 1}},
      {"placement", [](Scene& s) { s.placement = "Top"; }, {0, 0, 1}},
      {"motion", [](Scene& s) { withStyle(s, [](auto& st) { st.motion = "Float"; }); }, {0, 0, 1}},
      {"speed", [](Scene& s) { withStyle(s, [](auto& st) { st.speed = 2; }); }, {0, 0, 1}},
      {"flair", [](Scene& s) { withStyle(s, [](auto& st) { st.flair = false; }); }, {0, 0, 1}},
      {"textX", [](Scene& s) { withGeometry(s, [](auto& g) { g.textX = 0.5; }); }, {0, 0, 1}},
      {"textY", [](Scene& s) { withGeometry(s, [](auto& g) { g.textY = 0.5; }); }, {0, 0, 1}},
      {"textBlockScale",
       [](Scene& s) { withGeometry(s, [](auto& g) { g.textBlockScale = 0.5; }); },
       {0, 0, 1}},
      {"accent", [](Scene& s) { s.accent = "#00FF00"; }, {1, 0, 1}},
      {"template", [](Scene& s) { withStyle(s, [](auto& st) { st.template_ = "Neon"; }); }, {1, 0, 1}},
      {"fit", [](Scene& s) { withStyle(s, [](auto& st) { st.fit = "Fill"; }); }, {1, 0, 1}},
      {"background", [](Scene& s) { s.background = "Black"; }, {1, 0, 0}},
      {"backgroundImagePath", [](Scene& s) { s.backgroundImagePath = "/nonexistent/b.png"; }, {1, 0, 0}},
      {"posterPNG", [&](Scene& s) { s.posterPNG = png; }, {1, 0, 0}},
      {"imagePath", [](Scene& s) { s.imagePath = "/nonexistent/p.png"; }, {0, 1, 0}},
      {"cutoutPNG", [&](Scene& s) { s.cutoutPNG = png; }, {0, 1, 0}},
      {"useCutout", [](Scene& s) { s.useCutout = true; }, {0, 1, 0}},
      {"subjectScale", [](Scene& s) { s.subjectScale = 0.5; }, {0, 1, 0}},
      {"subjectX", [](Scene& s) { s.subjectX = 0.2; }, {0, 1, 0}},
      {"imageY", [](Scene& s) { withGeometry(s, [](auto& g) { g.imageY = 0.3; }); }, {0, 1, 0}},
      {"videoPath", [](Scene& s) { s.videoPath = "/nonexistent/v.mp4"; }, {0, 0, 0}},
      {"cdgPath", [](Scene& s) { s.cdgPath = "/nonexistent/k.cdg"; }, {0, 0, 0}},
      {"karaokeAudioPath", [](Scene& s) { s.karaokeAudioPath = "/nonexistent/k.mp3"; }, {0, 0, 0}},
      {"karaokeAudio", [](Scene& s) { s.karaokeAudio = true; }, {0, 0, 0}},
      {"isKaraoke", [](Scene& s) { s.isKaraoke = true; }, {0, 0, 0}},
      {"loopVideo", [](Scene& s) { s.loopVideo = false; }, {0, 0, 0}},
      {"default style written out", [](Scene& s) { s.style = CelebrationStyle{}; }, {0, 0, 0}},
      {"canonically equal headline",
       [](Scene& s) { s.headline = QString::fromUtf8("CAFE\xCC\x81"); },  // E + combining acute
       {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OutputView view;
    Scene base;
    // The last case depends on this spelling. É is one code point here and E plus an accent there,
    // so the strings differ code unit by code unit yet must count as the same text.
    base.headline = QString::fromUtf8("CAF\xC3\x89");  // precomposed É
    view.commit(base);
    // Taken after the first commit, which draws every part and would otherwise add one to each
    // difference.
    const Redraws before = redrawsOf(view);
    Scene next = base;
    c.change(next);
    view.commit(next);
    const Redraws d = since(before, view);
    EXPECT_EQ(d.backdrop, c.expected.backdrop);
    EXPECT_EQ(d.portrait, c.expected.portrait);
    EXPECT_EQ(d.typography, c.expected.typography);
  }
}

// NaN is unequal even to itself, so committing the very same scene again finds textScale changed.
// Only the part that uses it is drawn again: typography goes from 1 to 2 while the backdrop stays
// at 1.
TEST(OutputViewCommit, FirstCommitDrawsEveryPartAndANaNAlwaysCountsAsAChange) {
  OutputView view;
  Scene scene;
  scene.textScale = std::nan("");
  view.commit(scene);
  EXPECT_EQ(view.redrawCounts().backdrop, 1);
  EXPECT_EQ(view.redrawCounts().portrait, 1);
  EXPECT_EQ(view.redrawCounts().typography, 1);
  EXPECT_FALSE(view.backdropImage().isNull());
  view.commit(scene);
  EXPECT_EQ(view.redrawCounts().typography, 2);
  EXPECT_EQ(view.redrawCounts().backdrop, 1);
}

TEST(OutputViewCommit, SameSceneKeepsItsMotionRunningAndATextEditRestartsIt) {
  OutputView view;
  Scene scene = sceneWithMotion("Float");
  view.commit(scene);
  // The begin time shows whether the motion was restarted: an animation left alone keeps it, one
  // installed anew gets a later one.
  const double begin = beginTimeOf(*view.typographyLayer(), "float");
  ASSERT_GT(begin, 0);
  view.commit(scene);
  EXPECT_EQ(beginTimeOf(*view.typographyLayer(), "float"), begin);

  // Equal cache keys later prove that the view still holds these very images, not new ones with
  // the same pixels.
  const QImage backdrop = view.backdropImage();
  const QImage portrait = view.portraitLayer()->contents();
  scene.headline = "WELCOME";
  view.commit(scene);
  EXPECT_GT(beginTimeOf(*view.typographyLayer(), "float"), begin);
  EXPECT_EQ(view.backdropImage().cacheKey(), backdrop.cacheKey());
  EXPECT_EQ(view.portraitLayer()->contents().cacheKey(), portrait.cacheKey());
}

// An overlay-only commit (Take) leaves backdrop, fit and video gravity alone; the
// backdrop it did not draw is still redrawn by the next full commit that needs it.
TEST(OutputViewCommit, OverlayOnlyCommitLeavesTheBackdropForTheNextFullCommit) {
  OutputView view;
  auto video = platform::PlayerLayer::create();
  view.setVideoLayer(video);
  Scene live;
  view.commit(live);
  EXPECT_EQ(video->videoGravity(), platform::ContentsGravity::ResizeAspect);
  const QImage liveBackdrop = view.backdropImage();

  Scene taken = live;
  taken.headline = "TAKEN";
  taken.background = "Black";
  withStyle(taken, [](auto& st) { st.fit = "Fill"; });
  // The new headline is drawn, taking typography to 2, while the new background and fit are held
  // back.
  view.commit(taken, true);
  EXPECT_EQ(view.redrawCounts().backdrop, 1);
  EXPECT_EQ(view.redrawCounts().typography, 2);
  EXPECT_EQ(view.backdropImage().cacheKey(), liveBackdrop.cacheKey());
  EXPECT_EQ(view.fit(), "Fit");
  EXPECT_EQ(video->videoGravity(), platform::ContentsGravity::ResizeAspect);

  // Show of exactly the taken scene: its backdrop differs from the one on screen.
  view.commit(taken);
  // The view must compare with the backdrop it last drew, not with the scene last committed. That
  // scene is equal to this one, so the black background would otherwise never appear. The text is
  // already up to date and stays at 2.
  EXPECT_EQ(view.redrawCounts().backdrop, 2);
  EXPECT_EQ(view.redrawCounts().typography, 2);
  EXPECT_EQ(view.fit(), "Fill");
  EXPECT_EQ(video->videoGravity(), platform::ContentsGravity::ResizeAspectFill);
  // Showing it again changes nothing.
  view.commit(taken);
  EXPECT_EQ(view.redrawCounts().backdrop, 2);
}

// With no backdrop drawn yet, the full commit has to draw one even though the scene is unchanged,
// and it must not draw the text a second time.
TEST(OutputViewCommit, OverlayOnlyFirstCommitLeavesTheBackdropEmptyUntilAFullCommit) {
  OutputView view;
  view.commit(Scene{}, true);
  EXPECT_TRUE(view.backdropImage().isNull());
  EXPECT_EQ(view.redrawCounts().typography, 1);
  view.commit(Scene{});
  EXPECT_FALSE(view.backdropImage().isNull());
  EXPECT_EQ(view.redrawCounts().typography, 1);
}

// After the caller replaced the backdrop (CD+G pictures, rebuilt media) it can ask for
// the scene backdrop again although the scene's fields are unchanged.
TEST(OutputViewCommit, RedrawBackdropDrawsTheSceneBackdropAgain) {
  OutputView view;
  view.commit(Scene{});
  const QImage cdg = solidPicture(Qt::blue, QSize(300, 216));
  view.setCDGImage(cdg);
  view.commit(Scene{});
  EXPECT_EQ(view.backdropImage().cacheKey(), cdg.cacheKey());
  // The third argument forces the backdrop; the second stays false because an overlay-only commit
  // would leave it out.
  view.commit(Scene{}, false, true);
  // The size tells the two pictures apart: the CD+G picture was 300×216.
  EXPECT_EQ(view.backdropImage().size(), QSize(1920, 1080));
  EXPECT_EQ(view.redrawCounts().backdrop, 2);
  EXPECT_EQ(view.redrawCounts().typography, 1);
}

TEST(OutputViewCommit, FollowStillStaysUntilACommitChangesTheBackdrop) {
  OutputView view;
  Scene scene;
  view.commit(scene);
  const QImage still = solidPicture(Qt::green);
  view.setFollowFrame(still);
  EXPECT_TRUE(view.followFrameInstalled());
  // Text does not touch the backdrop, so the still survives this commit; the background change
  // further down redraws the backdrop and thereby removes it.
  scene.headline = "NEW TEXT";
  view.commit(scene);
  EXPECT_TRUE(view.followFrameInstalled());
  EXPECT_EQ(view.backdropImage().cacheKey(), still.cacheKey());
  scene.background = "Warm amber";
  view.commit(scene);
  EXPECT_FALSE(view.followFrameInstalled());
  EXPECT_NE(view.backdropImage().cacheKey(), still.cacheKey());
}
