// How closely the CD+G picture on the audience canvas follows the karaoke audio. The output
// redraws the picture on every 1/30 s tick of the audio player's own clock; the goal is that
// the picture on the canvas at any moment is the one for the audio position then, within one
// tick (33 ms).
//
// The CD+G stream here names its own position: after a colour table and a memory preset it
// lights one tile per packet (300 a second) in reading order, so the number of lit tiles says
// which packet the picture was decoded to. Every 5 ms the picture on the canvas is read and
// compared with the packet of the true audio position at that moment:
// - the silent output (no sound device, as on a build machine), whose truth is the monotonic
//   time since it started;
// - a simulated device holding 80 ms of sound in its buffers, whose truth is what it has
//   played out.
// Negative errors mean the picture is behind the sound.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "media/CDGDecoder.h"
#include "media/CDGProgram.h"
#include "output/AudienceOutput.h"
#include "output/OutputView.h"
#include "platform/display/DisplayProvider.h"
#include "platform/layers/MediaClock.h"
#include "platform/video/AudioOutput.h"
#include "support/AudioSync.h"
#include "support/GuiBenchmarkMain.h"

using namespace glowmark;
using namespace glowmark::platform;

namespace {

constexpr double kTick = 1.0 / 30;
constexpr double kSeconds = 8;
constexpr int kTiles = 16 * 48;     // the visible window's tiles
constexpr int kCycle = 2 + kTiles;  // colour table, preset, tiles

QByteArray packet(int instruction, std::initializer_list<int> data) {
  QByteArray p(24, '\0');
  p[0] = 9;
  p[1] = char(instruction);
  int i = 4;
  for (int value : data) p[i++] = char(value);
  return p;
}

QByteArray countingPackets() {
  QByteArray bytes;
  const int packets = int(kSeconds + 2) * CDGProgram::kPacketsPerSecond;
  while (bytes.size() < qsizetype(packets) * 24) {
    // Colour 0 black, colour 1 white.
    QByteArray colours = packet(30, {});
    colours[4 + 2] = char(15 << 2 | 15 >> 2);
    colours[4 + 3] = char((15 & 3) << 4 | 15);
    bytes += colours;
    bytes += packet(1, {0, 0});
    for (int k = 0; k < kTiles; ++k) {
      QByteArray tile = packet(6, {0, 1, 1 + k / 48, 1 + k % 48});
      for (int r = 0; r < 12; ++r) tile[8 + r] = char(0x3F);
      bytes += tile;
    }
  }
  return bytes;
}

// The packets of the current cycle that a picture shows applied.
int litTiles(const QImage& picture) {
  if (picture.size() != QSize(CDGDecoder::kVisibleWidth, CDGDecoder::kVisibleHeight)) return -1;
  int lit = 0;
  while (lit < kTiles && qRed(picture.pixel((lit % 48) * 6 + 3, (lit / 48) * 12 + 6)) > 128) ++lit;
  return lit;
}

struct Files {
  QTemporaryDir dir;
  QString cdg, mp3;
  Files() {
    cdg = dir.filePath("count.cdg");
    QFile file(cdg);
    if (file.open(QIODevice::WriteOnly)) file.write(countingPackets());
    mp3 = dir.filePath("song.mp3");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-v", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(kSeconds + 2),
                  "-c:a", "libmp3lame", "-b:a", "192k", mp3});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) mp3.clear();
  }
};

Files& files() {
  static Files f;
  return f;
}

// When the output began to play, on the monotonic clock (written on the audio thread).
std::atomic<double> outputStart{-1};

// The silent output, noting when it started.
class NotedSilentOutput final : public AudioOutput {
 public:
  QAudioFormat format() const override { return inner_->format(); }
  bool start(QIODevice* source) override {
    outputStart = currentMediaTime();
    return inner_->start(source);
  }
  void suspend() override { inner_->suspend(); }
  void resume() override { inner_->resume(); }
  void stop() override { inner_->stop(); }
  qint64 playedMicroseconds() const override { return inner_->playedMicroseconds(); }
  bool isWorking() const override { return inner_->isWorking(); }
  bool isAudible() const override { return false; }

 private:
  std::unique_ptr<AudioOutput> inner_ = makeSilentAudioOutput();
};

// Plays the karaoke scene on an unseen audience window and reads the canvas every 5 ms.
std::vector<double> measure(AudioFilePlayerOptions audio, double latency) {
  static const CDGProgram program = CDGProgram::fromData(countingPackets());
  FixedDisplayProvider displays(
      {{.connector = "DP-1", .frame = QRect(0, 0, 1920, 1080), .visibleFrame = QRect(0, 0, 1920, 1080)}});
  AudienceOutput output(AudienceOutputOptions{.displays = &displays, .karaokeAudio = std::move(audio)});
  Scene scene;
  scene.isKaraoke = true;
  scene.karaokeAudio = true;
  scene.cdgPath = files().cdg;
  scene.karaokeAudioPath = files().mp3;
  outputStart = -1;
  output.show(scene, displays.displays()[0], false, std::nullopt, false);

  std::vector<double> errors;
  CDGDecoder truth;
  QTimer sampler;
  sampler.setTimerType(Qt::PreciseTimer);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const double start = outputStart;
    if (start < 0) return;
    const double position = currentMediaTime() - start - latency;
    const int lit = litTiles(output.root()->backdropImage());
    if (position <= 0.05 || lit < 0) return;  // before the sound began
    truth.seek(position, program);
    // The packet the picture shows, in the cycle nearest the truth.
    const double ideal = double(truth.position);
    const double cycles = std::round((ideal - (lit + 2)) / kCycle);
    const double shown = cycles * kCycle + lit + 2;
    errors.push_back((shown - ideal) / CDGProgram::kPacketsPerSecond);
  });
  sampler.start(5);
  QEventLoop loop;
  QTimer::singleShot(int(kSeconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  sampler.stop();
  output.close();
  return errors;
}

void report(benchmark::State& state, const std::vector<double>& errors) {
  const std::vector<double> sorted = bench::sortedMagnitudes(errors);
  bench::reportWorstErrors(state, sorted, kTick);
  double mean = 0;
  for (double e : errors) mean += e;
  state.counters["samples"] = double(errors.size());
  state.counters["mean_error_ms"] = errors.empty() ? 0 : mean / double(errors.size()) * 1000;
  state.counters["p50_error_ms"] = sorted.empty() ? 0 : sorted[sorted.size() / 2] * 1000;
}

void BM_CDGPictureAgainstSilentClock(benchmark::State& state) {
  if (files().mp3.isEmpty()) return state.SkipWithError("ffmpeg could not make the MP3");
  std::vector<double> errors;
  for (auto _ : state)
    errors = measure({.makeOutput = [] { return std::make_unique<NotedSilentOutput>(); }}, 0);
  report(state, errors);
}

void BM_CDGPictureAgainstLatentDevice(benchmark::State& state) {
  if (files().mp3.isEmpty()) return state.SkipWithError("ffmpeg could not make the MP3");
  static constexpr double kLatency = 0.08;
  std::vector<double> errors;
  for (auto _ : state)
    errors = measure(
        {.makeOutput = [] { return std::make_unique<bench::LatentAudioOutput>(kLatency, outputStart); }},
        kLatency);
  report(state, errors);
}

}  // namespace

BENCHMARK(BM_CDGPictureAgainstSilentClock)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CDGPictureAgainstLatentDevice)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
  // The audience window is a widget.
  return bench::runGuiBenchmarks<QApplication>(argc, argv);
}
