#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <memory>
#include <random>
#include <vector>

#include "platform/video/FrameConverter.h"

namespace glowmark::platform {
namespace {

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

std::unique_ptr<AVFrame, FrameFree> noiseFrame(int width, int height, quint32 seed) {
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  frame->colorspace = AVCOL_SPC_BT709;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  std::mt19937 random(seed);
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? height : (height + 1) / 2;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < frame->linesize[plane]; ++x)
        frame->data[plane][size_t(y) * frame->linesize[plane] + x] = uint8_t(random());
  }
  return frame;
}

// Converted band by band for an observer, a picture has the pixels of one pass, and the
// observer is told of every row once, in order, while the picture is still being converted.
TEST(FrameConverterRows, BandsCoverThePictureInOrderWithThePixelsOfOnePass) {
  const struct {
    QSize frame, target;
    int rotation;
  } cases[] = {
      {{1920, 1080}, {1920, 1080}, 0},
      {{1920, 1080}, {1280, 720}, 0},  // shrunk first
      {{642, 359}, {642, 359}, 0},     // odd height: the last band has an odd row
      {{320, 180}, {180, 320}, 90},    // turned: told once, whole
  };
  quint32 seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame.width() << "x" << c.frame.height() << " turned "
                                    << c.rotation);
    const auto frame = noiseFrame(c.frame.width(), c.frame.height(), seed++);
    ASSERT_TRUE(frame);
    FrameConverter plain(FrameScaling::fast), observed(FrameScaling::fast);
    struct Band {
      qint64 key;
      int first, rows;
    };
    std::vector<Band> bands;
    observed.observeRows([&](const QImage& picture, int first, int rows) {
      bands.push_back({picture.cacheKey(), first, rows});
    });
    const QImage whole = plain.convert(frame.get(), c.target, c.rotation);
    const QImage banded = observed.convert(frame.get(), c.target, c.rotation);
    EXPECT_EQ(banded, whole);
    ASSERT_FALSE(bands.empty());
    int next = 0;
    for (const Band& band : bands) {
      EXPECT_EQ(band.key, banded.cacheKey());
      EXPECT_EQ(band.first, next);
      next += band.rows;
    }
    EXPECT_EQ(next, banded.height());
    if (c.rotation == 0) {
      EXPECT_GT(bands.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace glowmark::platform
