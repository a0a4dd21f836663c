// Exact seeks of a paused player, the way a paused deck is moved: each measured seek starts from
// a player that stands at a position and has settled (its frames ahead decoded), and ends at the
// completion, which comes once the frame on screen at the target is decoded and converted. Three
// kinds of move, each on a 1080p25 H.264 movie with a keyframe every second and one with a
// keyframe every five seconds:
// - ahead within the group of pictures the player stands in,
// - behind within it,
// - into another group of pictures.
// Frames are fitted to 1280×720 and scaled the fast way, as a deck's are. Every frame handed out
// is checked by the number burned into it. The goal: a median of 30 ms or less per seek.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/video/MoviePlayer.h"
#include "support/CodedMovie.h"
#include "support/GuiBenchmarkMain.h"
#include "support/Percentiles.h"

using namespace glowmark::platform;
using glowmark::bench::frameCode;

namespace {

constexpr int kFps = 25;
constexpr double kMovieSeconds = 30;
constexpr int kSeeksPerCase = 48;

enum Move { aheadInGroup = 0, behindInGroup = 1, otherGroup = 2 };

QString fixture(int keyframeSeconds) {
  static QTemporaryDir dir;
  static QString paths[2];
  QString& path = paths[keyframeSeconds == 1 ? 0 : 1];
  if (path.isEmpty())
    path =
        glowmark::bench::makeCodedMovie(dir.filePath(QStringLiteral("seek-gop%1.mp4").arg(keyframeSeconds)),
                                        kMovieSeconds, kFps, keyframeSeconds);
  return path;
}

// Seeks and waits for the completion; true when the frame handed out is the target's.
bool seekTo(MoviePlayer& player, double target, bool* finished = nullptr) {
  QEventLoop wait;
  bool done = false;
  player.seek(target, [&](bool ok) {
    done = ok;
    wait.quit();
  });
  wait.exec();
  if (finished) *finished = done;
  const auto frame = player.copyFrameForItemTime(player.currentTime());
  return done && frame && frameCode(frame->image) == int(std::floor(target * kFps + 1e-9));
}

// Waits until the frames ahead of `position` are decoded and the decoder rests, as it does
// before a paused deck is moved again.
void settle(MoviePlayer& player, double position) {
  QElapsedTimer settle;
  settle.start();
  while (!player.hasNewFrameForItemTime(position + 3.0 / kFps) && settle.elapsed() < 1000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QElapsedTimer rest;
  rest.start();
  while (rest.elapsed() < 30) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A position inside a group of pictures (frame-grid times plus a fraction of a frame, as a deck
// gives them on its 1/600 s grid) and the target of the move from there.
struct Pair {
  double from = 0;
  double to = 0;
};

Pair pickPair(Move move, double group, std::mt19937& random) {
  const int groups = int(kMovieSeconds / group) - 1;  // the last one may be short
  const int framesInGroup = int(std::lround(group * kFps));
  const auto frameIn = [&](int groupIndex, int first, int last) {
    std::uniform_int_distribution<int> frame(first, last);
    std::uniform_int_distribution<int> fraction(0, 23);  // 600ths of a second within a 1/25 s frame
    return groupIndex * group + double(frame(random)) / kFps + double(fraction(random)) / 600;
  };
  std::uniform_int_distribution<int> anyGroup(0, groups - 1);
  const int g = anyGroup(random);
  Pair pair;
  switch (move) {
    case aheadInGroup: {
      std::uniform_int_distribution<int> start(0, framesInGroup * 3 / 5);
      const int from = start(random);
      pair.from = frameIn(g, from, from);
      pair.to = frameIn(g, from + 1, framesInGroup - 1);
      break;
    }
    case behindInGroup: {
      std::uniform_int_distribution<int> start(framesInGroup * 2 / 5, framesInGroup - 1);
      const int from = start(random);
      pair.from = frameIn(g, from, from);
      pair.to = frameIn(g, 0, from - 1);
      break;
    }
    case otherGroup: {
      int other = anyGroup(random);
      while (other == g) other = anyGroup(random);
      pair.from = frameIn(g, 0, framesInGroup - 1);
      pair.to = frameIn(other, 0, framesInGroup - 1);
      break;
    }
  }
  return pair;
}

void BM_PausedSeek(benchmark::State& state) {
  const auto move = Move(state.range(0));
  const int keyframeSeconds = int(state.range(1));
  const QString movie = fixture(keyframeSeconds);
  if (movie.isEmpty()) return state.SkipWithError("ffmpeg could not make the fixture movie");
  MoviePlayerOptions options;
  options.maximumFrameSize = QSize(1280, 720);
  options.framesAhead = 4;
  options.scaling = FrameScaling::fast;
  MoviePlayer player(movie, options);
  std::mt19937 random(20261227u + unsigned(move) * 7u + unsigned(keyframeSeconds));
  std::vector<double> seconds;
  double cpu = 0;
  double decodingCpu = 0;
  int wrong = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSeeksPerCase; ++i) {
      const Pair pair = pickPair(move, keyframeSeconds, random);
      if (!seekTo(player, pair.from)) ++wrong;
      settle(player, pair.from);
      QElapsedTimer timer;
      const double cpuBefore = glowmark::bench::processCpuSeconds();
      const double othersBefore = cpuBefore - glowmark::bench::callingThreadCpuSeconds();
      timer.start();
      const bool right = seekTo(player, pair.to);
      seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
      cpu += glowmark::bench::processCpuSeconds() - cpuBefore;
      if (!right) ++wrong;
      settle(player, pair.to);
      decodingCpu +=
          glowmark::bench::processCpuSeconds() - glowmark::bench::callingThreadCpuSeconds() - othersBefore;
    }
    state.SetIterationTime(glowmark::bench::percentile(seconds, 0.5));
  }
  static const char* const names[] = {"ahead in group", "behind in group", "other group"};
  state.SetLabel(
      QStringLiteral("%1, keyframe every %2 s").arg(names[move]).arg(keyframeSeconds).toStdString());
  glowmark::bench::reportMilliseconds(state, seconds);
  state.counters["seeks"] = double(seconds.size());
  // Processor time per seek over all decoding threads, up to its completion.
  state.counters["cpu_ms_per_seek"] = seconds.empty() ? 0 : cpu / double(seconds.size()) * 1000;
  // Processor time of the player's threads per seek until it has settled again (the frames after
  // the target decoded too), without the benchmark's own waiting.
  state.counters["settled_cpu_ms_per_seek"] =
      seconds.empty() ? 0 : decodingCpu / double(seconds.size()) * 1000;
  state.counters["wrong_frames"] = wrong;
}

}  // namespace

BENCHMARK(BM_PausedSeek)
    ->ArgsProduct({{aheadInGroup, behindInGroup, otherGroup}, {1, 5}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return glowmark::bench::runGuiBenchmarks(argc, argv);
}
