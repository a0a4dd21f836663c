#pragma once

// One parsed copy of the DJ software's shared state: the two decks and the
// mixer. The parser is strict and stateless; anything malformed, ambiguous or
// out of range is refused with a fixed message naming the fault.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace glowmark {

// The parser's own error: one case, carrying the user-readable message.
class SeratoProtocolError : public std::exception {
 public:
  static SeratoProtocolError invalid(const QString& text) { return SeratoProtocolError(text); }
  explicit SeratoProtocolError(QString text) : text_(std::move(text)), utf8_(text_.toStdString()) {}

  const QString& errorDescription() const noexcept { return text_; }
  const QString& localizedDescription() const noexcept { return text_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString text_;
  std::string utf8_;
};

struct SeratoDeckState {
  int index = 0;
  std::optional<QString> audioPath;
  std::optional<QString> videoPath;
  // Unit decided by the follow engine's calibration; finite, 0 to 172800.
  double position = 0;
  // Finite, magnitude at most 64.
  double velocity = 0;

  bool operator==(const SeratoDeckState&) const = default;
};

struct SeratoMixState {
  std::optional<double> crossfader;
  std::optional<double> leftLevel;
  std::optional<double> rightLevel;

  bool operator==(const SeratoMixState&) const = default;
};

struct SeratoSnapshot {
  // The only source build accepted (the DJ software's 4.0.9 release).
  static constexpr std::int64_t supportedBuild = 4093054;

  std::int64_t version = supportedBuild;
  std::vector<SeratoDeckState> decks;  // exactly two from the parser, index 0 first
  SeratoMixState mix;
  // Bytes from the start of the image to the end of the root record.
  std::int64_t usedBytes = 0;

  bool operator==(const SeratoSnapshot&) const = default;

  // Throws SeratoProtocolError with the first fault found.
  static SeratoSnapshot parse(std::span<const std::uint8_t> image);
  static SeratoSnapshot parse(const QByteArray& image);
};

}  // namespace glowmark
