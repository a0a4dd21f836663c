// Cost of one recorded frame at the movie's 1280×720: the overlay's layers with
// each text motion over a programme picture, as the recorder's queue makes them
// thirty times a second; and the one-off preparation of an overlay.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include "output/RecordedFrameRenderer.h"
#include "output/RecordingOverlay.h"
#include "scene/OverlaySettings.h"
#include "scene/RequestVisual.h"
#include "support/GuiBenchmarkMain.h"
#include "support/Pictures.h"

using namespace glowmark;
using glowmark::bench::gradient;

namespace {

// Times the drawing of one recorded frame, and separately the making of the overlay that such
// frames need. A single shared fixture holds the pictures, logo, photo file and banners, built on
// first use and then only read, so the benchmarks start from the same material. Most benchmarks
// hand a motion, a base picture and at most one extra to a common loop, which makes the overlay
// and renderer untimed and then renders frame after frame on a simulated 30 Hz clock. The scaled
// marquee has its own loop because it changes the scene before making the overlay, and the
// preparation benchmark moves that making into the timed part.
struct Fixture {
  // Deleted from disk when the fixture is destroyed, so the photo's path stays usable for as long
  // as the scenes that refer to it are being made.
  QTemporaryDir dir;
  QString photo;
  LogoOverlaySettings logo;
  // Two programme pictures of each size, alternated so that every frame brings a new picture.
  QImage follow[2];
  QImage canvas[2];
  CanvasPicture camera;
  std::shared_ptr<const RequestVisual> banner;         // fitted message
  std::shared_ptr<const RequestVisual> runningBanner;  // marquee

  Fixture() {
    photo = dir.filePath(QStringLiteral("photo.jpg"));
    // A scene takes its photo as a path, not as a picture, so the photo has to exist as a file
    // before any overlay is made.
    gradient(1200, 1500, QColor(200, 80, 40), QColor(30, 60, 160)).save(photo, "JPG", 90);
    const QByteArray png = bench::pngOf(gradient(600, 300, Qt::yellow, Qt::magenta));
    logo = LogoOverlaySettings{.png = png, .enabled = true};
    for (int i = 0; i < 2; ++i) {
      // The factor 10 * i gives the first colour a red of 0 in one picture and 10 in the other, so
      // the pair differs in content as well as being two separate images.
      follow[i] = gradient(1280, 720, QColor(10 * i, 40, 90), QColor(120, 20, 60));
      canvas[i] = gradient(1920, 1080, QColor(10 * i, 90, 40), QColor(20, 20, 120));
    }
    camera = CanvasPicture{.image = gradient(1280, 720, Qt::darkGreen, Qt::gray),
                           .rect = CameraOverlaySettings{}.rect()};
    const QString message = QStringLiteral("Happy birthday Maria! From all the girls on the dance floor");
    // Both banners carry the same words, so a difference in their timings comes from the display
    // settings: the defaults here, the marquee motion below.
    banner = RequestVisual::make(QStringLiteral("SHOUT-OUT"), message, QStringLiteral("Lena"), {});
    runningBanner = RequestVisual::make(QStringLiteral("SHOUT-OUT"), message, QStringLiteral("Lena"),
                                        RequestDisplaySettings{.motion = QStringLiteral("Marquee")});
  }

  Scene scene(const QString& motion) const {
    Scene scene;
    scene.name = QStringLiteral("Amelia & Jonathan");
    scene.headline = QStringLiteral("Happy anniversary");
    scene.subtitle = QStringLiteral("Twenty-five years together");
    scene.imagePath = photo;
    scene.style = CelebrationStyle{.motion = motion};
    return scene;
  }
};

// Built inside the first benchmark that asks for it, before that benchmark's timed loop, so
// writing the photo and filling the large gradients is not measured.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// The base picture under the overlay: two 1280×720 pictures in turn, two 1920×1080 pictures in
// turn, or one 1920×1080 picture repeated.
enum class Base { follow720, changing1080, still1080 };
enum class Extra { none, camera, banner, runningBanner };

// One overlay and one renderer serve the whole run, so whatever the renderer keeps from one frame
// is there for the next, as in a continuous recording.
void frames(benchmark::State& state, const QString& motion, Base base, Extra extra = Extra::none) {
  Fixture& f = fixture();
  const auto overlay = RecordingOverlay::make(f.scene(motion), f.logo, true);
  RecordedFrameRenderer renderer;
  // Time starts at the overlay's own start and advances by 1/30 s per frame however long rendering
  // takes, so the motion steps evenly: frame 90 is drawn as at 3 s.
  double at = overlay->startedAt();
  int i = 0;
  for (auto _ : state) {
    // The low bit of i picks the picture: frames 0, 1, 2 use 0, 1, 0. Binding a reference avoids
    // adding an image copy to the timing.
    const QImage& picture = base == Base::follow720      ? f.follow[i & 1]
                            : base == Base::changing1080 ? f.canvas[i & 1]
                                                         : f.canvas[0];
    // A null pointer stands for an absent camera or banner, so Extra::none passes two nulls.
    benchmark::DoNotOptimize(renderer.render(picture, *overlay, at, false,
                                             extra == Extra::camera ? &f.camera : nullptr,
                                             extra == Extra::banner          ? f.banner.get()
                                             : extra == Extra::runningBanner ? f.runningBanner.get()
                                                                             : nullptr));
    at += 1.0 / 30;
    ++i;
  }
}

void BM_Frame(benchmark::State& state, const char* motion) {
  frames(state, QString::fromUtf8(motion), Base::follow720);
}
// Process CPU time counts the work of every thread, not just the one running the loop, while real
// time decides how many iterations are run.
BENCHMARK_CAPTURE(BM_Frame, Still, "Still")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Frame, Flash, "Flash")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Frame, Marquee, "Marquee")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Frame, Float, "Float")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Frame, Rise, "Rise")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Frame, Pulse, "Pulse")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Frame, ScrollUp, "Scroll up")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Frame, ScrollDown, "Scroll down")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// With the camera picture-in-picture (a 1280×720 camera picture), or with a request banner.
void BM_FrameWithCamera(benchmark::State& state) {
  // Float is also measured without extras, so the gap between the two results is the cost of the
  // camera picture.
  frames(state, QStringLiteral("Float"), Base::follow720, Extra::camera);
}
BENCHMARK(BM_FrameWithCamera)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
void BM_FrameWithBanner(benchmark::State& state) {
  frames(state, QStringLiteral("Float"), Base::follow720, Extra::banner);
}
BENCHMARK(BM_FrameWithBanner)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
void BM_FrameWithRunningBanner(benchmark::State& state) {
  frames(state, QStringLiteral("Float"), Base::follow720, Extra::runningBanner);
}
BENCHMARK(BM_FrameWithRunningBanner)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A 1920×1080 programme picture: new every frame (a playing movie), or the same one (a still scene).
void BM_FrameOverChanging1080(benchmark::State& state) {
  frames(state, QStringLiteral("Float"), Base::changing1080);
}
BENCHMARK(BM_FrameOverChanging1080)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
void BM_FrameOverStill1080(benchmark::State& state) {
  frames(state, QStringLiteral("Float"), Base::still1080);
}
BENCHMARK(BM_FrameOverStill1080)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Geometry that scales the marquee: the strips go through a transform.
void BM_FrameMarqueeScaled(benchmark::State& state) {
  Fixture& f = fixture();
  Scene scene = f.scene(QStringLiteral("Marquee"));
  scene.positionText(QStringLiteral("Lower third"));
  const auto overlay = RecordingOverlay::make(scene, f.logo, true);
  RecordedFrameRenderer renderer;
  double at = overlay->startedAt();
  int i = 0;
  for (auto _ : state) {
    // The index uses i before it is incremented, so the first frame takes picture 0.
    benchmark::DoNotOptimize(renderer.render(f.follow[i++ & 1], *overlay, at, false));
    at += 1.0 / 30;
  }
}
BENCHMARK(BM_FrameMarqueeScaled)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The overlay's preparation on the main thread, once per change of scene, logo or text switch.
void BM_MakeOverlay(benchmark::State& state) {
  Fixture& f = fixture();
  int i = 0;
  for (auto _ : state) {
    Scene scene = f.scene(QStringLiteral("Marquee"));
    scene.name = QStringLiteral("Guest %1").arg(i++);  // a new text each time: nothing cached
    // Nothing keeps the result, so letting go of it is timed too, as is building the scene above.
    benchmark::DoNotOptimize(RecordingOverlay::make(scene, f.logo, true));
  }
}
BENCHMARK(BM_MakeOverlay)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return glowmark::bench::runGuiBenchmarks(argc, argv);
}
