// composeMix at the follow engine's programme size, one benchmark per effect,
// at a mid-fade position with both channel levels up. The engine has 33 ms per
// frame for everything; the mix should stay near 2 ms or less on one core.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QRect>
#include <cstdint>

#include "scene/DeckTransitionEffect.h"
#include "scene/DeckTransitionRenderer.h"

using namespace glowmark;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// An opaque picture with detail everywhere, so no path can skip work.
QImage deckPicture(std::uint32_t seed) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  std::uint32_t state = seed;
  for (int y = 0; y < kHeight; ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    for (int x = 0; x < kWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      line[x] = 0xff000000u | (state >> 8);
    }
  }
  return image;
}

const QImage& leftPicture() {
  static const QImage image = deckPicture(1);
  return image;
}

const QImage& rightPicture() {
  static const QImage image = deckPicture(2);
  return image;
}

// As the follow engine runs it: the previous frame is handed back for reuse.
void BM_ComposeMix(benchmark::State& state) {
  const auto effect = allDeckTransitionEffects[static_cast<size_t>(state.range(0))];
  state.SetLabel(rawValue(effect).toStdString());
  const QRect bounds(0, 0, kWidth, kHeight);
  QImage frame;
  for (auto _ : state) {
    frame = DeckTransitionRenderer::composeMix(leftPicture(), rightPicture(), 0.5, 1.0, 1.0, effect, bounds,
                                               std::move(frame));
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_ComposeMix)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// Without reuse: a fresh 3.5 MB image every frame.
void BM_ComposeMixFresh(benchmark::State& state) {
  const auto effect = allDeckTransitionEffects[static_cast<size_t>(state.range(0))];
  state.SetLabel(rawValue(effect).toStdString());
  const QRect bounds(0, 0, kWidth, kHeight);
  for (auto _ : state) {
    const QImage frame =
        DeckTransitionRenderer::composeMix(leftPicture(), rightPicture(), 0.5, 1.0, 1.0, effect, bounds);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_ComposeMixFresh)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// Channel levels below 1 take the dimming paths.
void BM_ComposeMixDimmed(benchmark::State& state) {
  const auto effect = allDeckTransitionEffects[static_cast<size_t>(state.range(0))];
  state.SetLabel(rawValue(effect).toStdString());
  const QRect bounds(0, 0, kWidth, kHeight);
  QImage frame;
  for (auto _ : state) {
    frame = DeckTransitionRenderer::composeMix(leftPicture(), rightPicture(), 0.5, 0.8, 0.6, effect, bounds,
                                               std::move(frame));
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_ComposeMixDimmed)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
