#pragma once

#include <QByteArray>
#include <QString>

#include "platform/video/MediaContainer.h"

extern "C" {
struct SwrContext;
}

namespace glowmark::platform {

// The sound of one local file (an MP3, or any track FFmpeg reads) as interleaved PCM in the
// format an output asks for. Every failure is a MovieError with a sentence for the operator.
// One thread at a time.
class AudioDecoder {
 public:
  enum class SampleFormat { Int16, Int32, Float };

  // Throws MovieError when the file is missing, is not audio or cannot be decoded.
  explicit AudioDecoder(const QString& path);
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // Seconds as the file states them; 0 when it does not say.
  double duration() const { return duration_; }
  int sourceSampleRate() const;
  int sourceChannelCount() const;

  // The PCM that read() gives from now on; the position stays where it is. Throws MovieError.
  void setOutputFormat(int sampleRate, int channelCount, SampleFormat format);
  int sampleRate() const { return outRate_; }
  int channelCount() const { return outChannels_; }
  int bytesPerFrame() const { return outChannels_ * outBytesPerSample_; }

  // Up to `maxBytes` of PCM (whole sample frames); 0 at the end of the track. Damaged packets
  // are skipped; throws MovieError only when reading fails entirely.
  qint64 read(char* data, qint64 maxBytes);
  bool atEnd() const { return ended_ && pending_.size() <= pendingOffset_; }

  // Moves to `seconds` exactly: the samples before it are decoded and dropped.
  void seek(double seconds);
  // Seconds of sound handed out by read(), counted from the start of the track.
  double position() const;

 private:
  bool decodeMore();
  void convert(const AVFrame* frame);
  void resetResampler();

  FormatPointer format_;
  CodecPointer codec_;
  PacketPointer packet_;
  FramePointer frame_;
  SwrContext* resampler_ = nullptr;
  int stream_ = -1;
  double timeBase_ = 0;
  double duration_ = 0;

  int outRate_ = 48000;
  int outChannels_ = 2;
  int outBytesPerSample_ = 2;
  SampleFormat outFormat_ = SampleFormat::Int16;

  QByteArray pending_;
  qsizetype pendingOffset_ = 0;
  qint64 framesOut_ = 0;    // sample frames handed out since `origin_`
  double origin_ = 0;       // seconds where counting started (the last seek)
  qint64 dropFrames_ = 0;   // output frames still to drop after a seek
  double seekTarget_ = -1;  // the target until the first decoded frame places it
  bool draining_ = false;
  bool ended_ = false;
};

}  // namespace glowmark::platform
