#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace glowmark::platform {

// Interleaved PCM as an audio input delivers it.
enum class PcmSampleType { UInt8, Int16, Int32, Float32 };

struct PcmLayout {
  int sampleRate = 48000;
  int channels = 2;
  PcmSampleType type = PcmSampleType::Float32;

  int bytesPerFrame() const;
  bool isValid() const;
  friend bool operator==(const PcmLayout&, const PcmLayout&) = default;
};

// Fixed encoding of a recording. The defaults are the programme recording:
// H.264 Main 1280×720 at an average 6 Mbit/s and AAC-LC 48 kHz stereo 192 kbit/s.
struct MovieWriterSettings {
  int width = 1280;
  int height = 720;
  int expectedFrameRate = 30;  // rate-control hint and the last frame's duration
  int64_t videoBitRate = 6'000'000;
  QString preset = QStringLiteral("veryfast");
  QString profile = QStringLiteral("main");
  // Encoder threads. Each frame thread adds a frame of delay, which a crash
  // loses from the file; four keep up with 720p on a laptop.
  int threads = 4;
  double keyframeSeconds = 2.0;  // the longest time between two keyframes
  int sampleRate = 48000;
  int channels = 2;
  int64_t audioBitRate = 192'000;
};

// What went wrong, with a message the operator can read.
class MovieWriterError : public std::exception {
 public:
  enum class Kind { configure, io };
  MovieWriterError(Kind kind, QString message)
      : kind_(kind), message_(std::move(message)), utf8_(message_.toStdString()) {}
  Kind kind() const { return kind_; }
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  Kind kind_;
  QString message_;
  std::string utf8_;
};

// Writes picture frames and PCM into an MPEG-4 movie: H.264 (libx264) and AAC.
// The movie is fragmented (a fragment starts at every keyframe, and a keyframe
// comes at least every keyframeSeconds), so a file cut off by a crash still
// plays up to its last complete fragment. Not thread-safe: one thread drives it.
class MovieWriter {
 public:
  // Takes ownership of `fd` (a file opened for writing, normally empty), sets up
  // both encoders and writes the movie's header. Throws MovieWriterError:
  // configure when an encoder or the container cannot be set up, io when the
  // header cannot be written. `displayName` names the file in messages.
  MovieWriter(int fd, const QString& displayName, const MovieWriterSettings& settings = {});
  ~MovieWriter();
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  // Video time base: ticks per second of the frame times given to writeVideo.
  static constexpr int64_t kVideoTimescale = 60000;

  // One frame at `ticks` (kVideoTimescale per second) on the movie timeline, 0
  // being the first audio sample. Any size: the picture is scaled to fill the
  // output exactly. False, and nothing written, when the time is not later than
  // the last frame's or the writer has failed.
  bool writeVideo(const QImage& frame, int64_t ticks);

  // The last frame written, once more at `ticks` (which keeps a constant frame
  // rate where a picture came late). False when there is none yet, the time is
  // not later than the last frame's, or the writer has failed.
  bool repeatVideo(int64_t ticks);

  // PCM appended right after the audio written so far; converted to the output
  // rate and layout. False when the layout is unusable or the writer has failed.
  bool writeAudio(const void* data, int frames, const PcmLayout& layout);

  // Silence of `seconds`, appended the same way (fills a gap in the input).
  bool writeSilence(double seconds);

  // Drains both encoders, completes the movie, flushes it to the device and
  // closes the file. Throws MovieWriterError (io) when it cannot.
  void finish();

  bool failed() const;
  // The first failure's message; empty when none or when the failure has none.
  QString failureMessage() const;

  int64_t videoFramesWritten() const;
  int64_t audioSamplesWritten() const;  // at the output rate

 private:
  struct Private;
  std::unique_ptr<Private> d;
};

}  // namespace glowmark::platform
