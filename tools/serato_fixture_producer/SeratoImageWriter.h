#pragma once

// Writes the DJ software's tagged record format, for fixtures: whole images
// with chosen deck and mixer values, and single records so that tests can build
// malformed images too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace glowmark::fixture {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kRootTag = 0x005E7A70u;
constexpr std::uint32_t kGroupSentinel = 0xFFFFFFFFu;
constexpr std::uint32_t kIntegerType = 259;
constexpr std::uint32_t kDoubleType = 257;
constexpr std::uint32_t kPathType = 263;

void appendWord(Bytes& out, std::uint32_t word);

// A leaf: tag, length in words, payload (padded with zeros to whole words), type.
Bytes leaf(std::uint32_t tag, std::uint32_t type, const Bytes& payload);
Bytes integerLeaf(std::uint32_t tag, std::uint32_t value);
Bytes doubleLeaf(std::uint32_t tag, double value);
// A 1024-byte path payload: the units, then a terminator when they leave room.
Bytes pathLeaf(std::uint32_t tag, const std::u16string& units);
// A group: tag, length, one uninterpreted word, the children, the sentinel.
Bytes group(std::uint32_t tag, const std::vector<Bytes>& children);

// UTF-8 to UTF-16 code units (the text is assumed valid).
std::u16string utf16(const std::string& utf8);

struct DeckValues {
  std::uint32_t index = 0;
  double position = 0;
  double velocity = 0;
  std::string audioPath;
  std::string videoPath;
};

struct MixerValues {
  bool present = true;
  std::optional<double> crossfader = 0.5;
  std::optional<double> leftLevel = 1.0;
  std::optional<double> rightLevel = 1.0;
};

struct ImageValues {
  std::uint32_t build = 4093054;
  DeckValues decks[2] = {{0, 0, 0, {}, {}}, {1, 0, 0, {}, {}}};
  MixerValues mixer;
  // When non-zero (a multiple of 4, at least 64 bytes more than the image
  // needs), the root is padded with unread records (paths and small leaves in
  // an opaque group, as the real producer publishes far more than is read) so
  // that it is exactly this long.
  std::size_t fillTo = 0;
};

Bytes deckGroup(const DeckValues& deck);
Bytes image(const ImageValues& values);

}  // namespace glowmark::fixture
