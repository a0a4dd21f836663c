#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "media/CDGProgram.h"

namespace glowmark::test {

// Builds CD+G packet streams for tests: command 9, the instruction, 16 data
// bytes and parity bytes filled with junk that the decoder must ignore.
class CDGPackets {
 public:
  template <typename Data = std::initializer_list<int>>
  CDGPackets& packet(int command, int instruction, const Data& data) {
    QByteArray p(24, '\0');
    p[0] = char(command);
    p[1] = char(instruction);
    p[2] = p[3] = char(0xA5);  // parity Q
    int i = 4;
    for (int value : data) p[i++] = char(value);
    p[20] = p[21] = p[22] = p[23] = char(0x5A);  // parity P
    bytes_ += p;
    return *this;
  }
  CDGPackets& graphics(int instruction, std::initializer_list<int> data) {
    return packet(9, instruction, data);
  }
  CDGPackets& empty() { return packet(0, 0, {}); }

  CDGPackets& memoryPreset(int colour, int repeat = 0) { return graphics(1, {colour, repeat}); }
  CDGPackets& borderPreset(int colour) { return graphics(2, {colour}); }
  CDGPackets& tile(int colour0, int colour1, int row, int column, std::array<int, 12> rows,
                   bool exclusiveOr = false) {
    graphics(exclusiveOr ? 38 : 6, {colour0, colour1, row, column});
    for (int r = 0; r < 12; ++r) bytes_[bytes_.size() - 24 + 8 + r] = char(rows[std::size_t(r)]);
    return *this;
  }
  // A tile whose top-left pixel alone takes colour1.
  CDGPackets& dot(int colour0, int colour1, int row, int column, bool exclusiveOr = false) {
    return tile(colour0, colour1, row, column, {32}, exclusiveOr);
  }
  CDGPackets& scrollPreset(int colour, int horizontal, int vertical) {
    return graphics(20, {colour, horizontal, vertical});
  }
  CDGPackets& scrollCopy(int horizontal, int vertical) { return graphics(24, {0, horizontal, vertical}); }
  CDGPackets& transparent(int colour) { return graphics(28, {colour}); }
  // Eight (red, green, blue) 4-bit colours into entries 0…7 (low) or 8…15 (high).
  CDGPackets& colours(bool high, std::initializer_list<std::array<int, 3>> rgb) {
    QByteArray data(16, '\0');
    int i = 0;
    for (const auto& [r, g, b] : rgb) {
      data[2 * i] = char((r << 2) | (g >> 2));
      data[2 * i + 1] = char(((g & 3) << 4) | b);
      ++i;
    }
    graphics(high ? 31 : 30, {});
    bytes_.replace(bytes_.size() - 20, 16, data);
    return *this;
  }

  const QByteArray& bytes() const { return bytes_; }
  CDGProgram program() const { return CDGProgram::fromData(bytes_); }

 private:
  QByteArray bytes_;
};

}  // namespace glowmark::test
