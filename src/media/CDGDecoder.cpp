#include "media/CDGDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace glowmark {

namespace {

using Byte = std::uint8_t;

constexpr int kTileWidth = 6;
constexpr int kTileHeight = 12;
constexpr int kTileColumns = CDGDecoder::kWidth / kTileWidth;  // 50
constexpr int kTileRows = CDGDecoder::kHeight / kTileHeight;   // 18

enum Instruction : Byte {
  kMemoryPreset = 1,
  kBorderPreset = 2,
  kTileBlock = 6,
  kScrollPreset = 20,
  kScrollCopy = 24,
  kDefineTransparent = 28,
  kLoadColoursLow = 30,
  kLoadColoursHigh = 31,
  kTileBlockXor = 38,
};

void memoryPreset(CDGDecoder& d, const Byte* data) {
  // Discs repeat the preset for error resilience; only the first copy is drawn.
  if ((data[1] & 0x0F) != 0) return;
  d.pixels.fill(data[0] & 0x0F);
}

void borderPreset(CDGDecoder& d, const Byte* data) {
  const Byte colour = data[0] & 0x0F;
  constexpr int W = CDGDecoder::kWidth, B = CDGDecoder::kBorderColumns, R = CDGDecoder::kBorderRows;
  Byte* p = d.pixels.data();
  std::memset(p, colour, R * W);
  std::memset(p + (CDGDecoder::kHeight - R) * W, colour, R * W);
  for (int row = R; row < CDGDecoder::kHeight - R; ++row) {
    std::memset(p + row * W, colour, B);
    std::memset(p + row * W + W - B, colour, B);
  }
}

void tileBlock(CDGDecoder& d, const Byte* data, bool exclusiveOr) {
  // Those bits carry a sub-channel number; only channel 0 is drawn.
  if ((data[0] & 0x30) != 0 || (data[1] & 0x30) != 0) return;
  const int row = data[2] & 0x1F;
  const int column = data[3] & 0x3F;
  if (row >= kTileRows || column >= kTileColumns) return;
  const Byte colours[2] = {data[0], data[1]};
  Byte* line = d.pixels.data() + row * kTileHeight * CDGDecoder::kWidth + column * kTileWidth;
  for (int r = 0; r < kTileHeight; ++r, line += CDGDecoder::kWidth) {
    const Byte bits = data[4 + r];
    for (int k = 0; k < kTileWidth; ++k) {
      const Byte colour = colours[(bits >> (5 - k)) & 1];
      line[k] = exclusiveOr ? Byte((line[k] ^ colour) & 0x0F) : colour;
    }
  }
}

// Moves the bytes of [begin, begin + length) by `by` places, toward the end when
// positive. The bytes pushed out at one end come back at the other when
// wrapping; otherwise the vacated places take `fill`.
void shiftBytes(Byte* begin, std::size_t length, std::ptrdiff_t by, bool wrap, Byte fill) {
  std::array<Byte, kTileHeight * CDGDecoder::kWidth> saved;  // the largest shift: one tile row
  const std::size_t n = std::size_t(std::abs(by));
  Byte* leaving = by > 0 ? begin + length - n : begin;
  Byte* vacated = by > 0 ? begin : begin + length - n;
  if (wrap) std::memcpy(saved.data(), leaving, n);
  if (by > 0)
    std::memmove(begin + n, begin, length - n);
  else
    std::memmove(begin, begin + n, length - n);
  if (wrap)
    std::memcpy(vacated, saved.data(), n);
  else
    std::memset(vacated, fill, n);
}

int scrollStep(int command, int tileSize) {
  if (command == 1) return tileSize;
  if (command == 2) return -tileSize;
  return 0;
}

void scroll(CDGDecoder& d, const Byte* data, bool wrap) {
  const Byte fill = data[0] & 0x0F;
  const int horizontal = data[1];
  const int vertical = data[2];
  d.horizontalOffset = std::min(horizontal & 0x07, 5);
  d.verticalOffset = std::min(vertical & 0x0F, 11);
  const int dx = scrollStep((horizontal >> 4) & 3, kTileWidth);
  const int dy = scrollStep((vertical >> 4) & 3, kTileHeight);
  // A move in both directions is the vertical move followed by the horizontal
  // one: for wrapping that is plain, and with a fill a pixel ends up filled
  // exactly when either of its source coordinates lay outside the canvas.
  if (dy != 0)
    shiftBytes(d.pixels.data(), d.pixels.size(), std::ptrdiff_t(dy) * CDGDecoder::kWidth, wrap, fill);
  if (dx != 0)
    for (int row = 0; row < CDGDecoder::kHeight; ++row)
      shiftBytes(d.pixels.data() + row * CDGDecoder::kWidth, CDGDecoder::kWidth, dx, wrap, fill);
}

void loadColours(CDGDecoder& d, const Byte* data, int base) {
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t high = data[2 * i];
    const std::uint32_t low = data[2 * i + 1];
    const std::uint32_t red = (high >> 2) & 0x0F;
    const std::uint32_t green = ((high & 0x03) << 2) | ((low >> 4) & 0x03);
    const std::uint32_t blue = low & 0x0F;
    d.palette[std::size_t(base + i)] = (red * 17) << 24 | (green * 17) << 16 | (blue * 17) << 8 | 255u;
  }
}

void applyPacket(CDGDecoder& d, const Byte* packet) {
  if ((packet[0] & 0x3F) != 9) return;
  Byte data[16];
  for (int i = 0; i < 16; ++i) data[i] = packet[4 + i] & 0x3F;
  switch (packet[1] & 0x3F) {
    case kMemoryPreset:
      memoryPreset(d, data);
      break;
    case kBorderPreset:
      borderPreset(d, data);
      break;
    case kTileBlock:
      tileBlock(d, data, false);
      break;
    case kTileBlockXor:
      tileBlock(d, data, true);
      break;
    case kScrollPreset:
      scroll(d, data, false);
      break;
    case kScrollCopy:
      scroll(d, data, true);
      break;
    case kDefineTransparent:
      d.transparent = Byte(data[0] & 0x0F);
      break;
    case kLoadColoursLow:
      loadColours(d, data, 0);
      break;
    case kLoadColoursHigh:
      loadColours(d, data, 8);
      break;
    default:
      break;  // unknown instructions are skipped, never an error
  }
}

qint64 targetPacket(double seconds, qint64 packetCount) {
  if (!std::isfinite(seconds)) return 0;
  const double clamped = std::clamp(seconds, 0.0, double(CDGProgram::kMaxSeconds));
  return std::min(qint64(clamped * CDGProgram::kPacketsPerSecond), packetCount);
}

}  // namespace

void CDGDecoder::reset() {
  *this = CDGDecoder{};
}

void CDGDecoder::seek(double seconds, const CDGProgram& program) {
  const qint64 target = targetPacket(seconds, program.packetCount());
  // A negative position can only come from a hand-made state; it has no packet to continue from.
  if (target < position || position < 0) {
    reset();
    if (target == 0) return;
  }
  if (target == position) return;
  const Byte* bytes = reinterpret_cast<const Byte*>(program.bytes().constData());
  for (qint64 n = position; n < target; ++n) applyPacket(*this, bytes + n * CDGProgram::kPacketSize);
  position = target;
}

QImage CDGDecoder::image() const {
  QImage picture(kVisibleWidth, kVisibleHeight, QImage::Format_RGBA8888);
  if (picture.isNull()) return {};
  // The display size travels with the picture as its resolution, 72 dots per inch
  // down and 288/256 of that across, and so into the PNG of a karaoke poster.
  picture.setDotsPerMeterY(kDotsPerMeter);
  picture.setDotsPerMeterX(qRound(kDotsPerMeter * double(kVisibleWidth) / kDisplaySize.width()));
  // Each colour as the four bytes of one output pixel, in memory order.
  std::array<std::uint32_t, 16> colours;
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t c = palette[std::size_t(i)];
    const bool clear = transparent.has_value() && *transparent == i;
    const Byte rgba[4] = {Byte(c >> 24), Byte(c >> 16), Byte(c >> 8), Byte(clear ? 0 : 255)};
    std::memcpy(&colours[std::size_t(i)], rgba, 4);
  }
  // The offsets are public fields: a hand-made value out of range is brought back
  // inside, which also keeps every row and column read inside the canvas.
  const int left = kBorderColumns + std::clamp(horizontalOffset, 0, 5);
  const int top = kBorderRows + std::clamp(verticalOffset, 0, 11);
  static_assert(kBorderColumns + 5 + kVisibleWidth <= kWidth && kBorderRows + 11 + kVisibleHeight <= kHeight);
  // Plain pointers and four pixels a step: the picture is made thirty times a second,
  // and in builds without optimisation every array access would be a call.
  static_assert(kVisibleWidth % 4 == 0);
  const std::uint32_t* lut = colours.data();
  Byte* out = picture.bits();
  const qsizetype stride = picture.bytesPerLine();
  for (int y = 0; y < kVisibleHeight; ++y, out += stride) {
    const Byte* source = pixels.data() + (top + y) * kWidth + left;
    std::uint32_t* line = reinterpret_cast<std::uint32_t*>(out);  // rows of 32-bit pixels are aligned
    for (int x = 0; x < kVisibleWidth; x += 4, source += 4, line += 4) {
      line[0] = lut[source[0] & 0x0F];
      line[1] = lut[source[1] & 0x0F];
      line[2] = lut[source[2] & 0x0F];
      line[3] = lut[source[3] & 0x0F];
    }
  }
  return picture;
}

}  // namespace glowmark
