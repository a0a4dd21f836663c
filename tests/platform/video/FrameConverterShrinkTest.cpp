/*
 * Holds the two-thirds plane shrink to libyuv's results at three levels: the size check that says
 * when it applies, one plane on its own, and a whole frame turned into an RGB picture. Each level
 * feeds the same input to the project's code and to the expected answer and demands equality, with
 * no tolerance. The noise comes from generators with fixed seeds, so a failing picture comes back
 * the same on the next run.
 */
#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/video/FrameConverter.h"
#include "platform/video/FrameConverterShrink.h"

extern "C" {
#include <libavutil/frame.h>
}

using glowmark::platform::FrameConverter;
using glowmark::platform::FrameScaling;
using glowmark::platform::shrinkPlaneByTwoThirds;
using glowmark::platform::shrinksByTwoThirds;

namespace {

// Both sides must be exactly two thirds: 1920x1080 gives 1280x720, while one row more in the
// target or one column more in the source is refused. 3840x2160 to 1280x720 is one third, and an
// empty picture is refused although 0 is two thirds of 0.
TEST(FrameConverterShrinkTest, TellsExactTwoThirdsApart) {
  struct Case {
    int sw, sh, dw, dh;
    bool expected;
  };
  for (const Case& c :
       {Case{1920, 1080, 1280, 720, true}, Case{960, 540, 640, 360, true}, Case{3, 3, 2, 2, true},
        Case{1920, 1080, 1280, 721, false}, Case{1921, 1080, 1280, 720, false},
        Case{1280, 720, 1280, 720, false}, Case{3840, 2160, 1280, 720, false}, Case{0, 0, 0, 0, false}})
    EXPECT_EQ(shrinksByTwoThirds(c.sw, c.sh, c.dw, c.dh), c.expected)
        << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
}

// The shrink must give the general bilinear scaler's picture: compared pixel by pixel over noise
// (the hardest content for a filter) and over smooth ramps, at widths that leave the vector loop
// a tail and with the last row ending where its allocation ends, so a read past it shows under
// the address sanitizer.
TEST(FrameConverterShrinkTest, MatchesTheBilinearScaler) {
  struct Case {
    int width, height, stride;
  };
  std::mt19937 random(11);
  for (const Case& c : {Case{1920, 1080, 1920}, Case{960, 540, 1024}, Case{51, 9, 51}, Case{27, 3, 32},
                        Case{3, 3, 3}, Case{30, 6, 30}}) {
    for (const bool noise : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (noise ? " noise" : " ramp"));
      // The last row carries no padding: 27x3 with stride 32 takes 32 * 2 + 27 = 91 bytes, not 96.
      const size_t bytes = size_t(c.stride) * (c.height - 1) + c.width;
      auto source = std::make_unique<uint8_t[]>(bytes);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          source[size_t(y) * c.stride + x] = noise ? uint8_t(random()) : uint8_t((x * 7 + y * 3) & 0xff);
      // Every width and height in the table is a multiple of 3, so these divisions are exact: 51x9
      // becomes 34x6.
      const int dw = c.width * 2 / 3, dh = c.height * 2 / 3;
      std::vector<uint8_t> ours(size_t(dw) * dh, 0), rows(size_t(c.width));
      shrinkPlaneByTwoThirds(source.get(), c.stride, c.width, c.height, ours.data(), dw, rows.data());
      // The area filter asked for at this ratio is the bilinear one: both are the picture as before.
      for (const libyuv::FilterMode filter : {libyuv::kFilterBilinear, libyuv::kFilterBox}) {
        // Filled with 1 where ours starts at 0, so a pixel that neither side writes still counts
        // as a difference.
        std::vector<uint8_t> theirs(size_t(dw) * dh, 1);
        libyuv::ScalePlane(source.get(), c.stride, c.width, c.height, theirs.data(), dw, dw, dh, filter);
        int worst = 0, differing = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
          const int difference = std::abs(int(ours[i]) - int(theirs[i]));
          worst = std::max(worst, difference);
          differing += difference != 0;
        }
        EXPECT_EQ(worst, 0) << differing << " of " << ours.size() << " pixels differ, filter " << int(filter);
      }
    }
  }
}

// The whole conversion of a frame shrunk by two thirds is the general scaler's planes turned
// into colour, pixel for pixel.
TEST(FrameConverterShrinkTest, AConvertedFrameIsTheScaledPlanesInColour) {
  std::mt19937 random(5);
  // Each size is even and its halves divide by 3, so the chroma planes shrink exactly too: 6x6 has
  // 3x3 chroma, which becomes 2x2.
  for (const QSize size : {QSize(1920, 1080), QSize(96, 54), QSize(6, 6)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width();
    frame->height = size.height();
    // Has to agree with kYuvH709Constants below, or the two pictures would be made with different
    // colour matrices.
    frame->colorspace = AVCOL_SPC_BT709;
    ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int plane = 0; plane < 3; ++plane)
      for (int y = 0; y < (plane ? size.height() / 2 : size.height()); ++y)
        for (int x = 0; x < (plane ? size.width() / 2 : size.width()); ++x)
          frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(random());
    const QSize target = size * 2 / 3;
    const QImage ours = FrameConverter(FrameScaling::fast).convert(frame.get(), target, 0);
    ASSERT_EQ(ours.size(), target);

    const int w = target.width(), h = target.height(), cw = w / 2, ch = h / 2;
    // Three planes packed without padding, so the strides are w and cw: a 4x4 target needs 16 + 2
    // * 4 = 24 bytes.
    std::vector<uint8_t> planes(size_t(w) * h + 2 * size_t(cw) * ch);
    uint8_t *sy = planes.data(), *su = sy + size_t(w) * h, *sv = su + size_t(cw) * ch;
    ASSERT_EQ(libyuv::I420Scale(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                                frame->data[2], frame->linesize[2], size.width(), size.height(), sy, w, su,
                                cw, sv, cw, w, h, libyuv::kFilterBilinear),
              0);
    QImage theirs(target, QImage::Format_RGB32);
    ASSERT_EQ(libyuv::I420ToARGBMatrix(sy, w, su, cw, sv, cw, theirs.bits(), int(theirs.bytesPerLine()),
                                       &libyuv::kYuvH709Constants, w, h),
              0);
    int differing = 0;
    // Compared row by row because the two images may differ in stride. The fourth byte of each
    // pixel is compared as well, so it must be opaque in both.
    for (int y = 0; y < h; ++y)
      differing += std::memcmp(ours.constScanLine(y), theirs.constScanLine(y), size_t(w) * 4) != 0;
    EXPECT_EQ(differing, 0) << "rows differ";
  }
}

}  // namespace
