/*
 * Puts plain coloured pictures into the layers of an OutputView and reads single pixels back, so
 * that the colour at a point tells which layer is on top there. renderProgramme draws the
 * programme canvas of 1920 by 1080, while drawView draws the whole widget, including the deck
 * preview outside that canvas. Where a call must be skipped or must keep what is there, the tests
 * compare picture cache keys or layer pointers, because a needless reinstall would look the same
 * on screen. Follow stills, CDG pictures and deck preview changes all write to the one backdrop,
 * so its picture shows which call took effect last.
 */
#include <gtest/gtest.h>

#include "OutputViewTestSupport.h"
#include "output/OutputView.h"
#include "scene/SceneRenderer.h"
#include "support/TestSupport.h"

using namespace glowmark;
using glowmark::test::halvesPicture;
using glowmark::test::nearColor;
using glowmark::test::pixelYUp;
using glowmark::test::solidPicture;

namespace {

// Every channel is 0 or 255, so two of these colours differ by 255 somewhere and the tolerance of
// 8 in near() cannot confuse them.
const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kYellow(255, 255, 0),
    kMagenta(255, 0, 255), kCyan(0, 255, 255), kWhite(255, 255, 255), kBlack(0, 0, 0);

// yUp counts from the bottom row, as the layer frames do: 10 is near the bottom edge and 1070 near
// the top.
bool near(const QImage& image, int x, int yUp, const QColor& colour) {
  return nearColor(pixelYUp(image, x, yUp), colour, 8);
}

// The source ignores the time it is asked for, so the video has the same colour at whatever time a
// test draws. The lambda holds its own QImage, which keeps the pixels valid after this function
// returns.
std::shared_ptr<platform::PlayerLayer> playerShowing(const QColor& colour) {
  auto layer = platform::PlayerLayer::create();
  const QImage frame = solidPicture(colour);
  layer->setSource(platform::makeVideoFrameSource([frame](double) { return frame; }));
  return layer;
}

// The settings carry encoded PNG bytes, not an image, so the view has to decode them; the decoding
// test below depends on that.
LogoOverlaySettings logo(const QImage& picture, double x, double y, double size) {
  return LogoOverlaySettings{
      .png = SceneRenderer::png(picture), .enabled = true, .x = x, .y = y, .size = size};
}

// Compares pointers and looks at direct sublayers only, so a layer nested deeper or an equal
// looking one does not count.
bool inProgramme(const OutputView& view, const std::shared_ptr<const platform::Layer>& layer) {
  for (const auto& l : view.programmeLayer()->sublayers())
    if (l == layer) return true;
  return false;
}

}  // namespace

// The stack, bottom to top: backdrop, video, guest, camera, subject, text, logo, banner,
// blackout; a deck preview lies over the whole widget.
TEST(OutputViewLayers, StacksEveryLayerInItsPlace) {
  // At the size of the canvas the programme scale is 1, so a point means the same in drawView as
  // in renderProgramme.
  OutputView view(QRect(0, 0, 1920, 1080));
  Scene scene;
  scene.useCutout = true;
  scene.cutoutPNG = SceneRenderer::png(solidPicture(kMagenta, QSize(100, 100)));
  view.commit(scene);
  view.setVideoLayer(playerShowing(kRed));
  // Without the border the camera rectangle is filled to its edge, and no white line can fall on a
  // probed point.
  const CameraOverlaySettings camera{.border = false};
  const QRectF cameraRect = camera.rect();
  const LogoOverlaySettings logoSettings = logo(solidPicture(kYellow, QSize(100, 100)), 0.9, -0.85, 0.1);
  const QRectF logoRect = logoSettings.imageRect(100, 100);
  // The colour checks below mean something only if these points lie in the rectangles. Should the
  // default camera place change, the test stops here instead of failing later with a misleading
  // colour.
  ASSERT_TRUE(cameraRect.contains(1370, 200) && cameraRect.contains(1700, 100) &&
              logoRect.contains(1700, 100));

  // Draws anew on each call, so every check sees the layers installed up to that moment.
  auto at = [&](int x, int yUp) { return pixelYUp(view.renderProgramme(10), x, yUp); };
  EXPECT_TRUE(nearColor(at(300, 900), kRed, 8)) << "video over backdrop";
  view.setGuestFrame(solidPicture(kGreen));
  EXPECT_TRUE(nearColor(at(300, 900), kGreen, 8)) << "guest over video";
  view.setCameraFrame(solidPicture(kBlue, QSize(160, 90)), camera);
  // This point lies in the camera but outside the subject; the next one lies in both, which is why
  // it stays magenta after the camera arrives.
  EXPECT_TRUE(nearColor(at(1820, 320), kBlue, 8)) << "camera over guest";
  EXPECT_TRUE(nearColor(at(1370, 200), kMagenta, 8)) << "subject over camera";
  view.setDJLogo(logoSettings);
  EXPECT_TRUE(nearColor(at(1700, 100), kYellow, 8)) << "logo over camera";
  view.setRequestVisual(RequestVisual::make("", "Hi", "", RequestDisplaySettings{}));
  // The banner's exact colour is not fixed here. Yellow has 255 in red and green, so both falling
  // below 60 is enough to show that the logo is covered.
  const QColor underBanner = at(1700, 100);
  EXPECT_LT(underBanner.red(), 60) << "banner over logo";
  EXPECT_LT(underBanner.green(), 60);

  view.setBlackout(true);
  const QImage black = view.renderProgramme(10);
  for (const QPoint p :
       {QPoint(300, 900), QPoint(1820, 320), QPoint(1370, 200), QPoint(1700, 100), QPoint(960, 540)})
    EXPECT_TRUE(near(black, p.x(), p.y(), kBlack)) << p.x() << "," << p.y();
  // Installed while the blackout is still on: cyan in the middle shows that the preview lies above
  // even the black layer.
  view.setDeckPreviewPlayer(platform::makeVideoFrameSource([](double) { return solidPicture(kCyan); }), true);
  EXPECT_TRUE(near(test::drawView(view, 10), 960, 540, kCyan)) << "deck preview over the programme";

  // The fractions put guest and camera between the video at 1 and the subject at 2, while the gap
  // up to 10 keeps black above the banner.
  EXPECT_EQ(view.backdropLayer()->zPosition(), 0);
  EXPECT_EQ(view.videoLayer()->zPosition(), 1);
  EXPECT_EQ(view.guestLayer()->zPosition(), 1.5);
  EXPECT_EQ(view.cameraLayer()->zPosition(), 1.75);
  EXPECT_EQ(view.portraitLayer()->zPosition(), 2);
  EXPECT_EQ(view.typographyLayer()->zPosition(), 3);
  EXPECT_EQ(view.logoLayer()->zPosition(), 4);
  EXPECT_EQ(view.requestLayer()->zPosition(), 5);
  EXPECT_EQ(view.blackLayer()->zPosition(), 10);
  EXPECT_FALSE(inProgramme(view, view.deckPreviewLayer()));
}

TEST(OutputViewLayers, EmptyPictureOrNoneRemovesTheLayer) {
  OutputView view;
  view.commit(Scene{});
  view.setGuestFrame(solidPicture(kGreen));
  view.setCameraFrame(solidPicture(kBlue, QSize(16, 9)), CameraOverlaySettings{});
  view.setVideoLayer(playerShowing(kRed));
  view.setRequestVisual(RequestVisual::make("Request", "Song", "Guest", RequestDisplaySettings{}));
  // Keeps the layers alive after the view has dropped them, so the programme can be searched for
  // the old pointers as well as the getters asked.
  const auto guest = view.guestLayer(), camera = view.cameraLayer(), request = view.requestLayer();
  // The braced lists below need a single element type, so the player layer is held as a plain
  // layer here.
  const std::shared_ptr<const platform::Layer> video = view.videoLayer();
  for (const auto& l : {guest, camera, video, request}) EXPECT_TRUE(inProgramme(view, l));

  // Pictures are removed with a null QImage, the video and the banner with a null pointer.
  view.setGuestFrame(QImage());
  view.setCameraFrame(QImage(), CameraOverlaySettings{});
  view.setVideoLayer(nullptr);
  view.setRequestVisual(nullptr);
  view.setCDGImage(QImage());
  EXPECT_FALSE(view.guestLayer());
  EXPECT_FALSE(view.cameraLayer());
  EXPECT_FALSE(view.videoLayer());
  EXPECT_FALSE(view.requestLayer());
  EXPECT_TRUE(view.backdropImage().isNull());
  for (const auto& l : {guest, camera, video, request}) EXPECT_FALSE(inProgramme(view, l));
  // The stack has nine layers; without video, guest, camera and banner there remain backdrop,
  // subject, text, logo and blackout.
  EXPECT_EQ(view.programmeLayer()->sublayers().size(), 5u);  // the five fixed layers
}

TEST(OutputViewLayers, TheSameFollowStillIsInstalledOnce) {
  OutputView view;
  const QImage still = solidPicture(kGreen);
  view.setFollowFrame(still);
  // QImages that share their pixels have the same cache key, so equal keys mean this very picture
  // was installed, not a converted one.
  EXPECT_EQ(view.backdropImage().cacheKey(), still.cacheKey());
  EXPECT_EQ(view.backdropLayer()->backgroundColor(), QColor(Qt::black));
  // Something else puts a picture into the backdrop; the same still again is skipped,
  // a copy of it (another picture) is not.
  const QImage cdg = solidPicture(kBlue, QSize(300, 216));
  view.setCDGImage(cdg);
  view.setFollowFrame(still);
  EXPECT_EQ(view.backdropImage().cacheKey(), cdg.cacheKey());
  // copy() gives equal pixels under a new cache key. That it is installed shows that the skip goes
  // by identity and not by comparing pixels.
  const QImage copy = still.copy();
  view.setFollowFrame(copy);
  EXPECT_EQ(view.backdropImage().cacheKey(), copy.cacheKey());
  // No picture twice: installed once as well.
  view.setFollowFrame(QImage());
  EXPECT_TRUE(view.backdropImage().isNull());
  view.setCDGImage(cdg);
  // The null still was already the last one given, so this call is skipped and leaves the CDG
  // picture standing.
  view.setFollowFrame(QImage());
  EXPECT_EQ(view.backdropImage().cacheKey(), cdg.cacheKey());
}

TEST(OutputViewLayers, DeckPreviewIsSkippedWhenUnchangedAndGivesWayToAFollowStill) {
  OutputView view(QRect(0, 0, 800, 600));
  view.layoutNow();
  // No player and not visible is the starting state: no layer is made, and the view layer holds
  // just the programme.
  view.setDeckPreviewPlayer(nullptr, false);
  EXPECT_FALSE(view.deckPreviewLayer());
  EXPECT_EQ(view.viewLayer()->sublayers().size(), 1u);

  auto player = platform::makeVideoFrameSource([](double) { return solidPicture(kCyan); });
  view.setFollowFrame(solidPicture(kGreen));
  view.setDeckPreviewPlayer(player, true);
  ASSERT_TRUE(view.deckPreviewLayer());
  EXPECT_EQ(view.deckPreviewLayer()->superlayer(), view.viewLayer());
  EXPECT_EQ(view.deckPreviewLayer()->frame(), QRectF(0, 0, 800, 600));
  EXPECT_EQ(view.deckPreviewLayer()->zPosition(), 1);
  // Installing the preview also takes the follow still out of the backdrop and forgets it.
  EXPECT_TRUE(view.backdropImage().isNull());
  EXPECT_FALSE(view.followFrameInstalled());

  const QImage cdg = solidPicture(kBlue, QSize(300, 216));
  // Serves as a marker: a preview call that takes effect clears the backdrop, so the CDG picture
  // surviving the next line proves that call was skipped.
  view.setCDGImage(cdg);
  view.setDeckPreviewPlayer(player, true);  // unchanged: skipped
  EXPECT_EQ(view.backdropImage().cacheKey(), cdg.cacheKey());
  // The same player with another visibility is a change: the layer stays but is hidden, and the
  // backdrop is cleared again.
  view.setDeckPreviewPlayer(player, false);  // visibility changed
  EXPECT_TRUE(view.deckPreviewLayer()->isHidden());
  EXPECT_TRUE(view.backdropImage().isNull());

  view.resize(400, 300);
  // Qt holds back the resize event of a widget that is not shown, so the layout is run by hand.
  // The preview follows the new size even while hidden.
  view.layoutNow();
  EXPECT_EQ(view.deckPreviewLayer()->frame(), QRectF(0, 0, 400, 300));

  const QImage still = solidPicture(kGreen);
  view.setFollowFrame(still);
  EXPECT_FALSE(view.deckPreviewLayer());
  EXPECT_EQ(view.viewLayer()->sublayers().size(), 1u);
  EXPECT_EQ(view.backdropImage().cacheKey(), still.cacheKey());
}

// Logo rectangles are y up: y −1 is the bottom edge, 1 the top.
TEST(OutputViewLayers, LogoIsPlacedByItsSettingsAndDecodedOnlyForNewData) {
  OutputView view;
  const QImage picture = solidPicture(kYellow, QSize(200, 100));
  LogoOverlaySettings settings = logo(picture, -1, -1, 0.1);
  view.setDJLogo(settings);
  EXPECT_EQ(view.logoLayer()->frame(), settings.imageRect(200, 100));
  // A size of 0.1 is a tenth of the canvas width, 192; the 2:1 picture then gives a height of 96.
  EXPECT_EQ(view.logoLayer()->frame(), QRectF(0, 0, 192, 96));
  QImage frame = view.renderProgramme(0);
  EXPECT_TRUE(near(frame, 10, 10, kYellow));
  EXPECT_TRUE(near(frame, 185, 90, kYellow));
  // Ink at the top left would mean y was taken downwards; ink at 110 would mean the logo is taller
  // than its 96.
  EXPECT_FALSE(near(frame, 10, 1070, kYellow));
  EXPECT_FALSE(near(frame, 10, 110, kYellow));

  const qint64 decoded = view.logoLayer()->contents().cacheKey();
  settings.x = 1;
  settings.y = 1;
  view.setDJLogo(settings);
  EXPECT_EQ(view.logoLayer()->contents().cacheKey(), decoded) << "moved without decoding again";
  // At 1, 1 the logo stays wholly on the canvas: its left edge is 1920 − 192 = 1728 and its bottom
  // edge 1080 − 96 = 984.
  EXPECT_EQ(view.logoLayer()->frame(), QRectF(1920 - 192, 1080 - 96, 192, 96));
  frame = view.renderProgramme(0);
  EXPECT_TRUE(near(frame, 1910, 1070, kYellow));
  EXPECT_FALSE(near(frame, 10, 10, kYellow));

  settings.enabled = false;
  view.setDJLogo(settings);
  EXPECT_TRUE(view.logoLayer()->isHidden());
  EXPECT_EQ(view.logoLayer()->contents().cacheKey(), decoded) << "hidden, picture kept";
  EXPECT_FALSE(near(view.renderProgramme(0), 1910, 1070, kYellow));

  settings.enabled = true;
  settings.png = SceneRenderer::png(solidPicture(kRed, QSize(100, 100)));
  view.setDJLogo(settings);
  EXPECT_NE(view.logoLayer()->contents().cacheKey(), decoded);
  // The square picture keeps the width of 192 but is now 192 high, so its bottom edge drops to 888
  // while the top stays at the canvas edge.
  EXPECT_EQ(view.logoLayer()->frame(), QRectF(1920 - 192, 1080 - 192, 192, 192));

  // Bytes that cannot be decoded clear the layer; the previous red logo must not stay on screen.
  settings.png = QByteArray("not a picture");
  view.setDJLogo(settings);
  EXPECT_TRUE(view.logoLayer()->contents().isNull());
  EXPECT_FALSE(near(view.renderProgramme(0), 1910, 1070, kRed));
}

TEST(OutputViewLayers, CameraFrameHasItsBorderAndMirrorsOnlyThePicture) {
  OutputView view;
  // Different colours left and right make mirroring visible, which a solid picture could not.
  const QImage picture = halvesPicture(kRed, kBlue, QSize(160, 90));
  CameraOverlaySettings settings{.x = -1, .y = -1, .size = 0.25};
  const QRectF rect = settings.rect();  // (0, 0, 480, 270)
  ASSERT_EQ(rect, QRectF(0, 0, 480, 270));
  view.setCameraFrame(picture, settings);
  QImage frame = view.renderProgramme(0);
  EXPECT_TRUE(near(frame, 1, 135, kWhite)) << "border";
  // The rectangle is 270 high, so 268 lies in the upper border, just as x = 1 lies in the left
  // one.
  EXPECT_TRUE(near(frame, 240, 268, kWhite));
  EXPECT_TRUE(near(frame, 20, 135, kRed));
  EXPECT_TRUE(near(frame, 460, 135, kBlue));
  EXPECT_FALSE(near(frame, 490, 135, kWhite));

  settings.mirrored = true;
  view.setCameraFrame(picture, settings);
  frame = view.renderProgramme(0);
  EXPECT_TRUE(near(frame, 20, 135, kBlue));
  EXPECT_TRUE(near(frame, 460, 135, kRed));
  EXPECT_TRUE(near(frame, 1, 135, kWhite)) << "the frame is not mirrored";
  EXPECT_TRUE(near(frame, 478, 135, kWhite));

  settings.mirrored = false;
  settings.border = false;
  settings.x = 1;  // moved to the right edge
  view.setCameraFrame(picture, settings);
  frame = view.renderProgramme(0);
  EXPECT_EQ(view.cameraLayer()->frame(), QRectF(1440, 0, 480, 270));
  EXPECT_TRUE(near(frame, 1441, 135, kRed)) << "no border, no inset";
  EXPECT_TRUE(near(frame, 1918, 135, kBlue));
  EXPECT_FALSE(near(frame, 20, 135, kRed));

  // A square picture: letterboxed on black when fitted, cropped when filling.
  const QImage square = solidPicture(kGreen, QSize(100, 100));
  // Fitted into 480 by 270 the square is 270 wide, leaving bars of (480 − 270) / 2 = 105 on each
  // side. x = 1450 is 10 from the left edge: in the bar when fitted, in the picture when filling.
  view.setCameraFrame(square, settings);
  EXPECT_TRUE(near(view.renderProgramme(0), 1450, 135, kBlack));
  settings.fill = true;
  view.setCameraFrame(square, settings);
  EXPECT_TRUE(near(view.renderProgramme(0), 1450, 135, kGreen));
}

TEST(OutputViewLayers, TheBannerAlreadyShownIsKeptWithItsRunningMarquee) {
  OutputView view;
  const auto banner =
      RequestVisual::make("Request", "A long request that runs across the banner as a marquee", "Guest",
                          RequestDisplaySettings{.motion = "Marquee"});
  view.setRequestVisual(banner);
  const auto installed = view.requestLayer();
  ASSERT_TRUE(installed);
  view.setRequestVisual(banner);
  // The same layer object means the marquee goes on from where it is; a new layer would start it
  // again.
  EXPECT_EQ(view.requestLayer(), installed);

  const auto other = RequestVisual::make("Request", "Another", "Guest", RequestDisplaySettings{});
  view.setRequestVisual(other);
  EXPECT_NE(view.requestLayer(), installed);
  EXPECT_FALSE(installed->superlayer());
  view.setRequestVisual(nullptr);
  EXPECT_FALSE(view.requestLayer());
  // Removing a banner when none is shown must do nothing.
  view.setRequestVisual(nullptr);
  EXPECT_FALSE(view.requestLayer());
}

TEST(OutputViewLayers, BlackoutAndTheTextSwitchChangeAtOnce) {
  OutputView view;
  view.commit(Scene{});
  view.setGuestFrame(solidPicture(kGreen));
  view.setBlackout(true);
  // Read straight after the call with no event loop in between, so a fade would fail here.
  EXPECT_FALSE(view.blackLayer()->isHidden());
  EXPECT_TRUE(near(view.renderProgramme(0), 960, 540, kBlack));
  // An overlay-only commit behind the black layer keeps the picture black.
  Scene taken;
  taken.headline = "BEHIND THE BLACK";
  view.commit(taken, true);
  EXPECT_TRUE(near(view.renderProgramme(0), 960, 540, kBlack));
  view.setBlackout(false);
  EXPECT_TRUE(view.blackLayer()->isHidden());
  // Green shows that the guest frame outlived both the blackout and the overlay-only commit. The
  // corner is sampled to stay clear of the headline.
  EXPECT_TRUE(near(view.renderProgramme(0), 40, 40, kGreen));

  view.setTextVisible(false);
  EXPECT_TRUE(view.typographyLayer()->isHidden());
  view.setTextVisible(true);
  EXPECT_FALSE(view.typographyLayer()->isHidden());
}
