#pragma once

#include <QImage>
#include <QSize>
#include <array>
#include <cstdint>
#include <optional>

#include "media/CDGProgram.h"

namespace glowmark {

// The CD+G canvas after some number of packets of a program: 300×216 colour
// indices through a 16-entry colour table, of which the 288×192 window inside a
// 6-column, 12-row border is visible. A plain value with no resources: the
// caller decides when to seek and when to render. It does not remember which
// program it decoded, so a caller that changes programs resets it first.
struct CDGDecoder {
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 216;
  static constexpr int kPixelCount = kWidth * kHeight;
  static constexpr int kBorderColumns = 6;
  static constexpr int kBorderRows = 12;
  static constexpr int kVisibleWidth = kWidth - 2 * kBorderColumns;  // 288
  static constexpr int kVisibleHeight = kHeight - 2 * kBorderRows;   // 192
  // CD+G pixels are not square: the 288-pixel-wide picture is shown 256 wide (4:3).
  static constexpr QSize kDisplaySize{256, 192};
  // 72 dots per inch, the canvas's resolution.
  static constexpr int kDotsPerMeter = 2835;
  static constexpr std::array<std::uint32_t, 16> kInitialPalette = [] {
    std::array<std::uint32_t, 16> entries{};
    entries.fill(0x000000FFu);  // opaque black, packed red << 24 | green << 16 | blue << 8 | alpha
    return entries;
  }();

  std::array<std::uint8_t, kPixelCount> pixels{};  // row-major, index = row * 300 + column
  std::array<std::uint32_t, 16> palette = kInitialPalette;
  qint64 position = 0;  // packets applied, counted from the program's first packet
  std::optional<std::uint8_t> transparent;
  int horizontalOffset = 0;  // 0…5
  int verticalOffset = 0;    // 0…11

  void reset();
  // Brings the canvas to its state at `seconds` of play time. Forward it applies
  // only the packets that are new since the last seek; backward it replays from
  // the start, so the result always equals a fresh decoder seeked straight there.
  void seek(double seconds, const CDGProgram& program);
  // The visible window as a 288×192 non-premultiplied RGBA picture whose
  // resolution makes it 256×192 to whoever honours it (4:3), or a null image when
  // it cannot be allocated. Does not change the decoder.
  QImage image() const;
};

}  // namespace glowmark
