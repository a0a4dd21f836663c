// The snapshot parser reads whatever the producer process writes. It must never
// crash, read out of bounds or build more than its record limit, and whatever
// it accepts must hold the snapshot's own rules.

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "serato/SeratoSnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto snapshot = glowmark::SeratoSnapshot::parse(std::span<const std::uint8_t>(data, size));
    bool sound = snapshot.version == glowmark::SeratoSnapshot::supportedBuild && snapshot.decks.size() == 2 &&
                 snapshot.decks[0].index == 0 && snapshot.decks[1].index == 1 && snapshot.usedBytes >= 16 &&
                 snapshot.usedBytes <= std::int64_t(size);
    for (const auto& deck : snapshot.decks) {
      sound = sound && std::isfinite(deck.position) && deck.position >= 0 && deck.position <= 172800 &&
              std::isfinite(deck.velocity) && std::fabs(deck.velocity) <= 64;
      for (const auto& path : {deck.audioPath, deck.videoPath})
        sound = sound && (!path || (path->startsWith(QLatin1Char('/')) && path->size() <= 511));
    }
    for (const auto& level : {snapshot.mix.crossfader, snapshot.mix.leftLevel, snapshot.mix.rightLevel})
      sound = sound && (!level || (*level >= 0 && *level <= 1));
    if (!sound) std::abort();
  } catch (const glowmark::SeratoProtocolError&) {
  }
  return 0;
}
