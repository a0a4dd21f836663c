// How closely the karaoke audio clock follows the sound actually heard. CD+G pictures are
// chosen by this clock 30 times a second, so every reading is compared with the true position
// at the same host time; the goal is an error within one 30 Hz tick (33 ms).
//
// Two outputs: the silent one (no sound device, as on a build machine), whose truth is the
// monotonic time since it started, and a simulated device that holds 80 ms of sound in its
// buffers, whose truth is exactly what it has played out. The system's default device is
// measured too when there is one: its truth cannot be seen from here, so that run reports how
// far the clock strays from a steady line through its readings.
#include <benchmark/benchmark.h>

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "platform/layers/MediaClock.h"
#include "platform/video/AudioFilePlayer.h"
#include "support/AudioSync.h"
#include "support/GuiBenchmarkMain.h"

using namespace glowmark::platform;
using namespace glowmark::bench;

namespace {

constexpr double kTick = 1.0 / 30;

QString song() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString file = dir.filePath(QStringLiteral("song.mp3"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=440:sample_rate=44100:duration=12", "-c:a",
                                            "libmp3lame", "-b:a", "192k", file});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 ? file : QString();
  }();
  return path;
}

// When the output began to play, on the monotonic clock; written on the audio thread.
std::atomic<double> outputStart{-1};

struct Reading {
  double host;
  double position;
};

// Plays for `seconds`, reading the clock on every 30 Hz tick of the player's own observer, as
// the karaoke pictures do.
std::vector<Reading> play(AudioFilePlayer& player, double seconds) {
  std::vector<Reading> readings;
  player.addPeriodicTimeObserver(kTick, [&](double) {
    const double host = currentMediaTime();
    readings.push_back({host, player.currentTime()});
  });
  player.play();
  QEventLoop loop;
  QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  player.pause();
  return readings;
}

void reportErrors(benchmark::State& state, const std::vector<double>& errors) {
  reportWorstErrors(state, sortedMagnitudes(errors), kTick);
  state.counters["readings"] = double(errors.size());
}

// Readings from the first one that moved: before it the sound has not started yet, and the
// picture rightly waits at the start.
std::vector<double> errorsAgainst(const std::vector<Reading>& readings, double start) {
  std::vector<double> errors;
  for (const Reading& r : readings) {
    const double truth = std::max(0.0, r.host - start);
    if (truth <= 0) continue;
    errors.push_back(r.position - truth);
  }
  return errors;
}

void BM_SilentOutputClock(benchmark::State& state) {
  if (song().isEmpty()) return state.SkipWithError("ffmpeg could not make the MP3");
  std::vector<double> errors;
  for (auto _ : state) {
    outputStart = -1;
    AudioFilePlayer player(song(), {.makeOutput = [] { return std::unique_ptr<AudioOutput>(); }});
    const double start = currentMediaTime();
    errors = errorsAgainst(play(player, 10), start);
  }
  reportErrors(state, errors);
}

void BM_LatentDeviceClock(benchmark::State& state) {
  if (song().isEmpty()) return state.SkipWithError("ffmpeg could not make the MP3");
  static constexpr double kLatency = 0.08;
  std::vector<double> errors;
  for (auto _ : state) {
    outputStart = -1;
    AudioFilePlayer player(
        song(), {.makeOutput = [] { return std::make_unique<LatentAudioOutput>(kLatency, outputStart); }});
    const auto readings = play(player, 10);
    errors = errorsAgainst(readings, outputStart + kLatency);
  }
  reportErrors(state, errors);
}

void BM_DefaultDeviceSteadiness(benchmark::State& state) {
  if (song().isEmpty()) return state.SkipWithError("ffmpeg could not make the MP3");
  if (QMediaDevices::defaultAudioOutput().isNull())
    return state.SkipWithError("no sound device on this machine");
  std::vector<double> errors;
  for (auto _ : state) {
    AudioFilePlayer player(song());
    auto readings = play(player, 10);
    // Drop the start-up (while the sound server learns its latency), then fit a line of
    // slope 1 through the rest.
    readings.erase(
        std::remove_if(readings.begin(), readings.end(), [](const Reading& r) { return r.position <= 1.5; }),
        readings.end());
    double offset = 0;
    for (const Reading& r : readings) offset += r.position - r.host;
    if (!readings.empty()) offset /= double(readings.size());
    errors.clear();
    for (const Reading& r : readings) errors.push_back(r.position - r.host - offset);
  }
  reportErrors(state, errors);
}

}  // namespace

BENCHMARK(BM_SilentOutputClock)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LatentDeviceClock)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DefaultDeviceSteadiness)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
  return glowmark::bench::runGuiBenchmarks(argc, argv);
}
