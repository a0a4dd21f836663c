// The media sources against their speed goals.
//
// BM_GuestLoop1080p plays a 1080p H.264 movie of 30 or 60 pictures a second
// (made with the ffmpeg command at start) through the guest loop for a few
// seconds of real time, its pictures pushed into a 1920×1080 programme canvas,
// and reports the process's CPU per second in cores and the share of the
// movie's pictures that never reached the canvas. With canvas_shown the canvas
// is on screen and also repaints every picture, as the audience window does.
// Goals: at most one core, at most 1 % dropped.
//
// BM_CameraToProgramme delivers pictures from a camera made for the benchmark,
// 30 a second, through the capture worker and the live camera controller onto a
// programme canvas, as the workspace does while the camera is on the programme,
// and reports the time from capture to the canvas. Goal: within one 30 Hz tick
// (33.3 ms).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "media/GuestVideoLoop.h"
#include "media/LiveCameraController.h"
#include "output/MediaSourceViews.h"
#include "output/OutputView.h"
#include "platform/layers/MediaClock.h"
#include "serato/SeratoGuestMediaAccess.h"
#include "support/CodedMovie.h"
#include "support/FakeCameraBackEnd.h"
#include "support/GuiBenchmarkMain.h"

using namespace glowmark;

namespace {

using bench::runEventsFor;

void BM_GuestLoop1080p(benchmark::State& state) {
  const int fps = int(state.range(0));
  const bool shown = state.range(1) != 0;
  QTemporaryDir folder;
  const QString movie = folder.filePath("guest.mp4");
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                          QStringLiteral("testsrc2=s=1920x1080:r=%1:d=4").arg(fps), "-c:v", "libx264",
                          "-preset", "veryfast", "-pix_fmt", "yuv420p", movie});
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
    state.SkipWithError("the ffmpeg command could not make the movie");
    return;
  }
  for (auto _ : state) {
    GuestVideoLoop loop(SeratoGuestMediaAccess::make);
    OutputView canvas(QRect(0, 0, 1920, 1080));
    if (shown) canvas.show();
    GuestLoopFeed feed(loop);
    feed.registerView(&canvas);
    loop.prepare(movie, {});
    while (loop.preparing()) runEventsFor(0.01);
    if (!loop.start()) {
      state.SkipWithError(loop.status().toStdString().c_str());
      return;
    }
    runEventsFor(1);  // past the first frames and the first loop of decoding
    const quint64 composedBefore = loop.framesComposed();
    const auto statsBefore = loop.player()->statistics();
    const double cpu = bench::processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const double seconds = 6;
    runEventsFor(seconds);
    const double elapsed = wall.elapsed() / 1000.0;
    const double used = bench::processCpuSeconds() - cpu;
    const auto statsAfter = loop.player()->statistics();
    const double expected = elapsed * fps;
    const double composed = double(loop.framesComposed() - composedBefore);
    state.SetIterationTime(elapsed);
    state.counters["cores"] = used / elapsed;
    state.counters["pictures_expected"] = expected;
    state.counters["pictures_on_canvas"] = composed;
    state.counters["dropped_percent"] = std::max(0.0, 100.0 * (expected - composed) / expected);
    state.counters["player_dropped"] = double(statsAfter.framesDropped - statsBefore.framesDropped);
    state.counters["loops"] = loop.loops();
    loop.clear();
  }
}
BENCHMARK(BM_GuestLoop1080p)
    ->ArgNames({"fps", "canvas_shown"})
    ->ArgsProduct({{30, 60}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_CameraToProgramme(benchmark::State& state) {
  for (auto _ : state) {
    auto cameras = std::make_shared<test::FakeCameraBackEnd>();
    LiveCameraController camera(false, LiveCameraController::Options{.backEnd = cameras});
    OutputView canvas(QRect(0, 0, 960, 540));
    canvas.show();
    std::mutex mutex;
    std::vector<double> captured;  // by picture number, from the camera's thread
    std::vector<double> latencies;
    // As the workspace does while the camera is on the programme.
    camera.onFrame = [&camera](const std::optional<QImage>& picture) {
      if (picture) camera.publishProgramme(picture, CameraOverlaySettings{});
    };
    camera.registerProgramme(&canvas, [&](const QImage& picture, const CameraOverlaySettings& settings) {
      canvas.setCameraFrame(picture, settings);
      if (picture.isNull()) return;
      const int number = picture.text("n").toInt();
      std::lock_guard lock(mutex);
      if (number >= 0 && number < int(captured.size()))
        latencies.push_back(platform::currentMediaTime() - captured[size_t(number)]);
    });
    camera.startPreview("cam-1");
    while (!cameras->hasSession()) runEventsFor(0.01);

    std::atomic<bool> running{true};
    std::thread producer([&] {
      // 30 pictures a second, as a camera delivers them, each stamped when captured.
      for (int n = 0; running && n < 150; ++n) {
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(n % 360, 200, 200));
        picture.setText("n", QString::number(n));
        {
          std::lock_guard lock(mutex);
          captured.push_back(platform::currentMediaTime());
        }
        cameras->deliver(picture);
        std::this_thread::sleep_for(std::chrono::microseconds(33333));
      }
    });
    runEventsFor(5.2);
    running = false;
    producer.join();
    QCoreApplication::processEvents();
    std::lock_guard lock(mutex);
    if (latencies.empty()) {
      state.SkipWithError("no camera picture reached the canvas");
      return;
    }
    std::sort(latencies.begin(), latencies.end());
    const double mean = std::accumulate(latencies.begin(), latencies.end(), 0.0) / double(latencies.size());
    state.SetIterationTime(mean);
    state.counters["pictures"] = double(latencies.size());
    state.counters["mean_ms"] = mean * 1000;
    state.counters["p99_ms"] = latencies[size_t(double(latencies.size() - 1) * 0.99)] * 1000;
    state.counters["max_ms"] = latencies.back() * 1000;
    state.counters["within_tick_percent"] =
        100.0 *
        double(std::count_if(latencies.begin(), latencies.end(), [](double s) { return s <= 1.0 / 30; })) /
        double(latencies.size());
    camera.onFrame = nullptr;
    camera.stop();
  }
}
BENCHMARK(BM_CameraToProgramme)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return glowmark::bench::runGuiBenchmarks<QApplication>(argc, argv);
}
