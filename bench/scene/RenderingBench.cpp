// Speed of the scene pictures: a full scene render, one frame of the text motions,
// and the request banner at a time.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "scene/CelebrationTypography.h"
#include "scene/RequestVisual.h"
#include "scene/SceneFonts.h"
#include "scene/SceneRenderer.h"
#include "support/GuiBenchmarkMain.h"
#include "support/Pictures.h"

using namespace glowmark;

namespace {

// A photo and a backdrop picture of realistic size, written once.
struct Pictures {
  QTemporaryDir dir;
  QString photo;
  QString backdrop;

  Pictures() {
    const QImage photoImage = bench::gradient(2400, 3000, QColor(200, 80, 40), QColor(30, 60, 160));
    const QImage backdropImage = bench::gradient(3840, 2160, QColor(200, 80, 40), QColor(30, 60, 160));
    photo = dir.filePath(QStringLiteral("photo.jpg"));
    backdrop = dir.filePath(QStringLiteral("backdrop.jpg"));
    photoImage.save(photo, "JPG", 90);
    backdropImage.save(backdrop, "JPG", 90);
  }
};

Pictures& pictures() {
  static Pictures p;
  return p;
}

Scene fullScene(const QString& motion) {
  Scene scene;
  scene.name = QStringLiteral("Amelia & Jonathan");
  scene.headline = QStringLiteral("Happy anniversary");
  scene.subtitle = QStringLiteral("Twenty-five years together");
  scene.imagePath = pictures().photo;
  scene.backgroundImagePath = pictures().backdrop;
  scene.style = CelebrationStyle{.motion = motion};
  return scene;
}

// render of an opaque scene with backdrop picture, photo, vignette and text, at successive frame times.
void BM_RenderFullScene(benchmark::State& state) {
  const Scene scene = fullScene(QStringLiteral("Float"));
  double t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SceneRenderer::render(scene, false, true, true, t));
    t += 1.0 / 60;
  }
}
BENCHMARK(BM_RenderFullScene)->Unit(benchmark::kMillisecond);

// The same, with the still layers drawn anew every time (the subject moves a
// little each call, as while the operator drags it); decoded pictures are reused.
void BM_RenderFullSceneChanging(benchmark::State& state) {
  Scene scene = fullScene(QStringLiteral("Still"));
  int i = 0;
  for (auto _ : state) {
    scene.subjectX = (i++ % 100) * 0.001;
    benchmark::DoNotOptimize(SceneRenderer::render(scene, false, true, true, 0));
  }
}
BENCHMARK(BM_RenderFullSceneChanging)->Unit(benchmark::kMillisecond);

// A scene whose message changes every call, as while the operator types: the
// text is laid out, fitted and rasterised anew; the layers below it are kept.
void BM_RenderNewText(benchmark::State& state) {
  Scene scene = fullScene(QStringLiteral("Still"));
  int i = 0;
  for (auto _ : state) {
    scene.name = QStringLiteral("Guest number %1").arg(i++);
    benchmark::DoNotOptimize(SceneRenderer::render(scene, false, true, true, 0));
  }
}
BENCHMARK(BM_RenderNewText)->Unit(benchmark::kMillisecond);

// Frame after frame of draw(_:time:) into a cleared 1920×1080 bitmap.
void drawFrames(benchmark::State& state, const Scene& scene) {
  QImage frame = scenefonts::newBitmap(1920, 1080);
  double t = 0;
  for (auto _ : state) {
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    CelebrationTypography::draw(p, scene, t);
    p.end();
    benchmark::ClobberMemory();
    t += 1.0 / 60;
  }
}

// One frame of each motion.
void BM_DrawMotionFrame(benchmark::State& state, const char* motion) {
  drawFrames(state, fullScene(QString::fromLatin1(motion)));
}
BENCHMARK_CAPTURE(BM_DrawMotionFrame, Float, "Float")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawMotionFrame, ScrollUp, "Scroll up")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawMotionFrame, Pulse, "Pulse")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawMotionFrame, Rise, "Rise")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawMotionFrame, Marquee, "Marquee")->Unit(benchmark::kMillisecond);

// A colour emoji in the message at the largest text size: what a change of the
// message costs when the emoji glyph is scaled and drawn (arg 1) or not (arg 0),
// every call a new message so nothing comes from the text picture caches.
void BM_LargestTextNewMessage(benchmark::State& state) {
  Scene scene = fullScene(QStringLiteral("Still"));
  scene.textScale = 1.6;
  const QString emoji = state.range(0) ? QStringLiteral(" \U0001F389") : QString();
  int i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(SceneRenderer::overlay(
        [&] {
          Scene s = scene;
          s.name = QStringLiteral("Maya %1").arg(i++) + emoji;
          return s;
        }(),
        true, false, 0));
  state.SetLabel(state.range(0) ? "with emoji" : "letters only");
}
BENCHMARK(BM_LargestTextNewMessage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A message at the largest size drawn frame after frame while it floats, with
// (arg 1) or without (arg 0) its emoji: the per-frame cost once the text picture is made.
void BM_LargestTextFrame(benchmark::State& state) {
  Scene scene = fullScene(QStringLiteral("Float"));
  scene.textScale = 1.6;
  scene.name =
      QStringLiteral("Happy Birthday Maya") + (state.range(0) ? QStringLiteral(" \U0001F389") : QString());
  state.SetLabel(state.range(0) ? "with emoji" : "letters only");
  drawFrames(state, scene);
}
BENCHMARK(BM_LargestTextFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The banner at successive frame times, as the recorder asks for it.
void BM_RequestImageAt(benchmark::State& state) {
  const RequestVisual visual(QStringLiteral("SHOUT-OUT"),
                             QStringLiteral("Happy birthday Maria! From all the girls on the dance floor"),
                             QStringLiteral("Lena"),
                             RequestDisplaySettings{.motion = QStringLiteral("Marquee")});
  double t = visual.started();
  for (auto _ : state) {
    benchmark::DoNotOptimize(visual.image(t));
    t += 1.0 / 60;
  }
}
BENCHMARK(BM_RequestImageAt)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return glowmark::bench::runGuiBenchmarks(argc, argv);
}
