// Any bytes are either refused with a message or decode to a valid canvas:
// every pixel an index of the colour table, the offsets inside their ranges; and
// a backward seek replays to exactly what a fresh decoder holds there.
//
// Each input is decoded once. Drawing costs more than all the decoding and runs
// the same straight-line code for every canvas, so it is done at the end and only
// for one input length in 32 (by whole packets: the same input always draws).
#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "media/CDGDecoder.h"
#include "media/CDGProgram.h"
#include "scene/RizirazavError.h"

namespace {

// A few packets in: enough to cross the first instructions, cheap to replay.
constexpr qint64 kReplayPackets = 8;
constexpr qint64 kDrawEvery = 32;

double secondsOf(qint64 packets) {
  // Half a packet past the boundary, so the truncation to whole packets lands on it.
  return (double(packets) + 0.5) / glowmark::CDGProgram::kPacketsPerSecond;
}

bool sameCanvas(const glowmark::CDGDecoder& a, const glowmark::CDGDecoder& b) {
  return a.pixels == b.pixels && a.palette == b.palette && a.position == b.position &&
         a.transparent == b.transparent && a.horizontalOffset == b.horizontalOffset &&
         a.verticalOffset == b.verticalOffset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glowmark;
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    const CDGProgram program = CDGProgram::fromData(bytes);
    const qint64 replay = std::min(program.packetCount(), kReplayPackets);
    CDGDecoder decoder;
    decoder.seek(secondsOf(replay), program);
    const CDGDecoder early = decoder;
    decoder.seek(1e9, program);  // on from there: each packet is applied once
    if (decoder.position != program.packetCount()) std::abort();
    // Every pixel a colour index: no byte with a high bit set, checked a word at a time.
    static_assert(CDGDecoder::kPixelCount % 32 == 0);
    std::uint64_t high = 0;
    const std::uint8_t* pixels = decoder.pixels.data();
    for (std::size_t i = 0; i < decoder.pixels.size(); i += 32) {
      std::uint64_t words[4];
      std::memcpy(words, pixels + i, sizeof words);
      high |= words[0] | words[1] | words[2] | words[3];
    }
    if (high & 0xF0F0F0F0F0F0F0F0u) std::abort();
    if (decoder.horizontalOffset < 0 || decoder.horizontalOffset > 5 || decoder.verticalOffset < 0 ||
        decoder.verticalOffset > 11)
      std::abort();
    if (program.packetCount() % kDrawEvery == 0 && decoder.image().isNull()) std::abort();
    decoder.seek(secondsOf(replay), program);  // backward: a replay from the start
    if (!sameCanvas(decoder, early)) std::abort();
  } catch (const RizirazavError&) {
  }
  return 0;
}
