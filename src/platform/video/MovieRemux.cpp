/*
 * Stream-copies a movie from one descriptor to another through libavformat, with custom I/O
 * callbacks doing the reads and writes. The input is opened first, then each video or audio stream
 * gets a counterpart in the output, then the header goes out with room kept for the index, then
 * packets are copied until end of file, and the trailer fills in the index. System errors are kept
 * in the two Descriptor records, because the library's return codes alone don't name the cause.
 * Any failure throws, and the Remux object on the stack releases what had been set up.
 */
#include "platform/video/MovieRemux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/video/MediaContainer.h"
#include "platform/video/MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace glowmark::platform {

namespace {

constexpr int kBufferSize = 1 << 18;
// The index per packet (size, time, chunk offset, composition offset, keyframe
// mark) is at most about 30 bytes; the rest is the boxes around it.
constexpr int64_t kIndexBytesPerPacket = 48;
// With 1000 expected packets the reserve is 65536 + 48 * 1000 = 113536 bytes.
constexpr int64_t kIndexBytesBase = 64 * 1024;

// Borrowed descriptor plus the errno of a failed callback; 0 means that no system call failed. The
// callbacks get its address, so it must stay in place as long as the AVIOContext lives.
struct Descriptor {
  int fd;
  int error = 0;
};

int readPacket(void* opaque, uint8_t* buffer, int size) {
  auto* d = static_cast<Descriptor*>(opaque);
  for (;;) {
    const ssize_t n = ::read(d->fd, buffer, size_t(size));
    if (n > 0) return int(n);
    // libavformat wants an explicit end-of-file code here, not a count of 0.
    if (n == 0) return AVERROR_EOF;
    if (errno == EINTR) continue;
    d->error = errno;
    return AVERROR(errno);
  }
}

int writePacket(void* opaque, uint8_t* buffer, int size) {
  auto* d = static_cast<Descriptor*>(opaque);
  int done = 0;
  // write() may take only part of the buffer, while the muxer counts on all of it being stored.
  while (done < size) {
    const ssize_t n = ::write(d->fd, buffer + done, size_t(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (!d->error) d->error = errno;
      return AVERROR(errno);
    }
    done += int(n);
  }
  return size;
}

int64_t seek(void* opaque, int64_t offset, int whence) {
  return seekDescriptor(static_cast<Descriptor*>(opaque)->fd, offset, whence);
}

// The buffer belongs to this function until the context exists; from then on freeIo releases it.
AVIOContext* ioOn(Descriptor& d, bool writing) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buffer) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, kBufferSize, writing ? 1 : 0, &d,
                                       writing ? nullptr : readPacket, writing ? writePacket : nullptr, seek);
  if (!io) av_free(buffer);
  return io;
}

void freeIo(AVIOContext*& io) {
  if (!io) return;
  // Freed through the context, since libavformat may have replaced the buffer it was given, and
  // avio_context_free leaves the buffer alone.
  av_freep(&io->buffer);
  avio_context_free(&io);
}

// Frees everything on every way out.
struct Remux {
  Descriptor in, out;
  AVIOContext* inIo = nullptr;
  AVIOContext* outIo = nullptr;
  AVFormatContext* input = nullptr;
  AVFormatContext* output = nullptr;
  AVPacket* packet = nullptr;

  // The format contexts go before their I/O contexts, which they still point to; custom I/O is not
  // closed by libavformat.
  ~Remux() {
    av_packet_free(&packet);
    if (output) avformat_free_context(output);
    if (input) avformat_close_input(&input);
    freeIo(inIo);
    freeIo(outIo);
  }
};

}  // namespace

void remuxToRegularMovie(int inputFd, int outputFd, const QString& displayName, int64_t expectedPackets) {
  // Throws on each call, so nothing after it runs. An error of 0 means a failure without a system
  // error and gives the general reason.
  const auto fail = [&displayName](int error) {
    const QString reason = error ? QString::fromLocal8Bit(std::strerror(error))
                                 : QStringLiteral("its tracks could not be copied");
    throw MovieWriterError(
        MovieWriterError::Kind::io,
        QStringLiteral("The recording “%1” couldn’t be finished: %2.").arg(displayName, reason));
  };
  Remux r{.in = {inputFd}, .out = {outputFd}};
  if (::lseek(inputFd, 0, SEEK_SET) < 0 || ::lseek(outputFd, 0, SEEK_SET) < 0) fail(errno);

  r.inIo = ioOn(r.in, false);
  r.input = avformat_alloc_context();
  if (!r.inIo || !r.input) fail(ENOMEM);
  r.input->pb = r.inIo;
  r.input->flags |= AVFMT_FLAG_CUSTOM_IO;
  const AVInputFormat* mp4 = av_find_input_format("mp4");
  if (avformat_open_input(&r.input, nullptr, mp4, nullptr) < 0) {
    r.input = nullptr;  // freed by the failed open
    fail(r.in.error);
  }
  if (avformat_find_stream_info(r.input, nullptr) < 0) fail(r.in.error);

  if (avformat_alloc_output_context2(&r.output, nullptr, "mp4", nullptr) < 0 || !r.output) fail(ENOMEM);
  r.outIo = ioOn(r.out, true);
  if (!r.outIo) fail(ENOMEM);
  r.output->pb = r.outIo;
  r.output->flags |= AVFMT_FLAG_CUSTOM_IO;
  std::vector<int> mapped(r.input->nb_streams, -1);
  for (unsigned i = 0; i < r.input->nb_streams; ++i) {
    const AVStream* from = r.input->streams[i];
    const AVMediaType type = from->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    AVStream* to = avformat_new_stream(r.output, nullptr);
    if (!to || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0) fail(ENOMEM);
    // A zero tag lets the MP4 muxer choose its own for the codec.
    to->codecpar->codec_tag = 0;
    to->time_base = from->time_base;
    to->avg_frame_rate = from->avg_frame_rate;
    mapped[i] = to->index;
  }
  if (r.output->nb_streams == 0) fail(0);

  AVDictionary* options = nullptr;
  const int64_t reserve = kIndexBytesBase + kIndexBytesPerPacket * std::max<int64_t>(expectedPackets, 0);
  // The reserve is fixed before any packet is written; if the index outgrows it, the trailer
  // fails.
  av_dict_set_int(&options, "moov_size", reserve, 0);
  const int header = avformat_write_header(r.output, &options);
  av_dict_free(&options);
  if (header < 0) fail(r.out.error);

  r.packet = av_packet_alloc();
  if (!r.packet) fail(ENOMEM);
  for (;;) {
    const int got = av_read_frame(r.input, r.packet);
    if (got == AVERROR_EOF) break;
    if (got < 0) fail(r.in.error);
    // Packets of dropped streams, or of a stream that appeared after the table was sized, are
    // skipped.
    const int target =
        r.packet->stream_index < int(mapped.size()) ? mapped[size_t(r.packet->stream_index)] : -1;
    if (target < 0) {
      av_packet_unref(r.packet);
      continue;
    }
    // Must come before stream_index is overwritten, as it looks up the input stream by the old
    // index. The output time base is read here because writing the header may have changed it.
    av_packet_rescale_ts(r.packet, r.input->streams[r.packet->stream_index]->time_base,
                         r.output->streams[target]->time_base);
    r.packet->stream_index = target;
    r.packet->pos = -1;
    // Takes over the packet's data and leaves the packet blank, so the next read can reuse it.
    if (av_interleaved_write_frame(r.output, r.packet) < 0) fail(r.out.error);
  }
  if (av_write_trailer(r.output) < 0) fail(r.out.error);
  // The flush returns nothing; a failed write shows only in the recorded error.
  avio_flush(r.outIo);
  if (r.out.error) fail(r.out.error);
  if (::fdatasync(outputFd) != 0 && errno != EINVAL) fail(errno);
}

}  // namespace glowmark::platform
