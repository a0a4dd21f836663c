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
#include <functional>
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
#include "support/Percentiles.h"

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
  bench::reportMilliseconds(state, figures.errors, "p50");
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
  double decodingCpu = 0;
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
      const double othersBefore = cpuBefore - bench::callingThreadCpuSeconds();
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
      decodingCpu += bench::processCpuSeconds() - bench::callingThreadCpuSeconds() - othersBefore;
    }
  }
  bench::reportMilliseconds(state, seconds);
  state.counters["seeks"] = double(seconds.size());
  // Processor time per seek over all decoding threads: what the seek costs whatever the load.
  state.counters["cpu_ms_per_seek"] = seconds.empty() ? 0 : cpu / double(seconds.size()) * 1000;
  // The same up to the moment the frames after the target are ready too, without this thread's
  // own waiting: the whole move's decoding.
  state.counters["settled_cpu_ms_per_seek"] =
      seconds.empty() ? 0 : decodingCpu / double(seconds.size()) * 1000;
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

// A paused deck moved to a new position, through the deck engine as the follow controller drives
// it: states and frame copies 30 times a second, the move written at a random moment between two
// ticks. From the move to the first tick at which the engine holds a usable picture that is the
// target's frame (by its burned-in number). The moves: ahead within the second-long group of
// pictures the deck stands in (0), behind within it (1), into another group (2). The goal: a
// median of two ticks (67 ms) or less, 100 ms at the 95th percentile.
void BM_PausedDeckJump(benchmark::State& state) {
  const int move = int(state.range(0));
  const QString movie = fixture();
  if (movie.isEmpty()) return state.SkipWithError("ffmpeg could not make the fixture movie");
  SeratoDeckEngine engine;
  const SeratoFollowCalibration profile{.positionIsSeconds = true,
                                        .positionOriginVerified = true,
                                        .qualifiedRates = {0},
                                        .normalizedMixerControls = true};
  const QUrl media = QUrl::fromLocalFile(movie);
  unsigned seed = 4242u + unsigned(move);
  const auto next = [&seed](int bound) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % unsigned(bound));
  };
  // Positions on the 1/600 s grid inside frame n of group g; both ends of a move share the
  // fraction of a frame, so that every move is whole frames (more than the engine's 25 ms).
  int fraction = 0;
  const auto at = [&](int group, int frame) { return group + double(frame) / kFps + double(fraction) / 600; };
  double position = 2.5;
  std::vector<double> latencies;
  int missed = 0, wrong = 0;
  // One 30 Hz schedule for the whole run, as the follow controller's ticker keeps.
  QElapsedTimer clock;
  clock.start();
  qint64 nextTick = 0;
  const auto holds = [&](double target) {
    return engine.researchFrameUsable(seratoMonotonicSeconds()) && !engine.frame().isNull() &&
           bench::frameCode(engine.frame()) == int(std::floor(target * kFps + 1e-9));
  };
  // Turns the event loop for `seconds`, ticking on the schedule, until `done` holds after a tick;
  // the seconds until then, or −1.
  const auto runTicks = [&](double seconds, const std::function<bool()>& done) {
    const qint64 from = clock.nsecsElapsed();
    while (clock.nsecsElapsed() - from < qint64(seconds * 1e9)) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      if (clock.elapsed() < nextTick) continue;
      // A tick that comes late is dropped, as the controller's ticker drops it.
      nextTick = std::max(nextTick + 33, clock.elapsed() - 33);
      const double now = seratoMonotonicSeconds();
      engine.apply(SeratoDeckState{.videoPath = movie, .position = position, .velocity = 0}, media, now,
                   profile);
      engine.copyFrame();
      if (done && done()) return double(clock.nsecsElapsed() - from) / 1e9;
    }
    return -1.0;
  };
  for (auto _ : state) {
    if (runTicks(10, [&] { return holds(position); }) < 0)
      return state.SkipWithError(
          ("the deck never showed its frame: " + engine.status()).toUtf8().constData());
    for (int i = 0; i < 60; ++i) {
      const int group = 1 + next(int(kMovieSeconds) - 3);
      const int from = move == 0 ? next(12) : move == 1 ? 13 + next(12) : next(kFps);
      fraction = next(24);
      position = at(group, from);
      if (runTicks(2, [&] { return holds(position); }) < 0) {
        ++wrong;
        continue;
      }
      runTicks(0.2, nullptr);  // settled, as a deck that stood there a moment
      double target = 0;
      if (move == 0)
        target = at(group, from + 1 + next(kFps - 1 - from));
      else if (move == 1)
        target = at(group, next(from));
      else
        target = at(group + 1 + next(int(kMovieSeconds) - 2 - group), next(kFps));
      // The move lands at a random moment between two ticks.
      runTicks(0.001 * (1 + next(32)), nullptr);
      position = target;
      const double landed = runTicks(1, [&] { return holds(target); });
      if (landed < 0) {
        ++missed;
        continue;
      }
      latencies.push_back(landed);
    }
    state.SetIterationTime(bench::percentile(latencies, 0.5));
  }
  static const char* const names[] = {"ahead in group", "behind in group", "other group"};
  state.SetLabel(names[move]);
  bench::reportMilliseconds(state, latencies, "p50");
  state.counters["within_67ms_percent"] = bench::percentWithin(latencies, 0.067);
  state.counters["missed"] = missed;
  state.counters["wrong"] = wrong;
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
BENCHMARK(BM_PausedDeckJump)->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return glowmark::bench::runGuiBenchmarks(argc, argv);
}
