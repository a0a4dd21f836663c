/*
 * Encodes pictures and PCM and muxes them into one fragmented MP4. Pictures are scaled into one
 * reused frame, encoded, and held back one packet so that each gets a duration. Sound passes
 * through a resampler into a FIFO, which is cut into frames of the encoder's size. Both meet in
 * mux(), whose output reaches the descriptor through a write callback. The first failure is final:
 * it is stored once, later writes return false, and finish() throws it. finish() must be called
 * for a complete movie, since destruction alone only releases resources.
 */
#include "platform/video/MovieWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/video/MediaContainer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace glowmark::platform {

// A frame is one sample for each channel: stereo Int16 takes 2 * 2 = 4 bytes, stereo Float32 takes
// 8. A type outside the enum gives 0.
int PcmLayout::bytesPerFrame() const {
  switch (type) {
    case PcmSampleType::UInt8:
      return channels;
    case PcmSampleType::Int16:
      return 2 * channels;
    case PcmSampleType::Int32:
    case PcmSampleType::Float32:
      return 4 * channels;
  }
  return 0;
}

// Gatekeeper for writeAudio: 44100 Hz stereo passes, while 7999 Hz or 17 channels is refused
// before a resampler is built.
bool PcmLayout::isValid() const {
  return sampleRate >= 8000 && sampleRate <= 384000 && channels >= 1 && channels <= 16;
}

namespace {

// These are the packed formats, matching interleaved input; the encoder's own format is planar,
// and the resampler converts between them.
AVSampleFormat sampleFormat(PcmSampleType type) {
  switch (type) {
    case PcmSampleType::UInt8:
      return AV_SAMPLE_FMT_U8;
    case PcmSampleType::Int16:
      return AV_SAMPLE_FMT_S16;
    case PcmSampleType::Int32:
      return AV_SAMPLE_FMT_S32;
    case PcmSampleType::Float32:
      return AV_SAMPLE_FMT_FLT;
  }
  return AV_SAMPLE_FMT_NONE;
}

QString systemError(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// Unaffected by changes to the wall clock, so the write-back interval can't stall or jump.
double monotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

// Owns the descriptor and every library object. Since it is already a member when the
// constructor's body runs, a throw from open() still releases whatever had been set up.
struct MovieWriter::Private {
  MovieWriterSettings s;
  QString name;
  int fd = -1;
  // The first errno of a failed write. It stays set, so code after a muxer call can tell an I/O
  // failure from others.
  int ioError = 0;
  double lastWriteback = 0;

  AVFormatContext* fmt = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* venc = nullptr;
  AVCodecContext* aenc = nullptr;
  AVStream* vst = nullptr;
  AVStream* ast = nullptr;
  AVFrame* vframe = nullptr;
  AVFrame* aframe = nullptr;
  AVPacket* packet = nullptr;
  AVPacket* held = nullptr;  // the newest video packet, kept until its duration is known
  bool haveHeld = false;

  SwsContext* sws = nullptr;
  int swsWidth = 0, swsHeight = 0;
  SwrContext* swr = nullptr;
  // The input layout `swr` was built for; meaningful only while `swr` is set.
  PcmLayout swrLayout;
  AVAudioFifo* fifo = nullptr;
  uint8_t** converted = nullptr;  // planar output of the resampler
  int convertedCapacity = 0;

  // INT64_MIN stands for no frame yet, so any later tick is accepted, negative ones included.
  int64_t lastTicks = INT64_MIN;
  int64_t lastKeyTicks = INT64_MIN;
  int64_t framesWritten = 0;
  // Lags behind samplesAccepted by what still waits in the FIFO, and may end ahead of it when the
  // last frame is padded with silence.
  int64_t audioPts = 0;         // samples handed to the audio encoder
  int64_t samplesAccepted = 0;  // samples that entered the FIFO
  bool failed = false;
  QString failure;
  bool finished = false;

  ~Private() {
    // All planes share one allocation that starts at the first plane, so freeing that and then the
    // pointer array releases everything.
    if (converted) av_freep(&converted[0]);
    av_freep(&converted);
    if (fifo) av_audio_fifo_free(fifo);
    swr_free(&swr);
    sws_freeContext(sws);
    av_packet_free(&held);
    av_packet_free(&packet);
    av_frame_free(&aframe);
    av_frame_free(&vframe);
    avcodec_free_context(&aenc);
    avcodec_free_context(&venc);
    if (fmt) avformat_free_context(fmt);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    // Still open only when finish() was not reached; the file then has no trailer.
    if (fd >= 0) ::close(fd);
  }

  static int writeCallback(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<Private*>(opaque);
    int done = 0;
    while (done < size) {
      const ssize_t n = ::write(self->fd, buffer + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (!self->ioError) self->ioError = errno;
        return AVERROR(errno);
      }
      done += static_cast<int>(n);
    }
    // Start the page cache's write-back of what has been written every few
    // seconds, without waiting for it, so a power cut loses little.
    const double now = monotonicSeconds();
    // A length of 0 reaches to the end of the file, so each round also covers what earlier rounds
    // left behind.
    if (now - self->lastWriteback >= 2.0) {
      self->lastWriteback = now;
      ::sync_file_range(self->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    return size;
  }

  static int64_t seekCallback(void* opaque, int64_t offset, int whence) {
    return seekDescriptor(static_cast<Private*>(opaque)->fd, offset, whence);
  }

  QString writeFailureText() const {
    return QStringLiteral("The recording file “%1” couldn’t be written: %2.").arg(name, systemError(ioError));
  }

  // Only the first call counts. ioError must be set beforehand, because the message is built here;
  // a failure in an encoder leaves the message empty.
  void fail() {
    if (failed) return;
    failed = true;
    failure = ioError ? writeFailureText() : QString();
  }

  [[noreturn]] void configureError() const {
    throw MovieWriterError(MovieWriterError::Kind::configure,
                           QStringLiteral("The encoders for “%1” could not be set up.").arg(name));
  }

  // The order matters: the I/O context must be attached and both streams must exist before the
  // header is written, and the FIFO needs the opened audio encoder's sample format. Partial
  // results are left to the destructor.
  void open() {
    if (avformat_alloc_output_context2(&fmt, nullptr, "mp4", nullptr) < 0 || !fmt) configureError();
    constexpr int kBufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) configureError();
    io = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &Private::writeCallback,
                            &Private::seekCallback);
    if (!io) {
      // The context doesn't exist, so the buffer has no other owner yet.
      av_free(buffer);
      configureError();
    }
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Each fragment goes to the file as soon as the muxer has made it, not when
    // the I/O buffer happens to fill.
    fmt->flush_packets = 1;

    openVideo();
    openAudio();

    AVDictionary* options = nullptr;
    // A fragment at every keyframe and at least every half second, so that a
    // file cut off by a crash loses no more than the encoder's delay plus half a
    // second. The movie's header waits for the first fragment: only then are the
    // tracks' start offsets known (B-frame reordering, AAC priming, a first frame
    // that comes after the first sound), which its edit lists carry.
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
    // In microseconds: 500000 is half a second.
    av_dict_set(&options, "frag_duration", "500000", 0);
    const int written = avformat_write_header(fmt, &options);
    av_dict_free(&options);
    if (written < 0 || ioError) {
      // A failed write is reported as io with its system reason; anything else counts as a set-up
      // failure.
      if (ioError) throw MovieWriterError(MovieWriterError::Kind::io, writeFailureText());
      configureError();
    }
    avio_flush(io);

    // 8192 samples is only the starting size; the FIFO grows when a write needs more.
    fifo = av_audio_fifo_alloc(aenc->sample_fmt, s.channels, 8192);
    packet = av_packet_alloc();
    held = av_packet_alloc();
    if (!fifo || !packet || !held) configureError();
  }

  void openVideo() {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) configureError();
    venc = avcodec_alloc_context3(codec);
    if (!venc) configureError();
    venc->width = s.width;
    venc->height = s.height;
    venc->pix_fmt = AV_PIX_FMT_YUV420P;
    // Frame times go in as ticks without conversion: at 30 frames a second, neighbours are 60000 /
    // 30 = 2000 ticks apart.
    venc->time_base = {1, static_cast<int>(kVideoTimescale)};
    venc->framerate = {s.expectedFrameRate, 1};
    venc->bit_rate = s.videoBitRate;
    // With the defaults, 2.0 * 30 = 60 frames. This limit counts frames; encodeFrameAt adds one
    // that goes by time, which also holds when frames arrive irregularly.
    venc->gop_size = std::max(1, static_cast<int>(std::lround(s.keyframeSeconds * s.expectedFrameRate)));
    venc->thread_count = s.threads;
    venc->colorspace = AVCOL_SPC_BT709;
    venc->color_primaries = AVCOL_PRI_BT709;
    venc->color_trc = AVCOL_TRC_BT709;
    venc->color_range = AVCOL_RANGE_MPEG;
    // Puts the parameter sets into the codec's extradata, where MP4 expects them in the track's
    // description rather than in each keyframe.
    venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", s.preset.toUtf8().constData(), 0);
    av_dict_set(&options, "profile", s.profile.toUtf8().constData(), 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    const int opened = avcodec_open2(venc, codec, &options);
    av_dict_free(&options);
    if (opened < 0) configureError();

    vst = avformat_new_stream(fmt, nullptr);
    if (!vst || avcodec_parameters_from_context(vst->codecpar, venc) < 0) configureError();
    // Only a suggestion: the muxer may choose another when the header is written, which is why
    // mux() rescales each packet.
    vst->time_base = venc->time_base;
    vst->avg_frame_rate = {s.expectedFrameRate, 1};

    vframe = av_frame_alloc();
    if (!vframe) configureError();
    vframe->format = venc->pix_fmt;
    vframe->width = venc->width;
    vframe->height = venc->height;
    vframe->color_range = AVCOL_RANGE_MPEG;
    vframe->colorspace = AVCOL_SPC_BT709;
    // Allocates from the format and size set above, so those must come first.
    if (av_frame_get_buffer(vframe, 0) < 0) configureError();
  }

  void openAudio() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) configureError();
    aenc = avcodec_alloc_context3(codec);
    if (!aenc) configureError();
    aenc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    aenc->sample_rate = s.sampleRate;
    av_channel_layout_default(&aenc->ch_layout, s.channels);
    aenc->bit_rate = s.audioBitRate;
    aenc->profile = FF_PROFILE_AAC_LOW;
    aenc->time_base = {1, s.sampleRate};
    aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(aenc, codec, nullptr) < 0) configureError();

    ast = avformat_new_stream(fmt, nullptr);
    if (!ast || avcodec_parameters_from_context(ast->codecpar, aenc) < 0) configureError();
    ast->time_base = aenc->time_base;

    aframe = av_frame_alloc();
    if (!aframe) configureError();
    aframe->format = aenc->sample_fmt;
    // The encoder sets frame_size when it is opened, so this can't be filled in earlier. The
    // buffers below are sized from it.
    aframe->nb_samples = aenc->frame_size;
    aframe->sample_rate = aenc->sample_rate;
    if (av_channel_layout_copy(&aframe->ch_layout, &aenc->ch_layout) < 0) configureError();
    if (av_frame_get_buffer(aframe, 0) < 0) configureError();
  }

  // Expects times in the encoder's time base. The packet's data is handed over to the muxer, on
  // failure too, so the caller must not use it afterwards.
  bool mux(AVPacket* p, AVCodecContext* enc, AVStream* st) {
    av_packet_rescale_ts(p, enc->time_base, st->time_base);
    p->stream_index = st->index;
    const int result = av_interleaved_write_frame(fmt, p);
    // A failed write can stay hidden behind the muxer's buffering, so the recorded error is
    // checked as well.
    if (result < 0 || ioError) {
      fail();
      return false;
    }
    return true;
  }

  // libx264 leaves packet durations at 0, which would lose the last frame from
  // the movie's length: each packet waits for the next, whose decoding time
  // gives its duration.
  bool videoPacket(AVPacket* p) {
    // A keyframe the encoder chose by itself also postpones the next forced one. The maximum is
    // needed because packets come out late: a newer keyframe may have been requested already, and
    // its time must not be moved back.
    if (p->flags & AV_PKT_FLAG_KEY) lastKeyTicks = std::max(lastKeyTicks, p->pts);
    if (haveHeld) {
      // Decoding times rise from packet to packet, while presentation times jump about with
      // B-frames. Packets at 2000 and 4000 give 2000 ticks; a step that isn't positive becomes 1.
      const int64_t duration = p->dts - held->dts;
      held->duration = duration > 0 ? duration : 1;
      haveHeld = false;
      if (!mux(held, venc, vst)) return false;
    }
    // Leaves `p` blank, so the unref in encode() doesn't touch the held data.
    av_packet_move_ref(held, p);
    haveHeld = true;
    return true;
  }

  // Sends one frame and takes every packet that is ready, which may be none while the encoder is
  // still filling. A null frame starts draining, after which the encoder accepts no more frames.
  bool encode(AVCodecContext* enc, const AVFrame* frame) {
    if (avcodec_send_frame(enc, frame) < 0) {
      fail();
      return false;
    }
    for (;;) {
      const int received = avcodec_receive_packet(enc, packet);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
      if (received < 0) {
        fail();
        return false;
      }
      // Only video takes the detour through the held packet; audio packets go straight to the
      // muxer.
      const bool ok = enc == venc ? videoPacket(packet) : mux(packet, aenc, ast);
      av_packet_unref(packet);
      if (!ok) return false;
    }
  }

  // Encodes the picture in `vframe` at `ticks`, forcing a keyframe when one is due.
  bool encodeFrameAt(int64_t ticks) {
    vframe->pts = ticks;
    const int64_t frameTicks = kVideoTimescale / std::max(1, s.expectedFrameRate);
    // With the defaults, 120000 - 2000 * 3 / 2 = 117000. Frames 2000 ticks apart reach that at
    // 118000, one frame before the two seconds are up. The margin of one and a half frames keeps a
    // slightly late frame from exceeding the limit.
    const int64_t keyframeTicks = std::llround(s.keyframeSeconds * kVideoTimescale) - frameTicks * 3 / 2;
    // The first test also keeps the subtraction from overflowing on INT64_MIN.
    if (lastKeyTicks == INT64_MIN || ticks - lastKeyTicks >= keyframeTicks) {
      vframe->pict_type = AV_PICTURE_TYPE_I;
      // Noted now rather than when the packet appears, or the encoder's delay would let the
      // following frames be forced as well.
      lastKeyTicks = ticks;
    } else {
      // The frame is reused, so an earlier keyframe request has to be cleared.
      vframe->pict_type = AV_PICTURE_TYPE_NONE;
    }
    if (!encode(venc, vframe)) return false;
    lastTicks = ticks;
    ++framesWritten;
    return true;
  }

  // Encodes as many full frames as the FIFO holds and leaves the remainder for the next call; with
  // `final` the remainder goes out too.
  bool drainAudio(bool final) {
    const int frameSize = aenc->frame_size;
    while (av_audio_fifo_size(fifo) >= frameSize || (final && av_audio_fifo_size(fifo) > 0)) {
      // The encoder may still refer to the buffers of the previous frame; this replaces them if
      // so.
      if (av_frame_make_writable(aframe) < 0) {
        fail();
        return false;
      }
      const int available = std::min(av_audio_fifo_size(fifo), frameSize);
      av_audio_fifo_read(fifo, reinterpret_cast<void**>(aframe->data), available);
      int samples = available;
      // With a frame size of 1024 and 300 samples left, either those 300 are sent alone or 724
      // samples of silence fill the frame, depending on what the encoder accepts.
      if (available < frameSize) {
        if (aenc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) {
          samples = available;
        } else {
          av_samples_set_silence(aframe->data, available, frameSize - available, s.channels,
                                 aenc->sample_fmt);
          samples = frameSize;
        }
      }
      aframe->nb_samples = samples;
      // Counted in samples, which is the audio time base: frames of 1024 start at 0, 1024, 2048.
      aframe->pts = audioPts;
      audioPts += samples;
      const bool ok = encode(aenc, aframe);
      // Back to the full size, because av_frame_make_writable sizes a replacement buffer by this
      // count.
      aframe->nb_samples = frameSize;
      if (!ok) return false;
    }
    return true;
  }

  // Grows only, and drops the old contents. The capacity is zeroed before allocating, so a failure
  // can't leave a stale size behind.
  bool ensureConverted(int samples) {
    if (samples <= convertedCapacity) return true;
    if (converted) av_freep(&converted[0]);
    av_freep(&converted);
    convertedCapacity = 0;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, s.channels, samples, aenc->sample_fmt, 0) < 0)
      return false;
    convertedCapacity = samples;
    return true;
  }

  // Output of the resampler (flushing it when `input` is null) into the FIFO.
  bool convert(const uint8_t* input, int frames) {
    // An upper bound that includes samples the resampler still holds from earlier calls. It can be
    // 0 when flushing, but the allocation needs at least 1.
    const int room = swr_get_out_samples(swr, frames);
    if (room < 0 || !ensureConverted(std::max(room, 1))) {
      fail();
      return false;
    }
    // Interleaved input has a single plane, whatever the number of channels.
    const uint8_t* in[1] = {input};
    const int made = swr_convert(swr, converted, room, input ? in : nullptr, input ? frames : 0);
    if (made < 0 ||
        (made > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted), made) < made)) {
      fail();
      return false;
    }
    samplesAccepted += made;
    return true;
  }

  bool setUpResampler(const PcmLayout& layout) {
    // Keeping the resampler between calls preserves its filter state, so consecutive blocks join
    // without a seam.
    if (swr && layout == swrLayout) return true;
    if (swr && !convert(nullptr, 0)) return false;  // the old layout's tail first
    swr_free(&swr);
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, layout.channels);
    const int made = swr_alloc_set_opts2(&swr, &aenc->ch_layout, aenc->sample_fmt, aenc->sample_rate,
                                         &inLayout, sampleFormat(layout.type), layout.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    // An unusable layout doesn't mark the writer as failed; with `swr` cleared, a later call can
    // try again with another layout.
    if (made < 0 || swr_init(swr) < 0) {
      swr_free(&swr);
      return false;
    }
    swrLayout = layout;
    return true;
  }
};

MovieWriter::MovieWriter(int fd, const QString& displayName, const MovieWriterSettings& settings)
    : d(std::make_unique<Private>()) {
  d->s = settings;
  d->name = displayName;
  // Stored before open(), so the descriptor is closed even if set-up throws.
  d->fd = fd;
  d->lastWriteback = monotonicSeconds();
  // The libraries report every encoder's settings and summary at info level;
  // keep errors only, unless someone chose otherwise.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_ERROR);
  });
  d->open();
}

// Defined here because unique_ptr needs the complete Private type to delete it.
MovieWriter::~MovieWriter() = default;

bool MovieWriter::writeVideo(const QImage& frame, int64_t ticks) {
  if (d->failed || d->finished || frame.isNull() || ticks <= d->lastTicks) return false;
  QImage source = frame;
  const QImage::Format format = source.format();
  // These formats lie in memory as B, G, R, A on little-endian machines, matching the BGRA given
  // to the scaler, and need no copy. Anything else is converted first.
  if (format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied &&
      format != QImage::Format_RGB32)
    source = source.convertToFormat(QImage::Format_RGB32);

  // The output size never changes, so the scaler is rebuilt only when the source size does.
  if (!d->sws || d->swsWidth != source.width() || d->swsHeight != source.height()) {
    sws_freeContext(d->sws);
    // Two-tap bilinear: at the recording's 2/3 scale it costs half as much as
    // the filtered kinds, which matters at thirty frames a second.
    d->sws = sws_getContext(source.width(), source.height(), AV_PIX_FMT_BGRA, d->s.width, d->s.height,
                            AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!d->sws) {
      d->fail();
      return false;
    }
    d->swsWidth = source.width();
    d->swsHeight = source.height();
    // Full-range RGB in, BT.709 limited-range video out, as the stream is tagged.
    sws_setColorspaceDetails(d->sws, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
  }
  // The encoder may still be holding the previous picture; drawing into a shared buffer would
  // alter a frame not yet encoded.
  if (av_frame_make_writable(d->vframe) < 0) {
    d->fail();
    return false;
  }
  const uint8_t* planes[1] = {source.constBits()};
  const int strides[1] = {static_cast<int>(source.bytesPerLine())};
  sws_scale(d->sws, planes, strides, 0, source.height(), d->vframe->data, d->vframe->linesize);

  return d->encodeFrameAt(ticks);
}

bool MovieWriter::repeatVideo(int64_t ticks) {
  // Without a first frame, `vframe` has no picture to repeat.
  if (d->failed || d->finished || d->framesWritten == 0 || ticks <= d->lastTicks) return false;
  // The converted picture is still in the frame: only its time changes.
  return d->encodeFrameAt(ticks);
}

bool MovieWriter::writeAudio(const void* data, int frames, const PcmLayout& layout) {
  if (d->failed || d->finished || !layout.isValid() || frames < 0) return false;
  if (frames == 0) return true;
  if (!d->setUpResampler(layout)) return false;
  return d->convert(static_cast<const uint8_t*>(data), frames) && d->drainAudio(false);
}

bool MovieWriter::writeSilence(double seconds) {
  // Written as a negation so that NaN is refused too.
  if (d->failed || d->finished || !(seconds > 0)) return false;
  int64_t remaining = std::llround(seconds * d->s.sampleRate);
  if (!d->ensureConverted(4096)) return false;
  // One silent block serves every round, since the FIFO copies from it. Half a second at 48000 Hz
  // is 24000 samples: five blocks of 4096 and one of 3520.
  av_samples_set_silence(d->converted, 0, 4096, d->s.channels, d->aenc->sample_fmt);
  while (remaining > 0) {
    const int n = static_cast<int>(std::min<int64_t>(remaining, 4096));
    if (av_audio_fifo_write(d->fifo, reinterpret_cast<void**>(d->converted), n) < n) {
      d->fail();
      return false;
    }
    d->samplesAccepted += n;
    remaining -= n;
    // Draining after each block keeps the FIFO small even for a long gap.
    if (!d->drainAudio(false)) return false;
  }
  return true;
}

void MovieWriter::finish() {
  if (d->finished) return;
  // Set first, so further writes are refused and a second call returns at once, even if this one
  // throws.
  d->finished = true;
  if (!d->failed) {
    // Each stage feeds the next: the resampler's tail enters the FIFO, the FIFO's remainder enters
    // the encoder, and the encoders then release their delayed packets. Another order would lose
    // the end of the sound.
    if (d->swr) d->convert(nullptr, 0);
    if (!d->failed) d->drainAudio(true);
    if (!d->failed) d->encode(d->aenc, nullptr);
    if (!d->failed) d->encode(d->venc, nullptr);
    if (!d->failed && d->haveHeld) {
      // The last packet has no successor to measure against and gets the nominal length: 60000 /
      // 30 = 2000 ticks.
      d->held->duration = kVideoTimescale / std::max(1, d->s.expectedFrameRate);
      d->haveHeld = false;
      d->mux(d->held, d->venc, d->vst);
    }
    if (!d->failed && (av_write_trailer(d->fmt) < 0 || d->ioError)) d->fail();
    if (!d->failed) {
      avio_flush(d->io);
      if (d->ioError) d->fail();
    }
  }
  const int fd = d->fd;
  // Cleared before closing, so the destructor can't close the same number again.
  d->fd = -1;
  // Runs after a failure as well, so what did get written reaches the device. EINVAL means that
  // the descriptor doesn't support syncing.
  if (::fdatasync(fd) != 0 && !d->failed && errno != EINVAL) {
    d->ioError = errno;
    d->fail();
  }
  // On Linux the descriptor is already released when close() reports EINTR, so that is neither
  // retried nor counted as a failure.
  if (::close(fd) != 0 && !d->failed && errno != EINTR) {
    d->ioError = errno;
    d->fail();
  }
  if (d->failed) throw MovieWriterError(MovieWriterError::Kind::io, d->failure);
}

bool MovieWriter::failed() const {
  return d->failed;
}
QString MovieWriter::failureMessage() const {
  return d->failure;
}
int64_t MovieWriter::videoFramesWritten() const {
  // Repeated frames are included.
  return d->framesWritten;
}
int64_t MovieWriter::audioSamplesWritten() const {
  // Counted on entry to the FIFO, so inserted silence is included but padding of the last frame is
  // not.
  return d->samplesAccepted;
}

}  // namespace glowmark::platform
