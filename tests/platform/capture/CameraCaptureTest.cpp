/*
 * Checks the conversion of camera frames into pictures and the system back end's answers about
 * cameras. The first part fills tiny frames plane by plane and passes them through
 * imageFromVideoFrame. The second works with whatever cameras the machine has; access answers come
 * through a callback, so the tests keep them in an atomic and wait for it.
 */
#include <gtest/gtest.h>

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <atomic>
#include <cstring>

#include "platform/capture/CameraBackEnd.h"
#include "platform/capture/VideoFrameImage.h"
#include "support/TestSupport.h"
#include "support/Waiting.h"

namespace glowmark::platform {
namespace {

// A 4×2 frame of one colour in a layout cameras deliver, written plane by plane.
QVideoFrame frameOf(QVideoFrameFormat::PixelFormat format, const std::function<void(QVideoFrame&)>& fill) {
  // Both sides are even because the 4:2:0 layouts share one chroma sample among two by two pixels.
  QVideoFrame frame(QVideoFrameFormat(QSize(4, 2), format));
  EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
  // The planes can be written only while the frame is mapped, so filling has to happen between map
  // and unmap.
  fill(frame);
  frame.unmap();
  return frame;
}

void fillPlane(QVideoFrame& frame, int plane, std::initializer_list<uchar> pattern) {
  uchar* bits = frame.bits(plane);
  const int bytes = frame.mappedBytes(plane);
  const std::vector<uchar> repeated(pattern);
  // Fills padding at the row ends too. A row starts with the pattern's first byte only if its
  // stride is a multiple of the pattern's length; the pattern must not be empty.
  for (int i = 0; i < bytes; ++i) bits[i] = repeated[size_t(i) % repeated.size()];
}

TEST(VideoFrameImage, CameraLayoutsBecomeBGRAPictures) {
  // Video-range YUV of pure red: Y 81, U 90, V 240; and the same red packed.
  const struct Case {
    const char* name;
    QVideoFrameFormat::PixelFormat format;
    std::function<void(QVideoFrame&)> fill;
  } cases[] = {
      {"BGRA", QVideoFrameFormat::Format_BGRA8888,
       [](QVideoFrame& f) {
         fillPlane(f, 0, {0, 0, 255, 255});
       }},
      {"RGBX", QVideoFrameFormat::Format_RGBX8888,
       [](QVideoFrame& f) {
         // The unused fourth byte is 0, so a conversion that took it for alpha would not give an
         // opaque red.
         fillPlane(f, 0, {255, 0, 0, 0});
       }},
      {"YUYV", QVideoFrameFormat::Format_YUYV,
       [](QVideoFrame& f) {
         // Four bytes hold two pixels: Y, U, Y, V. UYVY below has the same values with chroma
         // first.
         fillPlane(f, 0, {81, 90, 81, 240});
       }},
      {"UYVY", QVideoFrameFormat::Format_UYVY,
       [](QVideoFrame& f) {
         fillPlane(f, 0, {90, 81, 240, 81});
       }},
      {"NV12", QVideoFrameFormat::Format_NV12,
       [](QVideoFrame& f) {
         fillPlane(f, 0, {81});
         // One plane with U and V taking turns, where the planar layouts have a plane for each.
         fillPlane(f, 1, {90, 240});
       }},
      {"planar 4:2:0", QVideoFrameFormat::Format_YUV420P,
       [](QVideoFrame& f) {
         fillPlane(f, 0, {81});
         fillPlane(f, 1, {90});
         fillPlane(f, 2, {240});
       }},
      {"YV12", QVideoFrameFormat::Format_YV12,
       [](QVideoFrame& f) {
         fillPlane(f, 0, {81});
         // YV12 stores V before U, the reverse of the layout above; mixing them up would not give
         // red.
         fillPlane(f, 1, {240});
         fillPlane(f, 2, {90});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage picture = imageFromVideoFrame(frameOf(c.format, c.fill));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.format(), QImage::Format_RGB32);
    EXPECT_EQ(picture.size(), QSize(4, 2));
    // The tolerance leaves room for rounding in the YUV conversion. The pixel is in the second
    // row, so a wrong row stride can show as well.
    EXPECT_TRUE(test::nearColor(picture.pixelColor(1, 1), Qt::red, 12))
        << picture.pixelColor(1, 1).name().toStdString();
  }
  EXPECT_TRUE(imageFromVideoFrame(QVideoFrame()).isNull());
  // A layout no camera of ours delivers is refused, not guessed.
  EXPECT_TRUE(imageFromVideoFrame(frameOf(QVideoFrameFormat::Format_P010, [](QVideoFrame&) {})).isNull());
}

TEST(SystemCameraBackEnd, ACameraTheListDidNotNameIsNeverOpened) {
  const std::shared_ptr<CameraBackEnd> cameras = makeSystemCameraBackEnd();
  cameras->devices();
  // Such an id is simply granted (nothing is opened to ask), and its session is refused.
  std::atomic<int> answer{-1};
  cameras->requestAccess(QStringLiteral("/dev/null"), [&](bool granted) { answer = granted ? 1 : 0; });
  ASSERT_TRUE(test::waitUntil([&] { return answer >= 0; }));
  EXPECT_EQ(answer, 1);
  try {
    cameras->configure({QStringLiteral("not-a-camera"), QStringLiteral("None")}, {});
    ADD_FAILURE() << "configured a camera that is not there";
  } catch (const CameraConfigurationError& error) {
    // The step tells that configuring failed at the device itself and not at a later stage.
    EXPECT_EQ(error.step(), CameraConfigurationError::Step::deviceInput);
  }
}

TEST(SystemCameraBackEnd, AListedCameraAnswersWhetherItMayBeOpened) {
  const std::shared_ptr<CameraBackEnd> cameras = makeSystemCameraBackEnd();
  const QList<CameraDevice> listed = cameras->devices();
  if (listed.isEmpty()) GTEST_SKIP() << "this machine has no camera";
  // -1 means no answer yet, so a refusal, stored as 0, also ends the wait.
  std::atomic<int> answer{-1};
  cameras->requestAccess(listed.first().uniqueID, [&](bool granted) { answer = granted ? 1 : 0; });
  // Either answer passes, since permission depends on the machine; only silence fails.
  EXPECT_TRUE(test::waitUntil([&] { return answer >= 0; }));
}

}  // namespace
}  // namespace glowmark::platform
