#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>

#include "OutputViewTestSupport.h"
#include "output/CelebrationPreview.h"
#include "scene/ScenePictures.h"
#include "support/Gate.h"
#include "support/TestSupport.h"
#include "support/Waiting.h"

using namespace glowmark;
using glowmark::test::beginTimeOf;
using glowmark::test::sceneWithMotion;
using glowmark::test::solidPicture;

namespace {

// Pixels that differ by more than the rounding of two ways of scaling the same picture.
int differingPixels(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < a.height(); y += 2)
    for (int x = 0; x < a.width(); x += 2)
      count += !test::nearColor(a.pixelColor(x, y), b.pixelColor(x, y), 3);
  return count;
}

}  // namespace

TEST(OperatorScenePreview, ShowsTheDefaultSceneAtHalfSizeInA960By540Layout) {
  const CelebrationPreview preview{.scene = Scene{}};
  std::unique_ptr<OutputView> view(preview.makeView());
  EXPECT_EQ(view->geometry(), QRect(0, 0, 960, 540));
  preview.updateView(*view);
  EXPECT_DOUBLE_EQ(view->programmeScale(), 0.5);
  EXPECT_FALSE(view->backdropImage().isNull());

  // The birthday texts are drawn over the backdrop: the preview with text differs from the
  // one without in the middle of the picture and nowhere near the corners.
  const QImage withText = test::drawView(*view, 0);
  CelebrationPreview{.scene = Scene{}, .textVisible = false}.updateView(*view);
  const QImage withoutText = test::drawView(*view, 0);
  EXPECT_GT(differingPixels(withText, withoutText), 500);
  EXPECT_EQ(differingPixels(withText.copy(0, 0, 120, 60), withoutText.copy(0, 0, 120, 60)), 0);
  EXPECT_EQ(view->redrawCounts().typography, 1);
}

TEST(OperatorScenePreview, TogglingTheTextTouchesOnlyTheTextAndKeepsItsMotionRunning) {
  const Scene scene = sceneWithMotion("Pulse");
  OutputView view;
  CelebrationPreview{.scene = scene}.updateView(view);
  const double begin = beginTimeOf(*view.typographyLayer(), "pulse");
  const QImage backdrop = view.backdropImage(), portrait = view.portraitLayer()->contents();

  CelebrationPreview{.scene = scene, .textVisible = false}.updateView(view);
  EXPECT_TRUE(view.typographyLayer()->isHidden());
  CelebrationPreview{.scene = scene, .textVisible = true}.updateView(view);
  EXPECT_FALSE(view.typographyLayer()->isHidden());
  EXPECT_EQ(beginTimeOf(*view.typographyLayer(), "pulse"), begin);
  EXPECT_EQ(view.backdropImage().cacheKey(), backdrop.cacheKey());
  EXPECT_EQ(view.portraitLayer()->contents().cacheKey(), portrait.cacheKey());
  EXPECT_EQ(view.redrawCounts().backdrop, 1);
  EXPECT_EQ(view.redrawCounts().portrait, 1);
  EXPECT_EQ(view.redrawCounts().typography, 1);

  // Typing into one text field redraws only the text.
  Scene edited = scene;
  edited.name = "Ada";
  CelebrationPreview{.scene = edited}.updateView(view);
  EXPECT_EQ(view.redrawCounts().backdrop, 1);
  EXPECT_EQ(view.redrawCounts().portrait, 1);
  EXPECT_EQ(view.redrawCounts().typography, 2);
}

// What configureView installs comes after the commit, so the commit cannot draw over it.
TEST(OperatorScenePreview, ConfigureViewRunsAfterTheCommit) {
  const QImage still = solidPicture(Qt::green);
  int calls = 0, typographyAtCall = -1;
  const CelebrationPreview preview{.scene = Scene{}, .configureView = [&](OutputView& v) {
                                     ++calls;
                                     typographyAtCall = v.redrawCounts().typography;
                                     v.setFollowFrame(still);
                                   }};
  OutputView view;
  preview.updateView(view);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(typographyAtCall, 1);
  EXPECT_EQ(view.backdropImage().cacheKey(), still.cacheKey());
  preview.updateView(view);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(view.backdropImage().cacheKey(), still.cacheKey());
}

TEST(OperatorScenePreview, AFillingSceneFillsAndCropsThePreviewLikeTheAudienceWindow) {
  Scene scene;
  scene.style = CelebrationStyle{.fit = "Fill"};
  const CelebrationPreview preview{.scene = scene};
  std::unique_ptr<OutputView> view(preview.makeView());
  view->resize(960, 960);
  view->layoutNow();
  preview.updateView(*view);
  EXPECT_DOUBLE_EQ(view->programmeScale(), 960.0 / 1080);
  CelebrationPreview{.scene = Scene{}}.updateView(*view);
  EXPECT_DOUBLE_EQ(view->programmeScale(), 0.5);
}

// A photo nothing has decoded yet: the preview returns at once with the scene without it, the
// decode runs on another thread, and the photo shows once it is drawn.
TEST(OperatorScenePreview, APhotoNotDecodedYetIsDecodedOffTheMainThreadAndThenShown) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("photo.jpg"));
  ASSERT_TRUE(solidPicture(Qt::red, QSize(800, 600)).save(path, "JPEG", 95));

  test::Gate decodeMayEnd;
  std::atomic<int> onMain{0}, elsewhere{0};
  QThread* const mainThread = QThread::currentThread();
  scenepictures::setDecodeWatcher([&] {
    if (QThread::currentThread() == mainThread) return void(++onMain);
    ++elsewhere;
    decodeMayEnd.wait();
  });
  struct StopWatching {
    ~StopWatching() { scenepictures::setDecodeWatcher(nullptr); }
  } stopWatching;

  Scene scene;
  scene.headline.clear();
  scene.name.clear();
  scene.subtitle.clear();
  scene.background = QStringLiteral("Black");
  scene.imagePath = path;
  const CelebrationPreview preview{.scene = scene};
  std::unique_ptr<OutputView> view(preview.makeView());
  const auto middleIsRed = [&] {
    const QImage portrait = view->portraitLayer()->contents();
    if (portrait.isNull()) return false;
    const QColor c = portrait.pixelColor(portrait.width() / 2, portrait.height() / 2);
    return c.alpha() > 200 && c.red() > 200 && c.green() < 60;
  };
  preview.updateView(*view);  // returns while the decode is held
  EXPECT_TRUE(view->picturesPending());
  EXPECT_FALSE(middleIsRed()) << "the photo cannot show before it is decoded";

  decodeMayEnd.open();
  ASSERT_TRUE(test::waitUntil([&] { return !view->picturesPending(); }));
  EXPECT_TRUE(middleIsRed());
  EXPECT_EQ(onMain.load(), 0);
  EXPECT_GE(elsewhere.load(), 1);

  // Committed again, the decoded photo is drawn at once.
  preview.updateView(*view);
  EXPECT_FALSE(view->picturesPending());
  EXPECT_TRUE(middleIsRed());
}
