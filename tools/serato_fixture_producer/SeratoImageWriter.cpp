/*
 * Builds the record bytes from the inside out: leaves come first, groups wrap finished children,
 * and image() wraps the build number, two decks, the mixer and optional filler in the root.
 * Numbers are written low byte first whatever the host's byte order. A record states its own
 * length in 32-bit words, header and trailer included, so its size must stay a multiple of four
 * bytes.
 */
#include "SeratoImageWriter.h"

#include <cstring>

namespace glowmark::fixture {

void appendWord(Bytes& out, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(word >> (8 * i)));
}

Bytes leaf(std::uint32_t tag, std::uint32_t type, const Bytes& payload) {
  // Rounds up to whole words; the 3 added below covers tag, length and type. Five payload bytes
  // give two words, a length of 5 and 20 bytes in all.
  const std::size_t words = (payload.size() + 3) / 4;
  Bytes out;
  appendWord(out, tag);
  appendWord(out, std::uint32_t(words + 3));
  out.insert(out.end(), payload.begin(), payload.end());
  out.resize(8 + 4 * words, 0);
  appendWord(out, type);
  return out;
}

Bytes integerLeaf(std::uint32_t tag, std::uint32_t value) {
  Bytes payload;
  appendWord(payload, value);
  return leaf(tag, kIntegerType, payload);
}

Bytes doubleLeaf(std::uint32_t tag, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  Bytes payload;
  for (int i = 0; i < 8; ++i) payload.push_back(std::uint8_t(bits >> (8 * i)));
  return leaf(tag, kDoubleType, payload);
}

Bytes pathLeaf(std::uint32_t tag, const std::u16string& units) {
  Bytes payload(1024, 0);
  // Units past the 512th are dropped without an error.
  for (std::size_t i = 0; i < units.size() && i < 512; ++i) {
    payload[2 * i] = std::uint8_t(units[i]);
    payload[2 * i + 1] = std::uint8_t(units[i] >> 8);
  }
  return leaf(tag, kPathType, payload);
}

Bytes group(std::uint32_t tag, const std::vector<Bytes>& children) {
  std::size_t body = 0;
  for (const Bytes& child : children) body += child.size();
  Bytes out;
  appendWord(out, tag);
  // The 4 counts tag, length, zero word and sentinel, so an empty group has length 4. The division
  // is exact because leaf() and group() return whole words.
  appendWord(out, std::uint32_t(4 + body / 4));
  appendWord(out, 0);
  for (const Bytes& child : children) out.insert(out.end(), child.begin(), child.end());
  appendWord(out, kGroupSentinel);
  return out;
}

std::u16string utf16(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = std::uint8_t(utf8[i]);
    std::uint32_t scalar = c;
    std::size_t extra = 0;
    if (c >= 0xF0)
      scalar = c & 0x07, extra = 3;
    else if (c >= 0xE0)
      scalar = c & 0x0F, extra = 2;
    else if (c >= 0xC0)
      scalar = c & 0x1F, extra = 1;
    for (std::size_t k = 1; k <= extra && i + k < utf8.size(); ++k)
      scalar = scalar << 6 | (std::uint8_t(utf8[i + k]) & 0x3F);
    i += extra + 1;
    if (scalar >= 0x10000) {
      // Above the 16-bit range the scalar becomes a surrogate pair: 0x1F600 leaves 0xF600, whose
      // upper bits give 0xD83D and whose low ten bits give 0xDE00.
      scalar -= 0x10000;
      out.push_back(char16_t(0xD800 + (scalar >> 10)));
      out.push_back(char16_t(0xDC00 + (scalar & 0x3FF)));
    } else {
      out.push_back(char16_t(scalar));
    }
  }
  return out;
}

Bytes deckGroup(const DeckValues& deck) {
  return group(256,
               {integerLeaf(261, deck.index), doubleLeaf(275, deck.position), doubleLeaf(274, deck.velocity),
                pathLeaf(308, utf16(deck.audioPath)), pathLeaf(309, utf16(deck.videoPath))});
}

Bytes image(const ImageValues& values) {
  std::vector<Bytes> children{integerLeaf(32, values.build), deckGroup(values.decks[0]),
                              deckGroup(values.decks[1])};
  if (values.mixer.present) {
    std::vector<Bytes> levels;
    // An unset level is left out altogether, not written as zero, so the mixer group can be
    // present but empty.
    if (values.mixer.crossfader) levels.push_back(doubleLeaf(1058, *values.mixer.crossfader));
    if (values.mixer.leftLevel) levels.push_back(doubleLeaf(1056, *values.mixer.leftLevel));
    if (values.mixer.rightLevel) levels.push_back(doubleLeaf(1057, *values.mixer.rightLevel));
    children.push_back(group(1024, levels));
  }
  if (values.fillTo > 0) {
    std::size_t used = 16;  // root header and trailer
    for (const Bytes& child : children) used += child.size();
    used += 16;  // the opaque group's own header and trailer
    std::vector<Bytes> unread;
    std::uint32_t serial = 0;
    const Bytes path = pathLeaf(999, utf16("/Music/unread/track.mp3"));
    // A round adds 1036 + 16 + 20 = 1072 bytes and needs at least 1100 to spare, so 28 or more
    // remain for the small leaves.
    while (used + path.size() + 64 <= values.fillTo) {
      unread.push_back(path);
      unread.push_back(integerLeaf(998, serial++));
      unread.push_back(doubleLeaf(997, serial * 0.5));
      used += path.size() + 16 + 20;
    }
    // Twelve- and sixteen-byte leaves make up any remainder from 36 bytes on;
    // smaller remainders were avoided by the loop above.
    std::size_t rest = values.fillTo > used ? values.fillTo - used : 0;
    while (rest > 48) {
      unread.push_back(integerLeaf(996, serial++));
      rest -= 16;
    }
    // Twelve-byte leaves bring the remainder to a multiple of 16: 40 becomes 28, then 16, which
    // one integer leaf fills.
    while (rest >= 12 && rest % 16 != 0) {
      unread.push_back(leaf(995, 0, {}));
      rest -= 12;
    }
    for (; rest >= 16; rest -= 16) unread.push_back(integerLeaf(996, serial++));
    children.push_back(group(512, unread));
  }
  return group(kRootTag, children);
}

}  // namespace glowmark::fixture
