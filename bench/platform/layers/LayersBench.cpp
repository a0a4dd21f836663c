#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>

#include "platform/layers/Layer.h"

using namespace glowmark::platform;

namespace {

// A full-canvas picture: opaque for the backdrop, otherwise mostly clear with a
// band of half-transparent colour, as text and cut-out pictures are.
QImage picture(int index, bool opaque) {
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  image.fill(opaque ? QColor(20, 30, 60) : Qt::transparent);
  QPainter p(&image);
  p.fillRect(QRect(100 + 40 * index, 200 + 60 * index, 1400, 300), QColor(200, 80 + 20 * index, 40, 160));
  return image;
}

std::shared_ptr<Layer> fullFrameLayer(const QImage& contents, double z) {
  auto layer = Layer::create();
  layer->setFrame(QRectF(0, 0, 1920, 1080));
  layer->setContents(contents);
  layer->setZPosition(z);
  return layer;
}

std::shared_ptr<Layer> sixLayerTree(bool opaqueBackdrop) {
  auto root = Layer::create();
  root->setFrame(QRectF(0, 0, 1920, 1080));
  for (int i = 0; i < 6; ++i) root->addSublayer(fullFrameLayer(picture(i, opaqueBackdrop && i == 0), i));
  return root;
}

// The text motion "Float": up and down by 12 points, eased, forever.
BasicAnimation floatMotion() {
  return BasicAnimation{.keyPath = LayerKeyPath::TranslationY,
                        .fromValue = -12,
                        .toValue = 12,
                        .beginTime = 0,
                        .duration = 1.8,
                        .repeatCount = kRepeatForever,
                        .autoreverses = true,
                        .timingFunction = MediaTimingFunction::easeInEaseOut()};
}

void drawFrames(benchmark::State& state, const Layer& root) {
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  double time = 1000;
  for (auto _ : state) {
    target.fill(Qt::transparent);
    QPainter painter(&target);
    renderLayerTree(root, painter, time);
    painter.end();
    time += 1.0 / 60;
    benchmark::DoNotOptimize(target.constBits());
  }
}

// What every frame costs before a layer is drawn: clearing the target.
void BM_EmptyTree(benchmark::State& state) {
  drawFrames(state, *Layer::create());
}
BENCHMARK(BM_EmptyTree)->Unit(benchmark::kMillisecond);

// Six full-frame layers with transparent contents: every layer is blended.
void BM_SixTransparentLayers(benchmark::State& state) {
  drawFrames(state, *sixLayerTree(false));
}
BENCHMARK(BM_SixTransparentLayers)->Unit(benchmark::kMillisecond);

// The worst case: every pixel of all six pictures is half transparent, so no
// pixel can be skipped or copied.
void BM_SixHalfTransparentWashes(benchmark::State& state) {
  auto root = Layer::create();
  root->setFrame(QRectF(0, 0, 1920, 1080));
  for (int i = 0; i < 6; ++i) {
    QImage wash(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    wash.fill(QColor(40 * i, 100, 200 - 30 * i, 128));
    root->addSublayer(fullFrameLayer(wash, i));
  }
  drawFrames(state, *root);
}
BENCHMARK(BM_SixHalfTransparentWashes)->Unit(benchmark::kMillisecond);

// The programme's usual stack: an opaque backdrop under five transparent pictures.
void BM_OpaqueBackdropAndFiveLayers(benchmark::State& state) {
  drawFrames(state, *sixLayerTree(true));
}
BENCHMARK(BM_OpaqueBackdropAndFiveLayers)->Unit(benchmark::kMillisecond);

// The same stack with a moving text picture (floating up and down) and a marquee
// replicator of strips running across the canvas.
void BM_SixLayersWithMovingText(benchmark::State& state) {
  auto root = sixLayerTree(true);
  auto text = root->sublayers()[3];
  text->addAnimation(floatMotion(), "float");
  QImage strip(2600, 230, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter(&strip).fillRect(QRect(20, 25, 2560, 180), QColor(255, 255, 255, 220));
  const double step = strip.width() + 180;
  auto replicator = ReplicatorLayer::create();
  replicator->setFrame(QRectF(0, 0, 1920, 1080));
  replicator->setMasksToBounds(true);
  replicator->setInstanceCount(int(std::ceil(1920 / step)) + 2);
  replicator->setInstanceTransform(LayerTransform::translation(step, 0));
  auto stripLayer = Layer::create();
  stripLayer->setFrame(QRectF(0, 540 - 115, strip.width(), 230));
  stripLayer->setContents(strip);
  stripLayer->addAnimation(BasicAnimation{.keyPath = LayerKeyPath::TranslationX,
                                          .fromValue = 0,
                                          .toValue = -step,
                                          .beginTime = 0,
                                          .duration = step / 120,
                                          .repeatCount = kRepeatForever},
                           "marquee");
  replicator->addSublayer(stripLayer);
  root->sublayers()[4]->addSublayer(replicator);
  drawFrames(state, *root);
}
BENCHMARK(BM_SixLayersWithMovingText)->Unit(benchmark::kMillisecond);

// A text picture whose scale changes every frame (the pulse motion), so it is
// scaled while drawing rather than copied from a cached size.
void BM_PulsingTextPicture(benchmark::State& state) {
  auto root = sixLayerTree(true);
  auto text = root->sublayers()[3];
  text->addAnimation(BasicAnimation{.keyPath = LayerKeyPath::Scale,
                                    .fromValue = 1,
                                    .toValue = 1.06,
                                    .beginTime = 0,
                                    .duration = 0.9,
                                    .repeatCount = kRepeatForever,
                                    .autoreverses = true},
                     "pulse");
  drawFrames(state, *root);
}
BENCHMARK(BM_PulsingTextPicture)->Unit(benchmark::kMillisecond);

// The preview size: the whole canvas drawn at a quarter into 480×270.
void BM_SixLayersQuarterPreview(benchmark::State& state) {
  auto root = sixLayerTree(true);
  QImage target(480, 270, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.scale(0.25, 0.25);
    renderLayerTree(*root, painter, 0);
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_SixLayersQuarterPreview)->Unit(benchmark::kMillisecond);

// One second of audience output at 60 Hz with floating text over an opaque backdrop, as a
// full-screen window draws it: every frame the tree is drawn, compared with the frame before,
// and only the damaged pixels are painted (`whole`: every frame painted in full, as before).
// Counters: the painted pixels per second of output, in full canvases.
void BM_FloatTextSecondOfOutput(benchmark::State& state) {
  const bool whole = state.range(0) != 0;
  auto root = sixLayerTree(true);
  root->setBackgroundColor(Qt::black);
  root->sublayers()[3]->addAnimation(floatMotion(), "float");
  QImage target(1920, 1080, QImage::Format_RGB32);
  const QRegion all(target.rect());
  double time = 100;
  LayerFrame shown;
  double pixels = 0;
  for (auto _ : state) {
    for (int frame = 0; frame < 60; ++frame, time += 1.0 / 60) {
      LayerFrame next = captureLayerTree(*root, time, target.size());
      const QRegion damage = whole ? all : LayerFrame::damage(shown, next);
      shown = std::move(next);
      if (damage.isEmpty()) continue;
      for (const QRect& r : damage) pixels += double(r.width()) * r.height();
      QPainter painter(&target);
      shown.paint(painter, damage);
    }
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["canvases_painted_per_second"] =
      benchmark::Counter(pixels / (1920.0 * 1080), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FloatTextSecondOfOutput)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
