#include "platform/video/VideoDecoder.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/video/MediaContainer.h"
#include "platform/video/MovieError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

namespace glowmark::platform {

namespace {

// A damaged file can fail packet after packet; past this many failures in a row without a
// frame the track counts as undecodable rather than being read to its end.
constexpr int kMaxFailuresInARow = 64;
// Frame threads of the decoder of single frames: beyond about this many the frames a seek needs
// are decoded no sooner, since each waits for rows of the one before.
constexpr int kFrameDecoderThreads = 8;
// Keyframes remembered from reading; past this many the memory starts again (it only saves seeks).
constexpr size_t kRememberedKeyframes = 4096;

int normalisedQuarterTurn(double degrees) {
  const long quarter = std::lround(degrees / 90.0);
  return int(((quarter % 4) + 4) % 4) * 90;
}

// Clockwise degrees that show the track upright: the display matrix of the container when there
// is one, else the older "rotate" tag.
int rotationOf(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix && size >= 9 * sizeof(int32_t)) {
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isfinite(counterClockwise)) return normalisedQuarterTurn(-counterClockwise);
  }
  if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
    bool ok = false;
    const double degrees = QString::fromUtf8(tag->value).toDouble(&ok);
    if (ok && std::isfinite(degrees)) return normalisedQuarterTurn(degrees);
  }
  return 0;
}

}  // namespace

VideoDecoder::VideoDecoder(const QString& path) : VideoDecoder(MovieSource::open(path)) {}

VideoDecoder::VideoDecoder(const MovieSource& source) : VideoDecoder(source, 0) {}

VideoDecoder::VideoDecoder(const MovieSource& source, int threads)
    : file_(source.file()),
      format_(nullptr, closeFormat),
      codec_(nullptr, freeCodec),
      frameCodec_(nullptr, freeCodec),
      packet_(av_packet_alloc(), freePacket),
      frame_(av_frame_alloc(), freeFrame),
      heldPacket_(av_packet_alloc(), freePacket) {
  if (!packet_ || !frame_ || !heldPacket_) throw MovieError(QString::fromUtf8(movie_text::noMemory));
  const MediaFileTexts texts = movieFileTexts();
  format_ = openMediaDescriptor(file_, texts);

  // A cover picture in an audio file is a "video stream" of one still: it is no movie.
  const int best = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    const AVStream* candidate = format_->streams[i];
    if (candidate->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) hasAudio_ = true;
    if (candidate->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
        (candidate->disposition & AV_DISPOSITION_ATTACHED_PIC))
      continue;
    if (stream_ < 0 || int(i) == best) stream_ = int(i);
  }
  if (stream_ < 0) throw MovieError(QString::fromUtf8(movie_text::noVideo));
  keepOnlyStream(format_.get(), stream_);
  AVStream* stream = format_->streams[stream_];

  const AVCodecParameters* parameters = stream->codecpar;
  if (parameters->width <= 0 || parameters->height <= 0 ||
      av_image_check_size(unsigned(parameters->width), unsigned(parameters->height), 0, nullptr) < 0)
    throw MovieError(QString::fromUtf8(movie_text::undecodable));
  openingThreads_ = threads_ = threads > 0 ? threads : usualFrameThreads();
  codec_ = openStreamDecoder(stream, texts, threads_);
  active_ = codec_.get();

  const AVRational timeBase = stream->time_base;
  if (timeBase.num > 0 && timeBase.den > 0) ticksPerSecond_ = double(timeBase.den) / timeBase.num;
  start_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  lastTimestamp_ = start_;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    trackDuration_ = double(stream->duration) / ticksPerSecond_;
  if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
    containerDuration_ = double(format_->duration) / AV_TIME_BASE;
  duration_ = trackDuration_ > 0 ? trackDuration_ : containerDuration_;
  const AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0
                              ? stream->avg_frame_rate
                              : stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) frameRate_ = av_q2d(rate);
  if (frameRate_ > 0) nominalFrameTicks_ = qint64(std::llround(ticksPerSecond_ / frameRate_));

  codedSize_ = QSize(parameters->width, parameters->height);
  const AVRational aspect = av_guess_sample_aspect_ratio(format_.get(), stream, nullptr);
  int naturalWidth = parameters->width;
  if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
    const double stretched = std::round(parameters->width * av_q2d(aspect));
    if (stretched >= 1 && stretched <= 16384) naturalWidth = int(stretched);
  }
  naturalSize_ = QSize(naturalWidth, parameters->height);
  rotation_ = rotationOf(stream);
}

VideoDecoder::~VideoDecoder() = default;

QSize VideoDecoder::uprightSize() const {
  return rotation_ == 90 || rotation_ == 270 ? naturalSize_.transposed() : naturalSize_;
}

QSize VideoDecoder::uprightSizeOf(const AVFrame* frame) const {
  // The frame's own size can differ from the track's (a change mid-stream): keep its aspect.
  QSize natural(frame->width, frame->height);
  if (codedSize_.width() > 0 && naturalSize_.width() != codedSize_.width())
    natural.setWidth(
        std::max(1, int(std::lround(double(frame->width) * naturalSize_.width() / codedSize_.width()))));
  return rotation_ == 90 || rotation_ == 270 ? natural.transposed() : natural;
}

int VideoDecoder::soundTracksRead() const {
  int count = 0;
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    const AVStream* stream = format_->streams[i];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && stream->discard != AVDISCARD_ALL) ++count;
  }
  return count;
}

bool VideoDecoder::seek(qint64 tick) {
  if (!seekFormat(tick)) return false;
  restartCodec();
  active_ = codec_.get();
  // A run that drained the decoder of single frames leaves it idle: emptied here, where nobody
  // waits for a frame, its next run starts at once.
  if (frameCodec_ && !frameCodecClean_ && stoppedAtFrame_) {
    avcodec_flush_buffers(frameCodec_.get());
    frameCodecClean_ = true;
  }
  resetRun(tick);
  return true;
}

bool VideoDecoder::seekForFrameAt(qint64 from, qint64 tick) {
  if (drainEndedShort_) {
    if (!seek(from)) return false;
    releaseFrameDecoder();
    return true;
  }
  if (!seekFormat(from)) return false;
  if (!frameCodec_) {
    const int threads = frameDecoderThreads_ > 0
                            ? frameDecoderThreads_
                            : std::clamp(QThread::idealThreadCount(), 1, kFrameDecoderThreads);
    frameCodec_ = openStreamDecoder(format_->streams[stream_], movieFileTexts(), threads);
  } else if (!frameCodecClean_) {
    avcodec_flush_buffers(frameCodec_.get());
  }
  frameCodecClean_ = false;
  active_ = frameCodec_.get();
  resetRun(from);
  drainAt_ = tick;
  undelivered_ = tick;
  return true;
}

void VideoDecoder::releaseFrameDecoder() {
  if (!frameCodec_ || active_ == frameCodec_.get()) return;
  frameCodec_.reset();
  frameCodecClean_ = true;
}

bool VideoDecoder::seekFormat(qint64 tick) {
  // Back to the start, a container whose timestamps may jump (a transport stream, which seeks
  // only roughly by time and can land a group of pictures later) goes to its first byte. Only
  // such a one: Matroska, say, reads nothing at all after going to its first byte.
  const bool toFirstByte = tick <= start_ && (format_->iformat->flags & AVFMT_TS_DISCONT) &&
                           !(format_->iformat->flags & AVFMT_NO_BYTE_SEEK) &&
                           av_seek_frame(format_.get(), -1, 0, AVSEEK_FLAG_BYTE) >= 0;
  if (!toFirstByte && av_seek_frame(format_.get(), stream_, tick, AVSEEK_FLAG_BACKWARD) < 0 &&
      avformat_seek_file(format_.get(), stream_, INT64_MIN, tick, tick, 0) < 0) {
    if (readFoundChange(format_.get())) throw MovieError(QString::fromUtf8(movie_text::changed));
    return false;
  }
  return true;
}

void VideoDecoder::resetRun(qint64 tick) {
  decodeEveryFrame();
  drainAt_.reset();
  undelivered_.reset();
  stoppedAtFrame_ = false;
  draining_ = false;
  ended_ = false;
  atStart_ = tick <= start_;
  lastTimestamp_ = start_;
  returnedInRun_ = false;
  readUpTo_ = INT64_MIN;
  keyframeInRun_ = INT64_MIN;
}

bool VideoDecoder::reachesByDecoding(qint64 tick) const {
  if (ended_ || draining_ || !returnedInRun_ || tick <= lastTimestamp_) return false;
  // A run for one frame given up before its drain would drain on the way, at the frame it was
  // for, and end there.
  if (drainAt_) return false;
  // A keyframe met while reading that shows between: a seek would start there, nearer.
  const auto read = keyframes_.upper_bound(lastTimestamp_);
  if (read != keyframes_.end() && *read <= tick) return false;
  // The container's index may name keyframes not read yet, by a time that can lie before the
  // one they show at (their decoding time): that lead is learnt from the keyframes read.
  AVStream* stream = format_->streams[stream_];
  for (const AVIndexEntry* entry =
           avformat_index_get_entry_from_timestamp(stream, tick, AVSEEK_FLAG_BACKWARD);
       entry;
       entry = avformat_index_get_entry_from_timestamp(stream, entry->timestamp - 1, AVSEEK_FLAG_BACKWARD)) {
    const auto known = keyframeAt_.find(entry->pos);
    const qint64 shown = known != keyframeAt_.end() ? known->second : entry->timestamp + indexLead_;
    if (shown <= lastTimestamp_) break;
    if (shown <= tick) return false;
  }
  // Beyond what the index and the packets read in this run cover, a keyframe may come unseen:
  // decode on only within the shortest distance between keyframes met so far (a second when
  // none was measured) from the keyframe before the last frame.
  const int entries = avformat_index_get_entries_count(stream);
  const AVIndexEntry* last = entries > 0 ? avformat_index_get_entry(stream, entries - 1) : nullptr;
  if (tick > readUpTo_ && (!last || tick > last->timestamp + indexLead_)) {
    const qint64 spacing = keyframeSpacing_ > 0 ? keyframeSpacing_ : qint64(ticksPerSecond_);
    const qint64 from = read == keyframes_.begin() ? lastTimestamp_ : *std::prev(read);
    return tick - from < spacing;
  }
  return true;
}

int VideoDecoder::usualFrameThreads() {
  // Frame threads speed up decoding forward from a keyframe, but each one delays the first frame
  // by a frame: a few are the balance for posters and seeks alike.
  return std::clamp(QThread::idealThreadCount(), 1, 4);
}

void VideoDecoder::setDecodingWatch(std::shared_ptr<DecodingWatch> watch) {
  if (threads_ == 1 && wantedThreads() == 1) watch_ = std::move(watch);
}

const AVFrame* VideoDecoder::nextFrame() {
  if (!watch_) return decodeNextFrame();
  // Wall time, not the thread's CPU time: a thread that waits for a core falls behind as surely
  // as one that has too much to decode.
  const auto began = std::chrono::steady_clock::now();
  const AVFrame* frame = decodeNextFrame();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  if (frame && watch_->wantsThreads(took.count())) {
    setFrameThreads(usualFrameThreads());
    watch_.reset();
  }
  return frame;
}

const AVFrame* VideoDecoder::decodeNextFrame() {
  int failures = 0;
  while (!ended_) {
    const int received = avcodec_receive_frame(active_, frame_.get());
    if (received == 0) {
      lastTimestamp_ = timestampOf(frame_.get());
      returnedInRun_ = true;
      const qint64 length = frame_->pkt_duration > 0 ? frame_->pkt_duration : nominalFrameTicks_;
      if (undelivered_ && lastTimestamp_ + length > *undelivered_) undelivered_.reset();
      return frame_.get();
    }
    if (received == AVERROR_EOF) {
      if (handingOver_) {
        finishHandOver();
        continue;
      }
      ended_ = true;
      break;
    }
    if (received != AVERROR(EAGAIN)) {
      // A frame that failed to decode: go on with the next packets.
      if (++failures > kMaxFailuresInARow) throw MovieError(QString::fromUtf8(movie_text::undecodable));
      continue;
    }
    if (draining_) {
      ended_ = true;
      break;
    }
    const int read = av_read_frame(format_.get(), packet_.get());
    if (read < 0) {
      if (read == AVERROR(ENOMEM)) throw MovieError(QString::fromUtf8(movie_text::noMemory));
      if (readFoundChange(format_.get())) throw MovieError(QString::fromUtf8(movie_text::changed));
      // The end of the file, or a read error that ends it early: let the decoder give up what it holds.
      draining_ = true;
      avcodec_send_packet(active_, nullptr);
      continue;
    }
    atStart_ = false;
    if (packet_->stream_index == stream_) {
      noteRead(*packet_);
      if (skipping_) {
        const qint64 length = packet_->duration > 0 ? packet_->duration : nominalFrameTicks_;
        const bool early =
            packet_->pts != AV_NOPTS_VALUE && length > 0 && packet_->pts + length < skipBefore_;
        active_->skip_frame = early ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      }
      if (beginHandOver()) continue;
      // The frame wanted: nothing after it in the file is needed to show it.
      const bool last = drainAt_ && packet_->pts != AV_NOPTS_VALUE && packet_->duration > 0 &&
                        packet_->pts <= *drainAt_ && *drainAt_ < packet_->pts + packet_->duration;
      const int sent = avcodec_send_packet(active_, packet_.get());
      if (sent == AVERROR(ENOMEM)) {
        av_packet_unref(packet_.get());
        throw MovieError(QString::fromUtf8(movie_text::noMemory));
      }
      if (last) {
        drainAt_.reset();
        draining_ = true;
        stoppedAtFrame_ = true;
        avcodec_send_packet(active_, nullptr);
      }
      if (sent == 0) {
        failures = 0;
      } else if (++failures > kMaxFailuresInARow) {
        av_packet_unref(packet_.get());
        throw MovieError(QString::fromUtf8(movie_text::undecodable));
      }
    }
    av_packet_unref(packet_.get());
  }
  // The frame asked for never came: the codec held it back (see seekForFrameAt()), and a drain
  // into a group made the same way would end so again.
  if (stoppedAtFrame_ && undelivered_) drainEndedShort_ = true;
  return nullptr;
}

void VideoDecoder::noteRead(const AVPacket& packet) {
  if (packet.pts == AV_NOPTS_VALUE) return;
  readUpTo_ = std::max(readUpTo_, qint64(packet.pts));
  if (!(packet.flags & AV_PKT_FLAG_KEY)) return;
  if (!keyframeNotAfresh_ && !startsAfresh(packet)) keyframeNotAfresh_ = true;
  if (keyframes_.size() >= kRememberedKeyframes) {
    keyframes_.clear();
    keyframeAt_.clear();
  }
  keyframes_.insert(packet.pts);
  if (packet.pos >= 0) {
    keyframeAt_[packet.pos] = packet.pts;
    const qint64 decodedAt = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    const AVIndexEntry* entry =
        avformat_index_get_entry_from_timestamp(format_->streams[stream_], decodedAt, AVSEEK_FLAG_BACKWARD);
    if (entry && entry->pos == packet.pos)
      indexLead_ = std::max<qint64>(0, qint64(packet.pts) - entry->timestamp);
  }
  // Read one after the other in one run, two keyframes have no other between them.
  if (keyframeInRun_ != INT64_MIN && packet.pts > keyframeInRun_) {
    const qint64 spacing = qint64(packet.pts) - keyframeInRun_;
    keyframeSpacing_ = keyframeSpacing_ > 0 ? std::min(keyframeSpacing_, spacing) : spacing;
  }
  keyframeInRun_ = packet.pts;
}

void VideoDecoder::setFrameThreads(int threads) {
  wantedThreads_ = std::max(threads, 0);
}

bool VideoDecoder::reopenCodec() {
  const int threads = wantedThreads();
  const int reorder = codec_->has_b_frames;
  const bool active = active_ == codec_.get();
  try {
    codec_ = openStreamDecoder(format_->streams[stream_], movieFileTexts(), threads);
    if (active) active_ = codec_.get();
  } catch (const MovieError&) {
    // It opened once: the decoder there goes on, with the threads it has.
    wantedThreads_ = threads_;
    return false;
  }
  threads_ = threads;
  // The reordering depth learnt so far holds for the rest of the movie: a decoder that had to
  // learn it again could hand out a frame too early.
  codec_->has_b_frames = std::max(codec_->has_b_frames, reorder);
  return true;
}

void VideoDecoder::restartCodec() {
  av_packet_unref(heldPacket_.get());
  handingOver_ = false;
  // The decoder is emptied here anyway: a new one costs no more than starting its threads.
  if (wantedThreads() == threads_ || !reopenCodec()) avcodec_flush_buffers(codec_.get());
}

bool VideoDecoder::beginHandOver() {
  // A run for one frame is not the playback decoder's to hand over.
  if (active_ != codec_.get() || wantedThreads() == threads_ || skipping_ || !returnedInRun_ ||
      !startsAfresh(*packet_))
    return false;
  av_packet_move_ref(heldPacket_.get(), packet_.get());
  handingOver_ = true;
  avcodec_send_packet(codec_.get(), nullptr);
  return true;
}

void VideoDecoder::finishHandOver() {
  handingOver_ = false;
  // Without a new decoder the drained one goes on, as after a seek.
  if (!reopenCodec()) avcodec_flush_buffers(codec_.get());
  const int sent = avcodec_send_packet(codec_.get(), heldPacket_.get());
  av_packet_unref(heldPacket_.get());
  if (sent == AVERROR(ENOMEM)) throw MovieError(QString::fromUtf8(movie_text::noMemory));
}

bool VideoDecoder::startsAfresh(const AVPacket& packet) const {
  if (!(packet.flags & AV_PKT_FLAG_KEY) || !packet.data || packet.size <= 0) return false;
  const AVCodecParameters* parameters = format_->streams[stream_]->codecpar;
  const bool hevc = parameters->codec_id == AV_CODEC_ID_HEVC;
  if (parameters->codec_id != AV_CODEC_ID_H264 && !hevc) return false;
  const auto idr = [hevc](uint8_t header) {
    const int type = hevc ? (header >> 1) & 0x3f : header & 0x1f;
    return hevc ? type == 19 || type == 20 : type == 5;
  };
  const uint8_t* data = packet.data;
  const int size = packet.size;
  const uint8_t* extra = parameters->extradata;
  const int extraSize = parameters->extradata_size;
  // Units prefixed by their length, as the configuration record says (MP4, Matroska), or
  // separated by start codes.
  if (extra && extraSize > 0 && extra[0] == 1) {
    const int lengthAt = hevc ? 21 : 4;
    if (extraSize <= lengthAt) return false;
    const int lengthSize = (extra[lengthAt] & 3) + 1;
    for (int at = 0; at + lengthSize < size;) {
      qint64 length = 0;
      for (int k = 0; k < lengthSize; ++k) length = (length << 8) | data[at + k];
      at += lengthSize;
      if (length <= 0 || length > size - at) return false;
      if (idr(data[at])) return true;
      at += int(length);
    }
    return false;
  }
  for (int at = 0; at + 3 < size; ++at)
    if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && idr(data[at + 3])) return true;
  return false;
}

void VideoDecoder::skipUnreferencedFramesBefore(qint64 tick) {
  skipBefore_ = tick;
  skipping_ = true;
}

void VideoDecoder::decodeEveryFrame() {
  skipping_ = false;
  active_->skip_frame = AVDISCARD_DEFAULT;
}

qint64 VideoDecoder::timestampOf(const AVFrame* frame) const {
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE) return frame->best_effort_timestamp;
  if (frame->pts != AV_NOPTS_VALUE) return frame->pts;
  // No timestamp at all: treat it as following the previous frame.
  return lastTimestamp_;
}

}  // namespace glowmark::platform
