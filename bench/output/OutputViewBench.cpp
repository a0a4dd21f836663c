// Speed of one programme canvas frame at 1920×1080 while the text moves: what the
// audience window draws at every display refresh, and what the recorder draws per frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "output/OutputView.h"
#include "scene/SceneRenderer.h"
#include "support/Pictures.h"

using namespace glowmark;

namespace {

const char* const kMotions[] = {"Still", "Float", "Pulse", "Flash", "Rise", "Scroll up", "Marquee"};

// A photo of realistic size, written once, so that the subject layer is a real picture.
const QString& photo() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QImage image = bench::gradient(2400, 3000, QColor(200, 80, 40), QColor(30, 60, 160));
    const QString file = dir.filePath(QStringLiteral("photo.jpg"));
    image.save(file, "JPG", 90);
    return file;
  }();
  return path;
}

// The message at the largest text size: with a colour emoji, or the same letters alone.
enum class LargestText { no, withEmoji, lettersOnly };

Scene sceneWith(const QString& motion, LargestText largest = LargestText::no) {
  Scene scene;
  scene.headline = QStringLiteral("Happy anniversary");
  scene.name = QStringLiteral("Amelia & Jonathan");
  if (largest != LargestText::no) {
    scene.name = QStringLiteral("Happy Birthday Maya") +
                 (largest == LargestText::withEmoji ? QStringLiteral(" \U0001F389") : QString());
    scene.textScale = 1.6;
  }
  scene.subtitle = QStringLiteral("Twenty-five years together");
  scene.imagePath = photo();
  scene.style = CelebrationStyle{.motion = motion};
  return scene;
}

// A live canvas: backdrop, photo, moving text, the DJ logo and a request banner.
std::unique_ptr<OutputView> liveCanvas(const QString& motion, bool banner,
                                       LargestText largest = LargestText::no) {
  auto view = std::make_unique<OutputView>(QRect(0, 0, 1920, 1080));
  view->layoutNow();
  view->commit(sceneWith(motion, largest));
  QImage logo(400, 200, QImage::Format_ARGB32_Premultiplied);
  logo.fill(QColor(255, 200, 40, 220));
  view->setDJLogo(LogoOverlaySettings{.png = SceneRenderer::png(logo), .enabled = true});
  if (banner)
    view->setRequestVisual(RequestVisual::make(QStringLiteral("Song request"),
                                               QStringLiteral("Dancing Queen"), QStringLiteral("Table 4"),
                                               RequestDisplaySettings{}));
  return view;
}

// The widget's tree drawn as its paint event draws it, at successive 60 Hz frame times.
void BM_CanvasFrame(benchmark::State& state) {
  const QString motion = kMotions[state.range(0)];
  const auto largest = static_cast<LargestText>(state.range(2));
  const auto view = liveCanvas(motion, state.range(1) != 0, largest);
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  double time = platform::currentMediaTime();
  for (auto _ : state) {
    QPainter painter(&target);
    platform::renderLayerTree(*view->viewLayer(), painter, time, QSizeF(1920, 1080));
    painter.end();
    time += 1.0 / 60;
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetLabel(motion.toStdString() + (state.range(1) ? " + banner" : "") +
                 (largest == LargestText::withEmoji     ? " + emoji at the largest size"
                  : largest == LargestText::lettersOnly ? " + largest size, letters only"
                                                        : ""));
}
// Arguments: the motion, the request banner, the message at the largest text size
// (0 no, 1 with a colour emoji, 2 the same letters alone).
BENCHMARK(BM_CanvasFrame)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0}, {0}})
    ->Args({1, 1, 0})
    ->Args({6, 1, 0})
    ->ArgsProduct({{0, 1, 2, 6}, {0}, {1, 2}})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond);

// The same frame through the widget's own paint event.
void BM_CanvasWidgetPaint(benchmark::State& state) {
  const auto view = liveCanvas(QStringLiteral("Float"), false);
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    view->render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_CanvasWidgetPaint)->Unit(benchmark::kMillisecond);

// The programme drawn for the recorder at its 1280×720 size.
void BM_ProgrammeForRecording(benchmark::State& state) {
  const auto view = liveCanvas(QStringLiteral("Float"), true);
  double time = platform::currentMediaTime();
  for (auto _ : state) {
    benchmark::DoNotOptimize(view->renderProgramme(time, QSize(1280, 720)).constBits());
    time += 1.0 / 30;
  }
}
BENCHMARK(BM_ProgrammeForRecording)->Unit(benchmark::kMillisecond);

// A movable audience window (1000×562) repainting while the recorder draws the same tree
// at 1280×720: one window frame plus one recorded frame per iteration.
void BM_WindowAndRecorderTogether(benchmark::State& state) {
  const auto view = liveCanvas(QStringLiteral("Float"), true);
  view->resize(1000, 562);
  view->layoutNow();
  QImage window(1000, 562, QImage::Format_ARGB32_Premultiplied);
  double time = platform::currentMediaTime();
  for (auto _ : state) {
    QPainter painter(&window);
    platform::renderLayerTree(*view->viewLayer(), painter, time, QSizeF(1000, 562));
    painter.end();
    benchmark::DoNotOptimize(view->renderProgramme(time, QSize(1280, 720)).constBits());
    time += 1.0 / 60;
  }
}
BENCHMARK(BM_WindowAndRecorderTogether)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
