/*
 * Decodes one audio stream and hands it out as PCM on demand. read() copies from pending_ and,
 * when that is used up, calls decodeMore(), which feeds packets to the codec until a frame comes
 * out and passes it through convert() into pending_. The resampler is built from the first frame
 * that needs it and thrown away on a seek or a format change. seek() only sets a target; the next
 * decoded frame settles how many output frames to drop.
 */
#include "platform/video/AudioDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/video/MediaContainer.h"
#include "platform/video/MovieError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace glowmark::platform {

namespace {

constexpr int kMaxFailuresInARow = 64;

MovieError audioError(const char* text) {
  return MovieError(QString::fromUtf8(text));
}

// These are the interleaved formats, not the planar ones, which is why convert() needs only one
// output pointer.
AVSampleFormat libraryFormat(AudioDecoder::SampleFormat format) {
  switch (format) {
    case AudioDecoder::SampleFormat::Int16:
      return AV_SAMPLE_FMT_S16;
    case AudioDecoder::SampleFormat::Int32:
      return AV_SAMPLE_FMT_S32;
    case AudioDecoder::SampleFormat::Float:
      return AV_SAMPLE_FMT_FLT;
  }
  return AV_SAMPLE_FMT_S16;
}

}  // namespace

AudioDecoder::AudioDecoder(const QString& path)
    : format_(nullptr, closeFormat),
      codec_(nullptr, freeCodec),
      packet_(av_packet_alloc(), freePacket),
      frame_(av_frame_alloc(), freeFrame) {
  if (!packet_ || !frame_) throw audioError(movie_text::noMemory);
  const MediaFileTexts texts{.notFound = audio_text::notFound,
                             .notOpenable = audio_text::notAudio,
                             .unsupported = audio_text::unsupported,
                             .changed = audio_text::changed};
  format_ = openMediaFile(path, texts, kLocalSoundContainers);

  stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream_ < 0) throw audioError(audio_text::noAudio);
  keepOnlyStream(format_.get(), stream_);
  AVStream* stream = format_->streams[stream_];
  codec_ = openStreamDecoder(stream, texts);

  timeBase_ = av_q2d(stream->time_base);
  // The stream's own duration, in its ticks, is preferred to the container's, which is in
  // microseconds: 3500000 there means 3.5 seconds.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && timeBase_ > 0)
    duration_ = double(stream->duration) * timeBase_;
  else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
    duration_ = double(format_->duration) / AV_TIME_BASE;
  // Makes read() usable before the owner chooses a format: two channels of two bytes, so 4 bytes
  // per sample frame.
  setOutputFormat(48000, 2, SampleFormat::Int16);
}

// The other library objects sit in pointers that carry their deleters; the resampler is a raw
// pointer and must be freed here.
AudioDecoder::~AudioDecoder() {
  swr_free(&resampler_);
}

int AudioDecoder::sourceSampleRate() const {
  return codec_->sample_rate;
}

int AudioDecoder::sourceChannelCount() const {
  return codec_->ch_layout.nb_channels;
}

void AudioDecoder::setOutputFormat(int sampleRate, int channelCount, SampleFormat format) {
  // Checked before any field changes, so a refused format leaves the previous one in force.
  if (sampleRate < 1000 || sampleRate > 768000 || channelCount < 1 || channelCount > 16)
    throw audioError(audio_text::unsupported);
  outRate_ = sampleRate;
  outChannels_ = channelCount;
  outFormat_ = format;
  outBytesPerSample_ = av_get_bytes_per_sample(libraryFormat(format));
  // The next frame builds the resampler for its own layout and rate.
  resetResampler();
  pending_.clear();
  pendingOffset_ = 0;
}

void AudioDecoder::resetResampler() {
  swr_free(&resampler_);
}

// Appends the converted frame to pending_. A null frame drains what the resampler holds and is
// allowed only once a resampler exists, because building one reads the frame.
void AudioDecoder::convert(const AVFrame* frame) {
  if (!resampler_) {
    AVChannelLayout in{};
    // A source that gives only a channel count gets the library's usual layout for that count.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
        av_channel_layout_copy(&in, &frame->ch_layout) < 0)
      av_channel_layout_default(&in, std::max(1, frame->ch_layout.nb_channels));
    AVChannelLayout out{};
    av_channel_layout_default(&out, outChannels_);
    const int made = swr_alloc_set_opts2(&resampler_, &out, libraryFormat(outFormat_), outRate_, &in,
                                         AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (made < 0 || swr_init(resampler_) < 0) {
      // Freed before throwing, so a later call does not find a context that was never initialised.
      swr_free(&resampler_);
      throw audioError(audio_text::unsupported);
    }
  }
  // An upper bound that includes samples already buffered; the array is cut back to the real
  // amount after the conversion.
  const int room = swr_get_out_samples(resampler_, frame ? frame->nb_samples : 0);
  if (room <= 0) return;
  const int bytesPerFrame = this->bytesPerFrame();
  const qsizetype before = pending_.size();
  pending_.resize(before + qsizetype(room) * bytesPerFrame);
  auto* out = reinterpret_cast<uint8_t*>(pending_.data() + before);
  const int got =
      swr_convert(resampler_, &out, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                  frame ? frame->nb_samples : 0);
  // A negative result counts as zero, so a failed conversion adds no bytes.
  pending_.resize(before + qsizetype(std::max(got, 0)) * bytesPerFrame);
}

// Works until one frame is converted or the track ends. True does not promise new bytes: the
// resampler may hold them back, or all may be dropped after a seek.
bool AudioDecoder::decodeMore() {
  int failures = 0;
  while (!ended_) {
    const int received = avcodec_receive_frame(codec_.get(), frame_.get());
    if (received == 0) {
      if (seekTarget_ >= 0) {
        // The first frame after a seek places the target inside it (or, when the seek landed
        // late, the frame's own start becomes the position).
        const qint64 stamp =
            frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
        if (stamp != AV_NOPTS_VALUE && timeBase_ > 0) {
          const AVStream* stream = format_->streams[stream_];
          const qint64 first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
          const double start = double(stamp - first) * timeBase_;
          if (start > seekTarget_) {
            origin_ = start;
          } else {
            // With a target of 10 s, a frame starting at 9.98 s and 48000 Hz output, 960 output
            // frames are dropped.
            dropFrames_ = qint64(std::llround((seekTarget_ - start) * outRate_));
          }
        }
        seekTarget_ = -1;
      }
      convert(frame_.get());
      av_frame_unref(frame_.get());
      // Can span several frames: what this one cannot cover stays in dropFrames_ for the next.
      if (dropFrames_ > 0) {
        const qsizetype available = (pending_.size() - pendingOffset_) / bytesPerFrame();
        const qsizetype dropped = std::min<qsizetype>(available, dropFrames_);
        pendingOffset_ += dropped * bytesPerFrame();
        dropFrames_ -= dropped;
      }
      return true;
    }
    if (received == AVERROR_EOF) {
      if (resampler_) convert(nullptr);  // what the resampler still holds
      // Still returns true, so that read() hands out the drained samples before it stops.
      ended_ = true;
      return true;
    }
    if (received != AVERROR(EAGAIN)) {
      // The count restarts when the codec accepts a packet and with each call; the 65th failure
      // gives up.
      if (++failures > kMaxFailuresInARow) throw audioError(audio_text::undecodable);
      continue;
    }
    if (draining_) {
      ended_ = true;
      return true;
    }
    const int read = av_read_frame(format_.get(), packet_.get());
    if (read < 0) {
      if (read == AVERROR(ENOMEM)) throw audioError(movie_text::noMemory);
      if (readFoundChange(format_.get())) throw audioError(audio_text::changed);
      // Other read failures are taken as the end of the file. The null packet puts the codec into
      // draining mode, so the frames it still holds come out before AVERROR_EOF.
      draining_ = true;
      avcodec_send_packet(codec_.get(), nullptr);
      continue;
    }
    if (packet_->stream_index == stream_) {
      const int sent = avcodec_send_packet(codec_.get(), packet_.get());
      if (sent == 0)
        failures = 0;
      else if (sent != AVERROR(EAGAIN) && ++failures > kMaxFailuresInARow) {
        av_packet_unref(packet_.get());
        throw audioError(audio_text::undecodable);
      }
    }
    av_packet_unref(packet_.get());
  }
  return false;
}

qint64 AudioDecoder::read(char* data, qint64 maxBytes) {
  const int bytesPerFrame = this->bytesPerFrame();
  // Rounds down to whole sample frames: at 4 bytes each, a request for 4098 gives at most 4096. A
  // negative request gives 0.
  const qint64 wanted = (std::max<qint64>(maxBytes, 0) / bytesPerFrame) * bytesPerFrame;
  qint64 copied = 0;
  while (copied < wanted) {
    if (pendingOffset_ >= pending_.size()) {
      pending_.clear();
      pendingOffset_ = 0;
      // The loop tests pending_ again after each call, since decodeMore() may have added nothing.
      if (ended_ || !decodeMore()) break;
      continue;
    }
    const qint64 take = std::min<qint64>(wanted - copied, pending_.size() - pendingOffset_);
    std::memcpy(data + copied, pending_.constData() + pendingOffset_, size_t(take));
    pendingOffset_ += take;
    copied += take;
  }
  framesOut_ += copied / bytesPerFrame;
  return copied;
}

void AudioDecoder::seek(double seconds) {
  // NaN, infinity and negative times all go to the start of the track.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const AVStream* stream = format_->streams[stream_];
  const qint64 first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  // Converts to stream ticks counted from the stream's first timestamp: 2.5 s at a time base of
  // 1/1000 is 2500 ticks after it. The lower limit on the time base avoids dividing by zero.
  const qint64 stamp = first + qint64(std::llround(std::min(seconds, 1e9) / std::max(timeBase_, 1e-12)));
  // Tries a point at or before the target, then any range up to it, and at last the stream's
  // start, from where decoding drops its way forward.
  if (av_seek_frame(format_.get(), stream_, stamp, AVSEEK_FLAG_BACKWARD) < 0 &&
      avformat_seek_file(format_.get(), stream_, INT64_MIN, stamp, stamp, 0) < 0 &&
      av_seek_frame(format_.get(), stream_, first, AVSEEK_FLAG_BACKWARD) < 0)
    throw audioError(audio_text::undecodable);
  // Discards frames from the old place and lets a codec that was already drained accept packets
  // again.
  avcodec_flush_buffers(codec_.get());
  // Samples buffered in the resampler belong to the old place and would otherwise be heard at the
  // new one.
  resetResampler();
  pending_.clear();
  pendingOffset_ = 0;
  draining_ = false;
  ended_ = false;
  dropFrames_ = 0;
  seekTarget_ = seconds;
  // Stands unless the first frame turns out to start later than the target; a frame without a
  // timestamp leaves it as it is.
  origin_ = seconds;
  framesOut_ = 0;
}

// Dropped frames are not counted, as framesOut_ grows only in read(). After a seek to 10 s, 24000
// frames at 48000 Hz give 10.5.
double AudioDecoder::position() const {
  return origin_ + double(framesOut_) / outRate_;
}

}  // namespace glowmark::platform
