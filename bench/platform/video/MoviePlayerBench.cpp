// Plays a 1080p30 H.264 movie for about ten seconds while another thread pulls frames at 60 Hz,
// as the canvas does, and counts the frames that never reached the screen, the pulls that got
// an older frame than the clock asked for, and the processor time the process used.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "platform/layers/MediaClock.h"
#include "platform/video/MoviePlayer.h"
#include "support/GuiBenchmarkMain.h"

using namespace glowmark::platform;

namespace {

constexpr int kCodeBits = 10;
constexpr int kCodeBoxWidth = 96;
constexpr double kFps = 30;

// A 1080p30 movie of moving test pictures, 8 Mbit/s, with the frame number burned in as ten
// black or white boxes along the top edge.
QString makeFixture(const QTemporaryDir& dir, double seconds) {
  const QString path = dir.filePath(QStringLiteral("scene-1080p30.mp4"));
  QString graph =
      QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1,drawbox=x=0:y=0:w=%2:h=80:color=black:t=fill")
          .arg(seconds)
          .arg(kCodeBits * kCodeBoxWidth);
  for (int bit = 0; bit < kCodeBits; ++bit)
    graph += QStringLiteral(",drawbox=x=%1:y=0:w=%2:h=80:color=white:t=fill:enable='mod(floor(n/%3),2)'")
                 .arg(bit * kCodeBoxWidth)
                 .arg(kCodeBoxWidth)
                 .arg(1 << bit);
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", graph, "-c:v", "libx264",
                                          "-preset", "veryfast", "-b:v", "8M", "-pix_fmt", "yuv420p", path});
  if (!ffmpeg.waitForFinished(180000) || ffmpeg.exitCode() != 0) return {};
  return path;
}

int frameCode(const QImage& frame) {
  if (frame.isNull()) return -1;
  const double scale = frame.width() / 1920.0;
  int code = 0;
  for (int bit = 0; bit < kCodeBits; ++bit) {
    const QPoint at(int((bit * kCodeBoxWidth + kCodeBoxWidth / 2) * scale), int(40 * scale));
    if (qGreen(frame.pixel(at)) > 128) code |= 1 << bit;
  }
  return code;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
  int expected = 0;
  int shown = 0;
  int latePulls = 0;
  int pulls = 0;
  double cpuCores = 0;
  MoviePlayer::Statistics statistics;
};

Figures playOnce(const QString& path, QSize frameSize, double seconds, double rate) {
  MoviePlayerOptions options;
  options.maximumFrameSize = frameSize;
  MoviePlayer player(path, options);
  const auto source = player.frameSource();
  if (rate < 0) {
    // Reverse play starts from the far end.
    QEventLoop wait;
    player.seek(player.duration() - 0.5, [&](bool) { wait.quit(); });
    wait.exec();
  }
  player.setRate(rate);

  Figures figures;
  std::set<int> shown;
  std::atomic<bool> stop{false};
  double firstTime = -1, lastTime = -1;
  std::thread puller([&] {
    auto next = std::chrono::steady_clock::now();
    int lastCode = -2;
    qint64 lastKey = 0;
    while (!stop) {
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
      const double host = currentMediaTime();
      const QImage frame = source->frameForHostTime(host);
      const double time = player.currentTimeAt(host);
      if (frame.isNull()) continue;
      if (frame.cacheKey() != lastKey) {
        lastKey = frame.cacheKey();
        lastCode = frameCode(frame);
        shown.insert(lastCode);
      }
      if (firstTime < 0) firstTime = time;
      lastTime = time;
      ++figures.pulls;
      const int due = int(std::floor(time * kFps + 1e-3));
      if (rate > 0 ? lastCode < due : lastCode > due) ++figures.latePulls;
    }
  });

  const double cpuBefore = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  player.play();
  QEventLoop loop;
  QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  stop = true;
  puller.join();
  figures.cpuCores = (cpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9);
  figures.statistics = player.statistics();

  // Every frame whose time the clock passed between the first and the last pull is expected.
  const int first = int(std::floor(std::min(firstTime, lastTime) * kFps + 1e-3));
  const int last = int(std::floor(std::max(firstTime, lastTime) * kFps + 1e-3));
  figures.expected = last - first + 1;
  for (int code : shown)
    if (code >= first && code <= last) ++figures.shown;
  return figures;
}

void report(benchmark::State& state, const Figures& f) {
  state.counters["frames_expected"] = f.expected;
  state.counters["frames_missing"] = f.expected - f.shown;
  state.counters["dropped_percent"] = f.expected > 0 ? 100.0 * (f.expected - f.shown) / f.expected : 0;
  state.counters["late_pulls"] = f.latePulls;
  state.counters["pulls"] = f.pulls;
  state.counters["cpu_cores"] = f.cpuCores;
  state.counters["player_dropped"] = double(f.statistics.framesDropped);
  state.counters["player_late"] = double(f.statistics.lateFrames);
}

QString fixture() {
  static QTemporaryDir dir;
  static const QString path = makeFixture(dir, 12);
  return path;
}

void BM_Play1080p30(benchmark::State& state) {
  const QString path = fixture();
  if (path.isEmpty()) {
    state.SkipWithError("ffmpeg could not make the fixture movie");
    return;
  }
  Figures figures;
  for (auto _ : state) figures = playOnce(path, QSize(1920, 1080), 10, 1);
  report(state, figures);
}

void BM_Play1080p30At540p(benchmark::State& state) {
  const QString path = fixture();
  if (path.isEmpty()) {
    state.SkipWithError("ffmpeg could not make the fixture movie");
    return;
  }
  Figures figures;
  for (auto _ : state) figures = playOnce(path, QSize(960, 540), 10, 1);
  report(state, figures);
}

void BM_Reverse1080p30(benchmark::State& state) {
  const QString path = fixture();
  if (path.isEmpty()) {
    state.SkipWithError("ffmpeg could not make the fixture movie");
    return;
  }
  Figures figures;
  for (auto _ : state) figures = playOnce(path, QSize(1920, 1080), 5, -1);
  report(state, figures);
}

}  // namespace

BENCHMARK(BM_Play1080p30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Play1080p30At540p)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Reverse1080p30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
  return glowmark::bench::runGuiBenchmarks(argc, argv);
}
