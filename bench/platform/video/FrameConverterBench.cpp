// The per-frame cost of turning a decoded 1080p 4:2:0 frame into the follow programme's 720p
// picture: the shrink of the planes alone (the general scaler against the two-thirds one) and
// the whole fast conversion. Figures, never goals asserted.

#include <benchmark/benchmark.h>
#include <libyuv/scale.h>

#include <random>
#include <vector>

#include "platform/video/FrameConverter.h"
#include "platform/video/FrameConverterShrink.h"

extern "C" {
#include <libavutil/frame.h>
}

using namespace glowmark::platform;

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kTargetWidth = 1280, kTargetHeight = 720;

// A 1080p frame of noise, as the decoder hands it over (its own padded strides).
AVFrame* noiseFrame() {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kWidth;
  frame->height = kHeight;
  frame->colorspace = AVCOL_SPC_BT709;
  if (av_frame_get_buffer(frame, 64) < 0) return nullptr;
  std::mt19937 random(3);
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? kHeight : kHeight / 2;
    for (int i = 0; i < frame->linesize[plane] * rows; ++i) frame->data[plane][i] = uint8_t(random());
  }
  return frame;
}

void BM_ShrinkGeneralScaler(benchmark::State& state) {
  AVFrame* frame = noiseFrame();
  std::vector<uint8_t> planes(size_t(kTargetWidth) * kTargetHeight * 3 / 2);
  uint8_t* y = planes.data();
  uint8_t* u = y + kTargetWidth * kTargetHeight;
  uint8_t* v = u + kTargetWidth * kTargetHeight / 4;
  for (auto _ : state) {
    libyuv::I420Scale(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                      frame->linesize[2], kWidth, kHeight, y, kTargetWidth, u, kTargetWidth / 2, v,
                      kTargetWidth / 2, kTargetWidth, kTargetHeight, libyuv::kFilterBox);
    benchmark::DoNotOptimize(planes.data());
  }
  av_frame_free(&frame);
}
BENCHMARK(BM_ShrinkGeneralScaler)->Unit(benchmark::kMicrosecond);

void BM_ShrinkTwoThirds(benchmark::State& state) {
  AVFrame* frame = noiseFrame();
  std::vector<uint8_t> planes(size_t(kTargetWidth) * kTargetHeight * 3 / 2), rows(kWidth);
  uint8_t* y = planes.data();
  uint8_t* u = y + kTargetWidth * kTargetHeight;
  uint8_t* v = u + kTargetWidth * kTargetHeight / 4;
  for (auto _ : state) {
    shrinkPlaneByTwoThirds(frame->data[0], frame->linesize[0], kWidth, kHeight, y, kTargetWidth, rows.data());
    shrinkPlaneByTwoThirds(frame->data[1], frame->linesize[1], kWidth / 2, kHeight / 2, u, kTargetWidth / 2,
                           rows.data());
    shrinkPlaneByTwoThirds(frame->data[2], frame->linesize[2], kWidth / 2, kHeight / 2, v, kTargetWidth / 2,
                           rows.data());
    benchmark::DoNotOptimize(planes.data());
  }
  av_frame_free(&frame);
}
BENCHMARK(BM_ShrinkTwoThirds)->Unit(benchmark::kMicrosecond);

// The whole conversion a deck's player makes per frame, pictures let go as a deck's queue does:
// of one frame over and over (in the cache), and (argument 1) of frames each new to the cache,
// as a decoder's frames are, from a ring larger than the processor's last-level cache.
void BM_ConvertFrameForProgramme(benchmark::State& state) {
  const int ring = state.range(0) ? 32 : 1;
  std::vector<AVFrame*> frames;
  for (int i = 0; i < ring; ++i) frames.push_back(noiseFrame());
  FrameConverter converter(FrameScaling::fast);
  size_t next = 0;
  for (auto _ : state) {
    QImage picture = converter.convert(frames[next++ % frames.size()], QSize(kTargetWidth, kTargetHeight), 0);
    benchmark::DoNotOptimize(picture.constBits());
  }
  for (AVFrame* frame : frames) av_frame_free(&frame);
}
BENCHMARK(BM_ConvertFrameForProgramme)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
