/*
 * Checks that a CD+G decoder turns a stream of packets into the right canvas, palette, transparent
 * colour and scroll offsets at any play time. Each test builds a program with CDGPackets, seeks a
 * decoder to a time and reads its public state or its image. A seek applies packets up to that
 * time at 300 a second, and a seek to an earlier time must give the same state as decoding afresh.
 * The expected values rest on a canvas of 300×216 colour indices in tiles of 6×12, with a visible
 * window of 288×192 inside the border.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include "CDGPackets.h"
#include "media/CDGDecoder.h"
#include "scene/Canvas.h"

using namespace glowmark;
using test::CDGPackets;

namespace {

// Pixels are stored row by row, 300 to a row, one colour index each: (6, 12) is at 12 × 300 + 6 =
// 3606.
int pixel(const CDGDecoder& d, int x, int y) {
  return d.pixels[std::size_t(y * 300 + x)];
}

// Seeks to the middle of packet `n`'s time slot, away from rounding questions.
void seekPackets(CDGDecoder& d, const CDGProgram& program, int n) {
  // Leaves exactly `n` packets applied, numbers 0 to n − 1. For n = 3 the time is 3.5 / 300 s,
  // half a packet from either boundary.
  d.seek((n + 0.5) / 300.0, program);
}

std::size_t countOf(const CDGDecoder& d, int colour) {
  return std::size_t(std::count(d.pixels.begin(), d.pixels.end(), std::uint8_t(colour)));
}

// Covers the whole decoder state these tests know. The pixels are compared inside EXPECT_TRUE, so
// a mismatch does not print 64,800 values.
void expectSameState(const CDGDecoder& a, const CDGDecoder& b, const char* where) {
  EXPECT_EQ(a.position, b.position) << where;
  EXPECT_TRUE(a.pixels == b.pixels) << where;
  EXPECT_EQ(a.palette, b.palette) << where;
  EXPECT_EQ(a.transparent, b.transparent) << where;
  EXPECT_EQ(a.horizontalOffset, b.horizontalOffset) << where;
  EXPECT_EQ(a.verticalOffset, b.verticalOffset) << where;
}

// Counts fully opaque pixels only; each comparison adds 0 or 1.
int opaquePixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) == 255;
  return count;
}

}  // namespace

TEST(CDGDecoder, StartsBlackAndOpaque) {
  const CDGDecoder d;
  // 64,800 is the whole canvas, 300 × 216. Palette entries are RGBA with alpha in the low byte, so
  // 0x000000FF is opaque black.
  EXPECT_EQ(countOf(d, 0), 64800u);
  for (std::uint32_t entry : d.palette) EXPECT_EQ(entry, 0x000000FFu);
  EXPECT_EQ(d.position, 0);
  EXPECT_FALSE(d.transparent.has_value());
  EXPECT_EQ(d.horizontalOffset, 0);
  EXPECT_EQ(d.verticalOffset, 0);
}

TEST(CDGDecoder, SixPacketProgramForwardBackwardAndReset) {
  const CDGProgram program = CDGPackets()
                                 .colours(false, {{0, 0, 0}, {15, 0, 0}})
                                 .memoryPreset(0)
                                 .dot(0, 1, 1, 1)
                                 .dot(0, 1, 1, 1, true)
                                 .transparent(0)
                                 .scrollPreset(0, 16, 0)
                                 .program();
  CDGDecoder d;
  // Three packets are the colour table, the preset and the first dot. Tile row 1, column 1 starts
  // at x = 6, y = 12, which is index 3606.
  seekPackets(d, program, 3);
  EXPECT_EQ(d.palette[1], 0xFF0000FFu);
  EXPECT_EQ(d.palette[2], 0x000000FFu);
  EXPECT_EQ(d.pixels[3606], 1);  // (6, 12)
  seekPackets(d, program, 4);
  EXPECT_EQ(d.pixels[3606], 0);  // XOR with the same tile clears it
  // Going back must bring back the dot that packet 4 erased, although XOR left no trace of it on
  // the canvas.
  seekPackets(d, program, 3);
  EXPECT_EQ(d.pixels[3606], 1);
  EXPECT_EQ(d.position, 3);
  seekPackets(d, program, 6);
  EXPECT_EQ(d.transparent, std::optional<std::uint8_t>(0));
  // The scroll moves the canvas 6 pixels right, so the dot from (6, 12) would land here had the
  // XOR not cleared it.
  EXPECT_EQ(d.pixels[3612], 0);  // (12, 12)
  // A time that is not a number puts the decoder back in its starting state, not just at position
  // 0.
  d.seek(std::nan(""), program);
  expectSameState(d, CDGDecoder{}, "after NaN");
}

TEST(CDGDecoder, PlayTimeBecomesAPacketCount) {
  CDGPackets packets;
  // Packet i fills the canvas with colour i + 1, so the fill colour alone tells how many packets
  // were applied.
  for (int i = 0; i < 10; ++i) packets.memoryPreset(i + 1);
  const CDGProgram program = packets.program();
  const double inf = std::numeric_limits<double>::infinity();
  // The fractional times lie just above a packet boundary: 0.0066667 × 300 is barely over 2, so 2
  // packets count. A time past the end stops at the 10 packets there are, while negative and
  // non-finite times, even positive infinity, give 0.
  const struct {
    double seconds;
    qint64 packets;
  } cases[] = {{0.0066667, 2}, {0.0100000333, 3}, {0.0133333667, 4}, {0.0200000333, 6}, {1'000'000, 10},
               {0, 0},         {-1, 0},           {inf, 0},          {-inf, 0},         {std::nan(""), 0}};
  for (const auto& c : cases) {
    for (const bool fromEnd : {false, true}) {
      CDGDecoder d;
      // Starting from the end makes the second seek go backward, and the result must not depend on
      // the direction.
      if (fromEnd) d.seek(10, program);
      d.seek(c.seconds, program);
      EXPECT_EQ(d.position, c.packets) << c.seconds;
      EXPECT_EQ(countOf(d, int(c.packets)), 64800u) << c.seconds;  // preset n drew colour n
    }
  }
}

TEST(CDGDecoder, TilesDrawBitsLeftToRightAndXorKeepsFourBits) {
  const CDGProgram program = CDGPackets()
                                 .tile(3, 12, 2, 4, {0b101001, 0b011110})
                                 .tile(5, 15, 2, 4, {0b110000}, true)
                                 // Data bytes keep their low 6 bits only: this is row 2, column 4.
                                 .tile(0xC0 | 1, 0x40 | 2, 0x80 | 2, 0xC0 | 4, {}, true)
                                 .program();
  CDGDecoder d;
  // Tile column 4 × 6 = 24 and tile row 2 × 12 = 24.
  const int x0 = 24, y0 = 24;
  seekPackets(d, program, 1);
  // Bit 5 is the leftmost pixel; a set bit takes the second colour and a clear bit the first. So
  // 101001 with colours 3 and 12 gives 12, 3, 12, 3, 3, 12. Tile rows without data are all clear
  // bits, hence colour 3 in the last row.
  const int first[6] = {12, 3, 12, 3, 3, 12}, second[6] = {3, 12, 12, 12, 12, 3};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(pixel(d, x0 + k, y0), first[k]) << k;
    EXPECT_EQ(pixel(d, x0 + k, y0 + 1), second[k]) << k;
    EXPECT_EQ(pixel(d, x0 + k, y0 + 11), 3) << k;
  }
  EXPECT_EQ(pixel(d, x0 - 1, y0), 0);
  EXPECT_EQ(pixel(d, x0 + 6, y0), 0);
  // One tile covers 6 × 12 = 72 pixels, and nothing outside it may change.
  EXPECT_EQ(countOf(d, 0), 64800u - 72);

  seekPackets(d, program, 2);
  // In XOR mode the bit picks which colour is combined with the old index: 15 for the two set
  // bits, 5 elsewhere. The first pixel becomes 12 ^ 15 = 3 and the third 12 ^ 5 = 9.
  EXPECT_EQ(pixel(d, x0, y0), 12 ^ 15);
  EXPECT_EQ(pixel(d, x0 + 1, y0), 3 ^ 15);
  EXPECT_EQ(pixel(d, x0 + 2, y0), 12 ^ 5);
  EXPECT_EQ(pixel(d, x0, y0 + 5), 3 ^ 5);

  seekPackets(d, program, 3);  // every pixel XOR colour0 = 1
  EXPECT_EQ(pixel(d, x0, y0), 12 ^ 15 ^ 1);
  EXPECT_EQ(pixel(d, x0, y0 + 11), 3 ^ 5 ^ 1);
}

TEST(CDGDecoder, PresetsFillCanvasOrBorder) {
  const CDGProgram program = CDGPackets().memoryPreset(6).borderPreset(3).program();
  CDGDecoder d;
  seekPackets(d, program, 1);
  EXPECT_EQ(countOf(d, 6), 64800u);
  seekPackets(d, program, 2);
  // The border is 6 columns at each side and 12 rows at top and bottom, which leaves 288 × 192
  // pixels of the earlier preset.
  EXPECT_EQ(countOf(d, 3), 64800u - 288u * 192u);
  // These points touch the inner and outer edges of the border; the four below are the corners of
  // the area it must leave alone.
  for (auto [x, y] : {std::pair{0, 0}, {5, 100}, {294, 100}, {100, 11}, {100, 204}, {299, 215}})
    EXPECT_EQ(pixel(d, x, y), 3) << x << "," << y;
  for (auto [x, y] : {std::pair{6, 12}, {293, 12}, {6, 203}, {293, 203}})
    EXPECT_EQ(pixel(d, x, y), 6) << x << "," << y;
}

TEST(CDGDecoder, MalformedPacketsAreSkippedButCounted) {
  // The grid has 18 tile rows and 50 columns, so row 18 and column 50 are the first invalid ones.
  // A colour above 15 carries channel bits, and a preset with a nonzero repeat number has nothing
  // new to draw.
  const CDGProgram program = CDGPackets()
                                 .dot(16, 1, 0, 0)      // sub-channel in colour0
                                 .dot(0, 32 | 1, 0, 0)  // sub-channel in colour1
                                 .dot(0, 1, 18, 0)      // below the grid
                                 .dot(0, 1, 0, 50)      // right of the grid
                                 .dot(0, 1, 31, 63)
                                 .memoryPreset(5, 1)          // a repeat
                                 .graphics(3, {5})            // not an instruction
                                 .packet(8, 1, {5})           // not TV graphics
                                 .packet(0x49, 0x41, {0x47})  // masked: TV graphics memory preset 7
                                 .program();
  CDGDecoder d;
  seekPackets(d, program, 8);
  EXPECT_EQ(d.position, 8);
  CDGDecoder untouched;
  // Position is the only field the eight skipped packets may change. They still take up their time
  // slots, or everything after them would play too early.
  untouched.position = 8;
  expectSameState(d, untouched, "after malformed packets");
  // Only the low 6 bits count: 0x49 is 9, 0x41 is 1 and 0x47 is 7, so this packet is a valid
  // preset.
  seekPackets(d, program, 9);
  EXPECT_EQ(countOf(d, 7), 64800u);
}

TEST(CDGDecoder, ScrollCopyWrapsAndScrollPresetFills) {
  // Marker A sits at the top-left canvas pixel, marker B at the top-left of the bottom-right tile.
  constexpr int kFill = 9;
  // In each scroll byte, bits 4 and 5 give the direction and the low bits the offset. 0x13 moves
  // right one tile with offset 3. 0x37 has both direction bits set, so nothing moves, and its
  // offset 7 is held to 5. Vertical offsets are held to 11, as with 0x1F and 0x3C.
  const struct {
    int horizontal, vertical;
    std::pair<int, int> a, aWrapped, b, bWrapped;  // where each marker lands; {-1,-1}: it left the canvas
    std::pair<int, int> filled;                    // a pixel the preset fills ({-1,-1}: none)
    int offsetX, offsetY;
  } cases[] = {
      {0x10, 0, {6, 0}, {6, 0}, {-1, -1}, {0, 204}, {0, 100}, 0, 0},            // right
      {0x20, 0, {-1, -1}, {294, 0}, {288, 204}, {288, 204}, {299, 100}, 0, 0},  // left
      {0, 0x10, {0, 12}, {0, 12}, {-1, -1}, {294, 0}, {100, 0}, 0, 0},          // down
      {0, 0x20, {-1, -1}, {0, 204}, {294, 192}, {294, 192}, {100, 215}, 0, 0},  // up
      {0x13, 0x1F, {6, 12}, {6, 12}, {-1, -1}, {0, 0}, {0, 100}, 3, 11},        // right and down, offsets
      {0x37, 0x3C, {0, 0}, {0, 0}, {294, 204}, {294, 204}, {-1, -1}, 5, 11},    // no move, offsets clamped
  };
  for (const auto& c : cases) {
    for (const bool wrap : {false, true}) {
      const CDGProgram program = CDGPackets()
                                     .memoryPreset(0)
                                     .dot(0, 5, 0, 0)
                                     .dot(0, 7, 17, 49)
                                     .graphics(wrap ? 24 : 20, {kFill, c.horizontal, c.vertical})
                                     .program();
      CDGDecoder d;
      // One second is 300 slots, far more than the four packets, so the whole program is applied.
      d.seek(1, program);
      const auto where =
          QString("h %1 v %2 %3").arg(c.horizontal).arg(c.vertical).arg(wrap ? "copy" : "preset");
      const auto a = wrap ? c.aWrapped : c.a;
      const auto b = wrap ? c.bWrapped : c.b;
      // Marker A is one pixel of colour 5: it appears exactly once, or not at all when a preset
      // scroll pushed it off the canvas.
      EXPECT_EQ(countOf(d, 5), a.first < 0 ? 0u : 1u) << qPrintable(where);
      EXPECT_EQ(countOf(d, 7), b.first < 0 ? 0u : 1u) << qPrintable(where);
      if (a.first >= 0) {
        EXPECT_EQ(pixel(d, a.first, a.second), 5) << qPrintable(where);
      }
      if (b.first >= 0) {
        EXPECT_EQ(pixel(d, b.first, b.second), 7) << qPrintable(where);
      }
      if (c.filled.first >= 0) {
        // A copy brings the opposite edge round, which is colour 0 at these points; a preset
        // paints the uncovered strip with the fill colour.
        EXPECT_EQ(pixel(d, c.filled.first, c.filled.second), wrap ? 0 : kFill) << qPrintable(where);
      }
      if (wrap) {
        EXPECT_EQ(countOf(d, kFill), 0u) << qPrintable(where);
      }
      EXPECT_EQ(d.horizontalOffset, c.offsetX) << qPrintable(where);
      EXPECT_EQ(d.verticalOffset, c.offsetY) << qPrintable(where);
    }
  }
}

TEST(CDGDecoder, ScrollPresetFillsTheWholeExposedStrip) {
  const CDGProgram program = CDGPackets()
                                 .colours(false, {{0, 0, 0}, {15, 0, 0}})
                                 .memoryPreset(0)
                                 .dot(0, 1, 1, 1)
                                 .scrollPreset(4, 16, 32)  // right and up
                                 .program();
  CDGDecoder d;
  seekPackets(d, program, 4);
  // The dot at (6, 12) moves 6 right and 12 up.
  EXPECT_EQ(pixel(d, 12, 0), 1);
  // The strip is 6 columns of 216 plus 12 rows of 300, less the 6 × 12 corner counted in both:
  // 4,824 pixels.
  EXPECT_EQ(countOf(d, 4), std::size_t(6 * 216 + 12 * 300 - 6 * 12));
  for (int y = 0; y < 216; ++y) EXPECT_EQ(pixel(d, 0, y), 4);
  for (int x = 0; x < 300; ++x) EXPECT_EQ(pixel(d, x, 215), 4);
}

TEST(CDGDecoder, ColourTablesWidenFourBitComponents) {
  // The second packet loads the upper half of the palette, so its fourth colour becomes entry 11.
  // A component is widened by repeating its digit: {3, 10, 5} becomes 33 AA 55.
  const CDGProgram program =
      CDGPackets()
          .colours(false, {{15, 15, 15}, {1, 2, 3}, {0, 15, 0}, {8, 4, 12}})
          .colours(
              true,
              {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {3, 10, 5}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {15, 0, 15}})
          .program();
  CDGDecoder d;
  d.seek(1, program);
  EXPECT_EQ(d.palette[0], 0xFFFFFFFFu);
  EXPECT_EQ(d.palette[1], 0x112233FFu);
  EXPECT_EQ(d.palette[2], 0x00FF00FFu);
  EXPECT_EQ(d.palette[3], 0x8844CCFFu);
  EXPECT_EQ(d.palette[4], 0x000000FFu);  // a loaded entry with all components 0
  EXPECT_EQ(d.palette[11], 0x33AA55FFu);
  EXPECT_EQ(d.palette[15], 0xFF00FFFFu);
}

TEST(CDGDecoder, ImageShowsTheOffsetWindowWithTransparency) {
  const CDGProgram program = CDGPackets()
                                 .colours(false, {{0, 0, 0}, {15, 0, 0}, {0, 0, 15}})
                                 .memoryPreset(0)
                                 .borderPreset(2)
                                 .tile(0, 1, 1, 1, {16})  // canvas (7, 12) red
                                 .transparent(0)
                                 .scrollPreset(0, 1, 0)   // offsets (1, 0), no movement
                                 .scrollPreset(0, 0, 11)  // offsets (0, 11)
                                 .program();
  CDGDecoder d;
  // Stops before the transparent packet, so the image must still be opaque everywhere.
  seekPackets(d, program, 4);
  QImage image = d.image();
  ASSERT_EQ(image.size(), QSize(288, 192));
  ASSERT_EQ(image.format(), QImage::Format_RGBA8888);
  // The window starts at canvas (6, 12) while the offsets are 0, so canvas (7, 12) is image (1,
  // 0).
  EXPECT_EQ(image.pixel(1, 0), qRgba(255, 0, 0, 255));
  EXPECT_EQ(image.pixel(0, 0), qRgba(0, 0, 0, 255));
  EXPECT_EQ(image.pixel(287, 191), qRgba(0, 0, 0, 255));  // the border stays outside the window
  EXPECT_EQ(opaquePixels(image), 288 * 192);

  // Horizontal offset 1 moves the window one column right: the red pixel shifts to image column 0,
  // and the first column of the right border comes into view.
  seekPackets(d, program, 6);
  image = d.image();
  EXPECT_EQ(image.pixel(0, 0), qRgba(255, 0, 0, 255));
  EXPECT_EQ(image.pixel(287, 100), qRgba(0, 0, 255, 255));  // canvas column 294
  const QRgb clear = image.pixel(1, 1);
  EXPECT_EQ(qAlpha(clear), 0);
  EXPECT_EQ(clear & 0xFFFFFF, 0u);  // still its palette colour, not premultiplied away
  // The red pixel plus one border column of 192 rows; the rest is the transparent colour 0.
  EXPECT_EQ(opaquePixels(image), 1 + 192);

  // The window now starts at canvas row 12 + 11 = 23. That leaves the red pixel above it and shows
  // 11 rows of the bottom border.
  seekPackets(d, program, 7);
  image = d.image();
  EXPECT_EQ(qAlpha(image.pixel(0, 180)), 0);              // canvas row 203
  EXPECT_EQ(image.pixel(0, 181), qRgba(0, 0, 255, 255));  // canvas row 204
  EXPECT_EQ(opaquePixels(image), 11 * 288);
  EXPECT_EQ(CDGDecoder::kDisplaySize, QSize(256, 192));
  // The picture carries its display shape: 4:3, as 256×192.
  EXPECT_NEAR(canvas::displaySize(image).width(), 256, 0.5);
  EXPECT_EQ(canvas::displaySize(image).height(), 192);
}

TEST(CDGDecoder, ForwardThenBackwardMatchesAFreshDecode) {
  // Random packets of every instruction, one in five no graphics at all.
  std::mt19937 random(7);
  // Repeated numbers set the weight: five of the thirteen entries are tile packets (6 and 38).
  // Number 3 is not an instruction and must be skipped.
  const int instructions[] = {1, 2, 6, 6, 6, 38, 38, 20, 24, 28, 30, 31, 3};
  CDGPackets packets;
  // 3,000 packets last 10 seconds.
  for (int n = 0; n < 3000; ++n) {
    const int instruction = instructions[random() % std::size(instructions)];
    std::array<int, 16> data;
    for (int& value : data) value = int(random() % 64);
    // A nonzero repeat number makes the decoder skip the preset. Otherwise frequent presets would
    // keep wiping the canvas and leave little state to compare.
    if (instruction == 1) data[1] = random() % 3 == 0 ? 0 : 1;  // mostly repeats, as on discs
    if (instruction == 6 || instruction == 38) {
      data[0] &= random() % 8 == 0 ? 0x3F : 0x0F;  // now and then another sub-channel
      data[1] &= 0x0F;
      // Row and column are kept inside the grid. Values up to 63 would often miss it, and those
      // tiles would draw nothing.
      data[2] = int(random() % 18);
      data[3] = int(random() % 50);
    }
    packets.packet(random() % 5 == 0 ? 0 : 9, instruction, data);
  }
  const CDGProgram program = packets.program();

  CDGDecoder playing;
  // Plays at 30 frames a second, 10 packets a frame, up to the last packet, so the state is built
  // from many small forward steps.
  for (int frame = 0; frame <= 300; ++frame) playing.seek(frame / 30.0, program);
  // From 10 s the times go back, forward, back, forward and back again. The last, 0.0035 s, leaves
  // just one packet applied.
  for (const double t : {4.2, 7.77, 0.5, 9.99, 0.0035}) {
    playing.seek(t, program);
    // The reference decoder reaches the same time in one forward seek from its starting state.
    CDGDecoder fresh;
    fresh.seek(t, program);
    expectSameState(playing, fresh, qPrintable(QString::number(t)));
    EXPECT_EQ(playing.image(), fresh.image());
  }
}
