/*
 * Parses a little-endian image of nested, tagged records into two decks and a mixer. The reader
 * first turns the root record into a tree, checking lengths and limits on the way down; parse then
 * picks fields by tag from the root, the decks and the mixer. Records with other tags must still
 * be well formed but are otherwise ignored. Leaf payloads point into the caller's image, so that
 * memory must stay unchanged until parse returns, while the snapshot owns its data.
 */
#include "serato/SeratoSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace glowmark {
namespace {

constexpr std::size_t kMaximumImageBytes = 1048576;
// The size of an empty group: three header words and the trailer.
constexpr std::size_t kMinimumImageBytes = 16;
constexpr int kMaximumDepth = 8;
// Groups and leaves count alike, the root included.
constexpr int kMaximumRecords = 4096;
// Stands in a group's last word, where a leaf carries its type.
constexpr std::uint32_t kGroupSentinel = 0xFFFFFFFFu;

constexpr std::uint32_t kRootTag = 0x005E7A70u;
constexpr std::uint32_t kBuildTag = 32;
constexpr std::uint32_t kDeckTag = 256;
constexpr std::uint32_t kOpaqueGroupTag = 512;
constexpr std::uint32_t kMixerTag = 1024;
constexpr std::uint32_t kDeckIndexTag = 261;
constexpr std::uint32_t kPositionTag = 275;
constexpr std::uint32_t kVelocityTag = 274;
constexpr std::uint32_t kAudioPathTag = 308;
constexpr std::uint32_t kVideoPathTag = 309;
constexpr std::uint32_t kCrossfaderTag = 1058;
constexpr std::uint32_t kLeftLevelTag = 1056;
constexpr std::uint32_t kRightLevelTag = 1057;

constexpr std::uint32_t kIntegerType = 259;
constexpr std::uint32_t kDoubleType = 257;
constexpr std::uint32_t kPathType = 263;
// A path field has a fixed size of 1024 bytes, or 512 UTF-16 units. One must be the terminator, so
// a path has at most 511.
constexpr std::size_t kPathPayloadBytes = 1024;
constexpr std::size_t kPathUnits = 512;

constexpr double kMaximumPosition = 172800;
constexpr double kMaximumVelocity = 64;

[[noreturn]] void fail(const char* message) {
  throw SeratoProtocolError::invalid(QString::fromLatin1(message));
}

// The tag alone decides whether a record has children. A tag not listed here is read as a leaf,
// and whatever is nested in it stays unparsed payload.
bool isGroupTag(std::uint32_t tag) {
  return tag == kDeckTag || tag == kOpaqueGroupTag || tag == kMixerTag || tag == kRootTag;
}

// One parsed record. A leaf's payload is a view into the image, which outlives
// the parse.
struct SeratoRecord {
  std::uint32_t tag = 0;
  std::uint32_t type = 0;
  // Byte offset just past the trailer, counted from the start of the image; the parent continues
  // its walk there.
  std::int64_t end = 0;
  bool isGroup = false;
  std::span<const std::uint8_t> payload;
  std::vector<SeratoRecord> children;

  // Looks at direct children only, and goes on after a match so that a second one is refused
  // instead of ignored. The pointer is valid as long as this record's children are.
  const SeratoRecord* field(std::uint32_t wanted) const {
    const SeratoRecord* found = nullptr;
    for (const SeratoRecord& child : children) {
      if (child.tag != wanted) continue;
      if (found) fail("Duplicate source field");
      found = &child;
    }
    return found;
  }

  std::optional<std::uint32_t> integer(std::uint32_t wanted) const {
    const SeratoRecord* record = field(wanted);
    if (!record) return std::nullopt;
    if (record->isGroup || record->type != kIntegerType || record->payload.size() != 4)
      fail("Invalid integer field type or size");
    const auto* p = record->payload.data();
    // Assembled byte by byte, so neither host byte order nor alignment matters: 01 02 00 00 gives
    // 513. The casts come before the shifts because a top byte of 0x80 or more would not fit a
    // signed int.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
  }

  std::optional<double> real(std::uint32_t wanted) const {
    const SeratoRecord* record = field(wanted);
    if (!record) return std::nullopt;
    if (record->isGroup || record->type != kDoubleType || record->payload.size() != 8)
      fail("Invalid double field type or size");
    std::uint64_t bits = 0;
    // Gathers from the last byte down: 00 00 00 00 00 00 F0 3F becomes 0x3FF0000000000000, which
    // is 1.0. Infinities and NaN get through here, so callers check for them.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | record->payload[std::size_t(i)];
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // Unlike integer and real, this throws when the field is absent. None means the field is there
  // but its text is empty.
  std::optional<QString> path(std::uint32_t wanted) const {
    const SeratoRecord* record = field(wanted);
    if (!record || record->isGroup || record->type != kPathType ||
        record->payload.size() != kPathPayloadBytes)
      fail("Invalid or absent media identity field");
    char16_t units[kPathUnits];
    std::size_t length = kPathUnits;
    for (std::size_t i = 0; i < kPathUnits; ++i) {
      units[i] = char16_t(record->payload[2 * i] | record->payload[2 * i + 1] << 8);
      // Only the first zero sets the length, so leftovers behind it are ignored: '/', 'a', 0, 'x'
      // gives length 2. A length still at 512 means no terminator was found.
      if (units[i] == 0 && length == kPathUnits) length = i;
    }
    if (length == kPathUnits) fail("Unterminated media identity");
    if (length == 0) return std::nullopt;
    for (std::size_t i = 0; i < length; ++i) {
      const char16_t u = units[i];
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (i + 1 >= length || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
          fail("Invalid media identity encoding");
        // Steps over the low half just checked, which would otherwise be refused as unpaired on
        // the next turn.
        ++i;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        fail("Invalid media identity encoding");
      }
    }
    // Surrogates are paired, so every control character is a single unit.
    if (units[0] != u'/') fail("Media identity is not a supported absolute local path");
    for (std::size_t i = 0; i < length; ++i)
      if (units[i] < 0x20 || units[i] == 0x7F) fail("Media identity is not a supported absolute local path");
    return QString::fromUtf16(units, qsizetype(length));
  }
};

class SeratoRecordReader {
 public:
  explicit SeratoRecordReader(std::span<const std::uint8_t> image) : image_(image) {}

  std::uint32_t word(std::int64_t offset) const {
    // Subtracting from the size, instead of adding to the offset, keeps the test from overflowing.
    if (offset < 0 || std::int64_t(image_.size()) - offset < 4) fail("Truncated source word");
    const auto* p = image_.data() + offset;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
  }

  // The limits are checked before the record is built, so a hostile image can
  // never make the parse allocate more than 4096 records or recurse deeper than
  // nine levels.
  SeratoRecord record(std::int64_t offset, std::int64_t limit, int depth) {
    // The count runs over the whole tree, so each parse needs a fresh reader. The twelve bytes
    // required below are the smallest record: tag, length and trailer.
    ++count_;
    if (depth > kMaximumDepth || count_ > kMaximumRecords || offset < 0 || limit - offset < 12)
      fail("Source record limits exceeded");
    SeratoRecord result;
    result.tag = word(offset);
    // Counted in 32-bit words, with tag, length and trailer included. With 40 bytes left before
    // the limit, 10 is accepted and 11 refused, so no record reaches beyond its parent.
    const std::uint32_t length = word(offset + 4);
    if (length < 3 || std::int64_t(length) > (limit - offset) / 4) fail("Invalid source record length");
    result.end = offset + 4 * std::int64_t(length);
    const std::uint32_t trailer = word(result.end - 4);
    if (isGroupTag(result.tag)) {
      // A group has a third header word, which is not examined, and its children start at byte 12.
      // An empty group thus takes four words; with three, that word and the trailer would
      // coincide.
      if (length == 3 || trailer != kGroupSentinel) fail("Invalid source group sentinel");
      result.isGroup = true;
      result.type = kGroupSentinel;
      std::int64_t position = offset + 12;
      while (position < result.end - 4) {
        // The child's limit stops short of this group's trailer. A child takes at least twelve
        // bytes, so the walk always advances, and a shorter remainder fails the child's limit
        // check.
        result.children.push_back(record(position, result.end - 4, depth + 1));
        position = result.children.back().end;
      }
      if (position != result.end - 4) fail("Incomplete source group");
    } else {
      result.type = trailer;
      // A leaf at offset 100 with length 4 ends at 116, and its payload is the four bytes from 108
      // to 111.
      result.payload = image_.subspan(std::size_t(offset + 8), std::size_t(result.end - 4 - (offset + 8)));
    }
    return result;
  }

 private:
  std::span<const std::uint8_t> image_;
  int count_ = 0;
};

// Both path fields must be present, though either may be empty. All five fields are read before
// the ranges are checked, so a wrong type is reported ahead of a bad value.
SeratoDeckState deckState(const SeratoRecord& deck) {
  if (!deck.isGroup) fail("Invalid or incomplete deck transport");
  const auto index = deck.integer(kDeckIndexTag);
  const auto position = deck.real(kPositionTag);
  const auto velocity = deck.real(kVelocityTag);
  auto audio = deck.path(kAudioPathTag);
  auto video = deck.path(kVideoPathTag);
  if (!index || *index > 1) fail("Invalid or incomplete deck transport");
  // NaN compares false against both bounds, so it needs the separate finiteness test.
  if (!position || !std::isfinite(*position) || *position < 0 || *position > kMaximumPosition)
    fail("Invalid or incomplete deck transport");
  if (!velocity || !std::isfinite(*velocity) || std::fabs(*velocity) > kMaximumVelocity)
    fail("Invalid or incomplete deck transport");
  return SeratoDeckState{.index = int(*index),
                         .audioPath = std::move(audio),
                         .videoPath = std::move(video),
                         .position = *position,
                         .velocity = *velocity};
}

}  // namespace

SeratoSnapshot SeratoSnapshot::parse(std::span<const std::uint8_t> image) {
  // An oversized image is emptied so that it fails the size test below with the same message.
  if (image.size() > kMaximumImageBytes) image = {};
  if (image.size() < kMinimumImageBytes || image.size() % 4 != 0) fail("Invalid source segment size");

  SeratoRecordReader reader(image);
  // The root must start at byte 0 but need not fill the image: bytes after it are not read, and
  // usedBytes tells where it ended.
  const SeratoRecord root = reader.record(0, std::int64_t(image.size()), 0);
  if (root.tag != kRootTag || !root.isGroup) fail("Unknown source root");

  const auto build = root.integer(kBuildTag);
  // Tested before the decks, so another build is reported as such and not as a deck fault.
  if (!build || std::int64_t(*build) != supportedBuild) fail("Unsupported Serato source build");

  // These pointers lead into root.children, which must not change while they are used.
  std::vector<const SeratoRecord*> deckGroups;
  for (const SeratoRecord& child : root.children)
    if (child.tag == kDeckTag) deckGroups.push_back(&child);
  if (deckGroups.size() != 2) fail("This profile requires exactly two deck groups");

  std::vector<SeratoDeckState> decks;
  decks.reserve(2);
  for (const SeratoRecord* group : deckGroups) decks.push_back(deckState(*group));
  // deckState admits only 0 and 1, so what fails here is the same index twice.
  if (!((decks[0].index == 0 && decks[1].index == 1) || (decks[0].index == 1 && decks[1].index == 0)))
    fail("Duplicate or ambiguous deck indexes");

  const SeratoRecord* mixer = nullptr;
  for (const SeratoRecord& child : root.children) {
    if (child.tag != kMixerTag) continue;
    if (mixer) fail("Ambiguous mixer group");
    mixer = &child;
  }

  // The image may list the decks in either order; callers get index 0 first.
  std::stable_sort(decks.begin(), decks.end(),
                   [](const SeratoDeckState& a, const SeratoDeckState& b) { return a.index < b.index; });

  // A missing mixer and a missing field both give none. A value outside 0 to 1 throws and is not
  // clamped.
  const auto fader = [mixer](std::uint32_t tag) -> std::optional<double> {
    if (!mixer) return std::nullopt;
    const auto value = mixer->real(tag);
    if (value && (!std::isfinite(*value) || *value < 0 || *value > 1)) fail("Invalid mixer field");
    return value;
  };
  SeratoMixState mix;
  mix.crossfader = fader(kCrossfaderTag);
  mix.leftLevel = fader(kLeftLevelTag);
  mix.rightLevel = fader(kRightLevelTag);

  return SeratoSnapshot{
      .version = supportedBuild, .decks = std::move(decks), .mix = mix, .usedBytes = root.end};
}

SeratoSnapshot SeratoSnapshot::parse(const QByteArray& image) {
  return parse(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(image.constData()),
                                             std::size_t(image.size())));
}

}  // namespace glowmark
