#pragma once

#include <QByteArray>
#include <QString>

namespace glowmark {

// A CD+G graphics stream as a .cdg file holds it: 24-byte subcode packets laid
// end to end, 300 per second of audio, no header. A program exists only in its
// validated form and never changes afterwards, so one program can be shared by
// any number of decoders, on any thread.
class CDGProgram {
 public:
  static constexpr qsizetype kPacketSize = 24;
  static constexpr int kPacketsPerSecond = 300;
  static constexpr int kMaxSeconds = 2700;  // 45 minutes
  static constexpr qint64 kMaxBytes = qint64{kMaxSeconds} * kPacketsPerSecond * kPacketSize;

  // Both throw RizirazavError with a message for the operator.
  static CDGProgram fromData(const QByteArray& data);
  // Reads only a regular file, and never more than one byte past the limit, so a
  // huge file, a device or a pipe costs neither memory nor a blocked thread.
  static CDGProgram fromFile(const QString& path);

  const QByteArray& bytes() const noexcept { return bytes_; }
  qint64 packetCount() const noexcept { return bytes_.size() / kPacketSize; }

 private:
  explicit CDGProgram(QByteArray validated) : bytes_(std::move(validated)) {}

  QByteArray bytes_;
};

}  // namespace glowmark
