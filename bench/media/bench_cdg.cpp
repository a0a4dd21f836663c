// Speed of the CD+G decoder on a four-minute song (72,000 packets) laid out
// like a lyrics disc: preset bursts that open each page, colour tables, lyric
// tiles drawn and then highlighted with XOR, empty packets, and now and then a
// scroll.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <random>

#include "media/CDGDecoder.h"
#include "media/CDGProgram.h"

using namespace glowmark;

namespace {

constexpr int kSongPackets = 240 * CDGProgram::kPacketsPerSecond;
constexpr int kPagePackets = 15 * CDGProgram::kPacketsPerSecond;

CDGProgram fourMinuteSong() {
  std::mt19937 random(2024);
  auto below = [&](int n) { return int(random() % unsigned(n)); };
  QByteArray bytes(qsizetype(kSongPackets) * CDGProgram::kPacketSize, '\0');
  for (int n = 0; n < kSongPackets; ++n) {
    char* p = bytes.data() + qsizetype(n) * CDGProgram::kPacketSize;
    char* data = p + 4;
    const int inPage = n % kPagePackets;
    p[0] = 9;
    if (inPage < 16) {  // a memory preset with its fifteen repeats
      p[1] = 1;
      data[0] = char((n / kPagePackets) % 3);
      data[1] = char(inPage);
      continue;
    }
    if (inPage == 16) {
      p[1] = 2;
      data[0] = 1;
      continue;
    }
    const int r = below(100);
    if (r < 10) {
      p[0] = 0;  // no graphics in this packet
    } else if (r < 85) {
      p[1] = r < 60 ? 6 : 38;
      data[0] = char(below(16));
      data[1] = char(below(16));
      data[2] = char(2 + below(14));
      data[3] = char(2 + below(46));
      for (int i = 4; i < 16; ++i) data[i] = char(below(64));
    } else if (r < 88) {
      p[1] = char(below(2) == 0 ? 30 : 31);
      for (int i = 0; i < 16; ++i) data[i] = char(below(64));
    } else if (r < 89) {
      // Fine offsets step every time; one scroll in three also moves the canvas.
      p[1] = char(below(3) == 0 ? 20 : 24);
      data[0] = char(below(16));
      const int move = below(3) == 0 ? 1 + below(2) : 0;
      data[1] = char((below(2) == 0 ? move << 4 : 0) | below(6));
      data[2] = char((below(2) == 0 ? move << 4 : 0) | below(12));
    } else if (r < 90) {
      p[1] = 28;
      data[0] = char(below(16));
    } else {
      p[0] = 0;
    }
  }
  return CDGProgram::fromData(bytes);
}

const CDGProgram& song() {
  static const CDGProgram program = fourMinuteSong();
  return program;
}

void BM_DecodeFourMinuteSong(benchmark::State& state) {
  const CDGProgram& program = song();
  CDGDecoder decoder;
  for (auto _ : state) {
    decoder.reset();
    decoder.seek(240.0, program);
    benchmark::DoNotOptimize(decoder.pixels.data());
    benchmark::ClobberMemory();
  }
  state.counters["packets"] = double(decoder.position);
}
BENCHMARK(BM_DecodeFourMinuteSong)->Unit(benchmark::kMillisecond);

// The worst one-minute step back in this song: from its end to 3:00, which
// replays 54,000 packets.
void BM_SeekBackOneMinute(benchmark::State& state) {
  const CDGProgram& program = song();
  CDGDecoder atEnd;
  atEnd.seek(240.0, program);
  CDGDecoder decoder;
  for (auto _ : state) {
    state.PauseTiming();
    decoder = atEnd;
    state.ResumeTiming();
    decoder.seek(180.0, program);
    benchmark::DoNotOptimize(decoder.pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SeekBackOneMinute)->Unit(benchmark::kMillisecond);

// What the programme output pays 30 times a second on top of the forward seek.
void BM_Picture(benchmark::State& state) {
  CDGDecoder decoder;
  decoder.seek(120.0, song());
  for (auto _ : state) {
    QImage picture = decoder.image();
    benchmark::DoNotOptimize(picture.constBits());
  }
}
BENCHMARK(BM_Picture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
