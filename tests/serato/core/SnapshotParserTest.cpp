/*
 * Assembles source images record by record and checks what SeratoSnapshot::parse makes of them:
 * the exact message for each fault, the values read, and the limits still accepted. Small helpers
 * build on each other, from leaves to decks to a complete root with a supported build and two
 * valid decks. A test then spoils one part of that image, so the message it gets can be traced to
 * that part. Faulty images go through parseFailure(), good ones through parse().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "SeratoImageWriter.h"
#include "serato/SeratoSnapshot.h"

using namespace glowmark;
using namespace glowmark::fixture;

namespace {

// The order matters to the tests, which alter children by position: 0 is the index, 1 the
// position, 2 the velocity, 3 the audio path and 4 the video path.
std::vector<Bytes> deckChildren(std::uint32_t index, double position = 10, double velocity = 1) {
  return {integerLeaf(261, index), doubleLeaf(275, position), doubleLeaf(274, velocity),
          pathLeaf(308, utf16("/Music/a.mp3")), pathLeaf(309, utf16("/Videos/a.mp4"))};
}

Bytes root(std::vector<Bytes> children) {
  return group(kRootTag, children);
}

// The root with the build leaf and the two usual decks, then `extra`.
Bytes rootWith(std::vector<Bytes> extra, std::uint32_t build = 4093054) {
  std::vector<Bytes> children{integerLeaf(32, build), group(256, deckChildren(0)),
                              group(256, deckChildren(1))};
  children.insert(children.end(), extra.begin(), extra.end());
  return root(children);
}

// Only the first deck is replaced, and the second keeps index 1. Passing deckChildren(1) therefore
// gives two decks with the same index.
Bytes withDeck(std::vector<Bytes> deck0) {
  return root({integerLeaf(32, 4093054), group(256, deck0), group(256, deckChildren(1))});
}

Bytes withDeckPath(const std::u16string& units) {
  auto children = deckChildren(0);
  children[4] = pathLeaf(309, units);
  return withDeck(children);
}

Bytes withMixer(std::vector<Bytes> levels) {
  return rootWith({group(1024, levels)});
}

// Only a SeratoProtocolError becomes text; another exception would escape and fail the test.
// "(parsed)" matches no expected message, so an image accepted by mistake is reported too.
std::string parseFailure(const Bytes& image) {
  try {
    SeratoSnapshot::parse(std::span<const std::uint8_t>(image));
    return "(parsed)";
  } catch (const SeratoProtocolError& error) {
    return error.what();
  }
}

SeratoSnapshot parse(const Bytes& image) {
  return SeratoSnapshot::parse(std::span<const std::uint8_t>(image));
}

// Writes words without working out lengths or sentinels, for headers that the group and leaf
// helpers would not produce.
Bytes words(std::initializer_list<std::uint32_t> values) {
  Bytes out;
  for (auto w : values) appendWord(out, w);
  return out;
}

// Groups nested `levels` deep below the root, the innermost holding one leaf.
Bytes nested(int levels) {
  // With the root at depth 0, the groups take depths 1 to `levels` and the leaf lies one deeper.
  // So nested(7) reaches depth 8, which is accepted, and nested(8) reaches 9, which is not.
  Bytes inner = integerLeaf(999, 1);
  for (int i = 0; i < levels; ++i) inner = group(512, {inner});
  return inner;
}

// The total must be at least 14, since the subtraction below would otherwise wrap when turned into
// a size. For 4097 it adds 4083 empty leaves.
Bytes withRecordCount(int total) {
  // Root, build leaf and two decks of six records each make fourteen.
  std::vector<Bytes> extra(std::size_t(total - 14), leaf(999, 0, {}));
  return rootWith(extra);
}

struct FailureCase {
  const char* name;
  Bytes image;
  const char* message;
};

}  // namespace

TEST(SnapshotParser, RefusesEachFaultWithItsMessage) {
  Bytes badSentinel = rootWith({});
  // The last four bytes of the image are the root's closing sentinel, so this damages only that
  // word.
  std::fill(badSentinel.end() - 4, badSentinel.end(), 0);
  Bytes overlong = integerLeaf(999, 1);
  // Byte 4 is the lowest byte of the second word, which holds the record's length.
  overlong[4] = 200;  // claims 200 words inside a small root
  auto duplicatePosition = deckChildren(0);
  // Repeating a tag is a fault only where the parser reads that field; repeated unknown leaves are
  // accepted in the limits test.
  duplicatePosition.push_back(doubleLeaf(275, 3));
  auto positionAsInteger = deckChildren(0);
  positionAsInteger[1] = integerLeaf(275, 3);
  auto noPosition = deckChildren(0);
  noPosition.erase(noPosition.begin() + 1);
  auto shortPath = deckChildren(0);
  // A path of 511 units and its terminator fills 1024 bytes, so 1020 is one word short.
  shortPath[4] = leaf(309, kPathType, Bytes(1020, 0));
  auto noVideoPath = deckChildren(0);
  noVideoPath.pop_back();
  // 512 units leave no room for the terminating zero, one more than the longest path accepted.
  const std::u16string full(512, u'a');
  // The next double above the upper bound, so even the smallest step past 172800 has to be
  // refused.
  const double above = std::nextafter(172800.0, 1e9);
  // The negative number closest to zero, which does the same for the lower bound.
  const double below = -std::numeric_limits<double>::denorm_min();

  // Each image must fail at its own fault first, because the exact message is compared. The sizes
  // cover three separate reasons: 12 bytes is too short, 1048580 is four more than 1 MiB, and 1002
  // is no multiple of four.
  const FailureCase cases[] = {
      {"12 bytes", Bytes(12, 0), "Invalid source segment size"},
      {"1,048,580 bytes", Bytes(1048580, 0), "Invalid source segment size"},
      {"1,002 bytes", Bytes(1002, 0), "Invalid source segment size"},
      {"empty root", words({kRootTag, 4, 0, kGroupSentinel}), "Unsupported Serato source build"},
      {"deck tag as root", group(256, {integerLeaf(32, 4093054)}), "Unknown source root"},
      {"leaf as root", leaf(kRootTag + 1, 7, Bytes(8, 0)), "Unknown source root"},
      {"root of length 3", words({kRootTag, 3, kGroupSentinel, 0}), "Invalid source group sentinel"},
      {"group ending in 0", badSentinel, "Invalid source group sentinel"},
      {"child past its parent", root({overlong}), "Invalid source record length"},
      {"length below 3", words({kRootTag, 2, 0, kGroupSentinel}), "Invalid source record length"},
      {"nesting to depth 9", rootWith({nested(8)}), "Source record limits exceeded"},
      {"4097 records", withRecordCount(4097), "Source record limits exceeded"},
      {"build 4093055", rootWith({}, 4093055), "Unsupported Serato source build"},
      {"build as double", root({doubleLeaf(32, 4093054)}), "Invalid integer field type or size"},
      {"one deck", root({integerLeaf(32, 4093054), group(256, deckChildren(0))}),
       "This profile requires exactly two deck groups"},
      {"three decks", rootWith({group(256, deckChildren(1))}),
       "This profile requires exactly two deck groups"},
      {"two decks 0", withDeck(deckChildren(1)), "Duplicate or ambiguous deck indexes"},
      {"deck index 2", withDeck(deckChildren(2)), "Invalid or incomplete deck transport"},
      {"position above 172800", withDeck(deckChildren(0, above)), "Invalid or incomplete deck transport"},
      {"position below 0", withDeck(deckChildren(0, below)), "Invalid or incomplete deck transport"},
      {"position NaN", withDeck(deckChildren(0, std::nan(""))), "Invalid or incomplete deck transport"},
      {"velocity 64.5", withDeck(deckChildren(0, 1, 64.5)), "Invalid or incomplete deck transport"},
      {"no position", withDeck(noPosition), "Invalid or incomplete deck transport"},
      {"two positions", withDeck(duplicatePosition), "Duplicate source field"},
      {"position as integer", withDeck(positionAsInteger), "Invalid double field type or size"},
      {"512 path units", withDeckPath(full), "Unterminated media identity"},
      {"relative path", withDeckPath(u"Videos/a.mp4"),
       "Media identity is not a supported absolute local path"},
      {"tab in path", withDeckPath(u"/Videos/a\t.mp4"),
       "Media identity is not a supported absolute local path"},
      {"DEL in path", withDeckPath(u"/Videos/a\x7f.mp4"),
       "Media identity is not a supported absolute local path"},
      {"lone low surrogate", withDeckPath(std::u16string(1, char16_t(0xDC00))),
       "Invalid media identity encoding"},
      {"high surrogate at end", withDeckPath(u"/a" + std::u16string(1, char16_t(0xD800))),
       "Invalid media identity encoding"},
      {"path of 1020 bytes", withDeck(shortPath), "Invalid or absent media identity field"},
      {"no video path", withDeck(noVideoPath), "Invalid or absent media identity field"},
      {"crossfader 1.5", withMixer({doubleLeaf(1058, 1.5)}), "Invalid mixer field"},
      {"right level NaN", withMixer({doubleLeaf(1057, std::nan(""))}), "Invalid mixer field"},
      {"two mixers", rootWith({group(1024, {}), group(1024, {})}), "Ambiguous mixer group"},
  };
  for (const FailureCase& c : cases) EXPECT_EQ(parseFailure(c.image), c.message) << c.name;
}

TEST(SnapshotParser, ReadsDecksAndMixer) {
  ImageValues values;
  // Position 172800 and velocities of -64 and 64 are the accepted ends of their ranges. The empty
  // paths must come back as absent and not as empty strings.
  values.decks[0] = {1, 172800, -64, "/Music/Ünïcode 🎵.mp3", ""};
  values.decks[1] = {0, 0, 64, "", "/Videos/clip.mov"};
  // The crossfader at 0 and the missing left level must stay distinct: the first reads as 0.0, the
  // second as no value.
  values.mixer = {.present = true, .crossfader = 0, .leftLevel = std::nullopt, .rightLevel = 1};
  Bytes image = glowmark::fixture::image(values);
  // Taken before the padding is added, because usedBytes counts the root record and not the whole
  // image.
  const auto rootBytes = std::int64_t(image.size());
  image.resize(image.size() + 64, 0xAB);  // bytes after the root are not read

  const SeratoSnapshot snapshot = parse(image);
  EXPECT_EQ(snapshot.version, SeratoSnapshot::supportedBuild);
  EXPECT_EQ(snapshot.usedBytes, rootBytes);
  // An assertion, since the lines below index into the decks and must not run on a shorter list.
  ASSERT_EQ(snapshot.decks.size(), 2u);
  // Stored as index 1 then 0, returned in index order.
  EXPECT_EQ(snapshot.decks[0], (SeratoDeckState{0, std::nullopt, QStringLiteral("/Videos/clip.mov"), 0, 64}));
  EXPECT_EQ(snapshot.decks[1],
            (SeratoDeckState{1, QStringLiteral("/Music/Ünïcode 🎵.mp3"), std::nullopt, 172800, -64}));
  EXPECT_EQ(snapshot.mix, (SeratoMixState{0.0, std::nullopt, 1.0}));
}

TEST(SnapshotParser, AcceptsTheLimitsThemselves) {
  EXPECT_NO_THROW(parse(rootWith({nested(7)})));  // deepest record at depth 8
  EXPECT_NO_THROW(parse(withRecordCount(4096)));
  EXPECT_NO_THROW(parse(rootWith({integerLeaf(999, 1), integerLeaf(999, 2)})));  // unread duplicates

  // The slash and 510 letters make 511 units, which with the terminator fill the field exactly.
  const std::u16string longest = u"/" + std::u16string(510, u'v');
  const SeratoSnapshot snapshot = parse(withDeckPath(longest));
  EXPECT_EQ(snapshot.decks[0].videoPath->size(), 511);

  // Without a mixer group the image is still valid, and all three mix values are absent.
  ImageValues noMixer;
  noMixer.mixer.present = false;
  EXPECT_EQ(parse(image(noMixer)).mix, SeratoMixState{});
  // The mixer fields are optional one by one: levels without a crossfader are read, and the
  // crossfader stays empty.
  EXPECT_EQ(parse(withMixer({doubleLeaf(1056, 0.25), doubleLeaf(1057, 0.75)})).mix,
            (SeratoMixState{std::nullopt, 0.25, 0.75}));
}
