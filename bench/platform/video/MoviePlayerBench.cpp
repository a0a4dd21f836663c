// Plays a 1080p30 H.264 movie for about ten seconds while another thread pulls frames at 60 Hz,
// as the canvas does, and counts the frames that never reached the screen, the pulls that got
// an older frame than the clock asked for, and the processor time the process used.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "platform/layers/MediaClock.h"
#include "platform/video/MoviePlayer.h"
#include "support/CodedMovie.h"
#include "support/GuiBenchmarkMain.h"

using namespace glowmark::platform;

namespace {

// The fixture is coded at this rate and playOnce turns clock times into frame numbers with it, so
// the numbers burned into the frames and the numbers due agree only while both use the same value.
// It is cast to int for the coder, so it has to be a whole number.
constexpr double kFps = 30;

QString makeFixture(const QTemporaryDir& dir, double seconds) {
  return glowmark::bench::makeCodedMovie(dir.filePath(QStringLiteral("scene-1080p30.mp4")), seconds,
                                         int(kFps));
}

using glowmark::bench::frameCode;

double cpuSeconds() {
  return glowmark::bench::processCpuSeconds();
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
  // The thread fills figures, shown, firstTime and lastTime without a lock. That holds because the
  // starting thread leaves them alone until join() has returned; only stop is shared while both
  // run.
  std::thread puller([&] {
    auto next = std::chrono::steady_clock::now();
    int lastCode = -2;
    qint64 lastKey = 0;
    while (!stop) {
      // Each deadline is counted from the one before, not from now, so a slow pull does not shift
      // the later ones and the average stays at 60 Hz.
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
      // One host time serves both the frame and the clock, so the two are compared at the same
      // instant.
      const double host = currentMediaTime();
      const QImage frame = source->frameForHostTime(host);
      const double time = player.currentTimeAt(host);
      if (frame.isNull()) continue;
      // At 60 pulls a second a 30 fps frame usually comes twice. The number is read from the
      // picture only when the image changes, which keeps the reading out of the repeated pulls.
      if (frame.cacheKey() != lastKey) {
        lastKey = frame.cacheKey();
        lastCode = frameCode(frame);
        shown.insert(lastCode);
      }
      if (firstTime < 0) firstTime = time;
      lastTime = time;
      ++figures.pulls;
      // The margin of a thousandth of a frame catches products that land just under a whole
      // number: 0.0333333 s × 30 is 0.999999, which would otherwise floor to frame 0 instead of 1.
      const int due = int(std::floor(time * kFps + 1e-3));
      // Frame numbers fall in reverse play, so the older frame is the higher one. With frame 100
      // due, 99 is late going forwards and 101 is late going backwards.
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
  // Processor seconds over wall seconds: 5 s used in 10 s gives 0.5 cores. The puller's own work
  // is part of it.
  figures.cpuCores = (cpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9);
  figures.statistics = player.statistics();

  // Every frame whose time the clock passed between the first and the last pull is expected.
  const int first = int(std::floor(std::min(firstTime, lastTime) * kFps + 1e-3));
  // In reverse the last pull has the smaller time, hence min and max. Both ends count: pulls from
  // 0.5 s to 2.0 s cover frames 15 to 60, so 46 are expected.
  const int last = int(std::floor(std::max(firstTime, lastTime) * kFps + 1e-3));
  figures.expected = last - first + 1;
  // The set holds a frame once however often it was pulled, and numbers outside the range are left
  // out, so shown cannot exceed expected.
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

// The statics make the movie on the first call and share it between the benchmarks; a failure is
// kept too, as an empty path. Twelve seconds leave room for ten of forward play, and for five of
// reverse play from half a second before the end.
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

// One iteration is enough because a run plays for a fixed time. The time reported is therefore
// roughly that length, and the counters carry the result.
BENCHMARK(BM_Play1080p30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Play1080p30At540p)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Reverse1080p30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
  return glowmark::bench::runGuiBenchmarks(argc, argv);
}
