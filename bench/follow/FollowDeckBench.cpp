// How closely a deck engine keeps its movie in step with a deck, what an exact seek costs (by
// where it goes), and what following one 1080p deck costs the processor.
//
// The movie is 1080p25 H.264 with a keyframe every second and its frame number burned in. A
// synthetic deck plays it at 1, 0.5, 2 and −1 while states arrive 30 times a second, as the
// follow controller's ticks deliver them; after each state the engine copies its frame, as
// the composition does before every programme render. At every tick the error is the distance
// between the movie time of the picture the engine holds (the one the programme would show)
// and the deck's projected position; a tick without a picture counts as an infinite error. The
// goal is one frame (40 ms) at the 95th percentile; the engine's own acceptance window is
// 150 ms. Every picture's burned-in number is checked against the time the engine claims.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "follow/FollowMovieOpening.h"
#include "follow/SeratoDeckEngine.h"
#include "platform/files/FileIdentity.h"
#include "platform/layers/MediaClock.h"
#include "platform/video/MoviePlayer.h"
#include "serato/SeratoSourceReader.h"
#include "support/CodedMovie.h"
#include "support/GuiBenchmarkMain.h"
#include "support/Percentile.h"

using namespace glowmark;

namespace {

using bench::percentile;

constexpr int kFps = 25;
constexpr double kMovieSeconds = 24;

QString fixture() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString made =
        bench::makeCodedMovie(dir.filePath(QStringLiteral("deck-1080p25.mp4")), kMovieSeconds, kFps, 1);
    return made.isEmpty() ? made : platform::canonicalPath(made);
  }();
  return path;
}

struct SyncFigures {
  std::vector<double> errors;  // seconds; infinity for a tick without a picture
  int ticks = 0;
  int usable = 0;
  int wrongPictures = 0;
  int anchors = 0;
  int warmUpTicks = 0;
  double cpuCores = 0;
};

SyncFigures followDeck(const QString& movie, double from, double rate, double seconds) {
  SeratoDeckEngine engine;
  const SeratoFollowCalibration profile{.positionIsSeconds = true,
                                        .positionOriginVerified = true,
                                        .qualifiedRates = {-1, 0, 0.5, 1, 2},
                                        .normalizedMixerControls = true};
  const QUrl media = QUrl::fromLocalFile(movie);
  const double start = seratoMonotonicSeconds();
  SyncFigures figures;
  bool measuring = false;
  double measureFrom = 0;
  double cpuFrom = 0;
  qint64 lastCheckedKey = 0;

  QEventLoop loop;
  QTimer ticks;
  ticks.setTimerType(Qt::PreciseTimer);
  ticks.setInterval(33);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    const double now = seratoMonotonicSeconds();
    engine.apply(
        SeratoDeckState{.videoPath = movie, .position = from + (now - start) * rate, .velocity = rate}, media,
        now, profile);
    engine.copyFrame();
    if (!measuring) {
      // From the first usable picture on: the load and the first decode are not following.
      if (!engine.researchFrameUsable(now)) {
        ++figures.warmUpTicks;
        if (now - start > 10) loop.quit();
        return;
      }
      measuring = true;
      measureFrom = now;
      cpuFrom = bench::processCpuSeconds();
    }
    ++figures.ticks;
    if (engine.researchFrameUsable(now)) ++figures.usable;
    const auto target = engine.projectedTarget(now);
    if (engine.frame().isNull() || !target) {
      figures.errors.push_back(std::numeric_limits<double>::infinity());
    } else {
      figures.errors.push_back(std::abs(engine.frameItemSeconds() - *target));
      if (engine.frame().cacheKey() != lastCheckedKey) {
        lastCheckedKey = engine.frame().cacheKey();
        if (bench::frameCode(engine.frame()) != int(std::lround(engine.frameItemSeconds() * kFps)))
          ++figures.wrongPictures;
      }
    }
    if (now - measureFrom >= seconds) {
      figures.cpuCores = (bench::processCpuSeconds() - cpuFrom) / (now - measureFrom);
      loop.quit();
    }
  });
  ticks.start();
  loop.exec();
  figures.anchors = engine.hostAnchorCount();
  return figures;
}

void BM_DeckFollowsRate(benchmark::State& state) {
  const double rate = double(state.range(0)) / 100;
  const QString movie = fixture();
  if (movie.isEmpty()) {
    state.SkipWithError("ffmpeg could not make the fixture movie");
    return;
  }
  SyncFigures figures;
  for (auto _ : state) figures = followDeck(movie, rate < 0 ? 20 : 2, rate, 8);
  state.counters["p50_ms"] = percentile(figures.errors, 0.5) * 1000;
  state.counters["p95_ms"] = percentile(figures.errors, 0.95) * 1000;
  state.counters["max_ms"] = percentile(figures.errors, 1.0) * 1000;
  state.counters["usable_percent"] = figures.ticks ? 100.0 * figures.usable / figures.ticks : 0;
  state.counters["ticks"] = figures.ticks;
  state.counters["warm_up_ticks"] = figures.warmUpTicks;
  state.counters["wrong_pictures"] = figures.wrongPictures;
  state.counters["anchors"] = figures.anchors;
  state.counters["cpu_cores"] = figures.cpuCores;
}

// Exact seeks of the player the way a deck uses it: frames fitted to 1280×720, decoded from a
// verified descriptor; from the call to the completion, which comes when the frame on screen at
// the target is decoded and converted.
void BM_ExactSeek1080p(benchmark::State& state) {
  const QString movie = fixture();
  if (movie.isEmpty()) {
    state.SkipWithError("ffmpeg could not make the fixture movie");
    return;
  }
  auto opened = openFollowMovie(movie, platform::fileIdentity(movie));
  if (!std::holds_alternative<platform::MovieSource>(opened)) {
    state.SkipWithError("the fixture movie could not be opened");
    return;
  }
  platform::MoviePlayer player(std::get<platform::MovieSource>(opened), DeckMovieLoader::deckPlayerOptions());
  std::vector<double> seconds;
  double cpu = 0;
  int wrong = 0;
  unsigned seed = 12345;
  for (auto _ : state) {
    for (int i = 0; i < 60; ++i) {
      seed = seed * 1103515245u + 12345u;
      const double target = 0.5 + double(seed % 10000) / 10000 * (kMovieSeconds - 1.5);
      QEventLoop wait;
      bool finished = false;
      QElapsedTimer timer;
      const double cpuBefore = bench::processCpuSeconds();
      timer.start();
      player.seek(target, [&](bool ok) {
        finished = ok;
        wait.quit();
      });
      wait.exec();
      seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
      cpu += bench::processCpuSeconds() - cpuBefore;
      const auto frame = player.copyFrameForItemTime(player.currentTime());
      if (!finished || !frame || bench::frameCode(frame->image) != int(std::floor(target * kFps + 1e-9)))
        ++wrong;
      // The next seek comes once the decoder has settled (its frames ahead are ready), as a
      // jump of a paused deck comes, not while it is still busy with the last one.
      QElapsedTimer settle;
      settle.start();
      while (!player.hasNewFrameForItemTime(target + 3.0 / kFps) && settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  }
  state.counters["median_ms"] = percentile(seconds, 0.5) * 1000;
  state.counters["p95_ms"] = percentile(seconds, 0.95) * 1000;
  state.counters["max_ms"] = percentile(seconds, 1.0) * 1000;
  state.counters["seeks"] = double(seconds.size());
  // Processor time per seek over all decoding threads: what the seek costs whatever the load.
  state.counters["cpu_ms_per_seek"] = seconds.empty() ? 0 : cpu / double(seconds.size()) * 1000;
  state.counters["wrong_frames"] = wrong;
}

// The same seeks by where they go from where the player stands, 30 of each: the next frame, a
// frame further on in the same group of pictures, an earlier frame of the same group, a frame of
// another group. Each starts from a settled player, as a paused deck's jump does.
void BM_ExactSeekByCase(benchmark::State& state) {
  const QString movie = fixture();
  if (movie.isEmpty()) return state.SkipWithError("ffmpeg could not make the fixture movie");
  auto opened = openFollowMovie(movie, platform::fileIdentity(movie));
  if (!std::holds_alternative<platform::MovieSource>(opened))
    return state.SkipWithError("the fixture movie could not be opened");
  platform::MoviePlayer player(std::get<platform::MovieSource>(opened), DeckMovieLoader::deckPlayerOptions());
  enum Case { nextFrame, sameGroupAhead, sameGroupBehind, otherGroup };
  const auto which = Case(state.range(0));
  const char* names[] = {"next frame", "same group ahead", "same group behind", "another group"};
  state.SetLabel(names[which]);
  constexpr int kGroup = kFps;  // a keyframe every second
  const auto seekTo = [&](int frame, double* seconds) {
    const double target = (frame + 0.5) / kFps;
    QEventLoop wait;
    bool finished = false;
    QElapsedTimer timer;
    timer.start();
    player.seek(target, [&](bool ok) {
      finished = ok;
      wait.quit();
    });
    wait.exec();
    if (seconds) *seconds = double(timer.nsecsElapsed()) / 1e9;
    const auto copied = player.copyFrameForItemTime(player.currentTime());
    QElapsedTimer settle;
    settle.start();
    while (!player.hasNewFrameForItemTime(target + 3.0 / kFps) && settle.elapsed() < 500)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return finished && copied && bench::frameCode(copied->image) == frame;
  };
  std::vector<double> seconds;
  int wrong = 0;
  unsigned seed = 777;
  for (auto _ : state) {
    for (int i = 0; i < 30; ++i) {
      seed = seed * 1103515245u + 12345u;
      const int group = int(2 + seed % 18) * kGroup;
      // Another group, never the same one.
      const int other = int(2 + (seed % 18 + 1 + (seed >> 8) % 17) % 18) * kGroup;
      const int from = which == sameGroupBehind ? group + 20 : which == nextFrame ? group + 10 : group + 3;
      const int to = which == nextFrame         ? from + 1
                     : which == sameGroupAhead  ? group + 20
                     : which == sameGroupBehind ? group + 5
                                                : other + 12;
      seekTo(from, nullptr);
      double took = 0;
      if (!seekTo(to, &took)) ++wrong;
      seconds.push_back(took);
    }
  }
  state.counters["median_ms"] = percentile(seconds, 0.5) * 1000;
  state.counters["p95_ms"] = percentile(seconds, 0.95) * 1000;
  state.counters["wrong_frames"] = wrong;
}

}  // namespace

BENCHMARK(BM_ExactSeekByCase)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeckFollowsRate)
    ->Arg(100)
    ->Arg(50)
    ->Arg(200)
    ->Arg(-100)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_ExactSeek1080p)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  return glowmark::bench::runGuiBenchmarks(argc, argv);
}
