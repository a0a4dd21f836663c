#include "platform/video/MediaContainer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <mutex>

#include "platform/video/MovieError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace glowmark::platform {

namespace {

MovieError errorWith(const char* text) {
  return MovieError(QString::fromUtf8(text));
}

// FFmpeg's own log would write to standard error from inside the libraries; every failure it
// could report reaches the caller as a MovieError instead.
void quietenLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// Bytes handed to the library per read of a descriptor.
constexpr int kDescriptorBufferBytes = 64 * 1024;

// The reading position of one container over a shared file handle.
struct DescriptorReader {
  std::shared_ptr<const MediaFileHandle> file;
  int64_t position = 0;
  // A read was refused because the file had changed: set and read on the container's thread.
  bool changed = false;
};

// Every read first asks whether the file is still the one that was opened (one fstat, far
// cheaper than the read): a file rewritten, cut short or grown under a decoder would otherwise
// be decoded as a mixture of two movies, with times that agree with neither.
int readDescriptor(void* opaque, uint8_t* buffer, int size) {
  auto* reader = static_cast<DescriptorReader*>(opaque);
  if (reader->file->changed()) {
    reader->changed = true;
    return AVERROR(ESTALE);
  }
  for (;;) {
    const ssize_t count = ::pread(reader->file->descriptor(), buffer, size_t(size), reader->position);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return AVERROR(errno);
    if (count == 0) return AVERROR_EOF;
    reader->position += count;
    return int(count);
  }
}

int64_t seekReader(void* opaque, int64_t offset, int whence) {
  auto* reader = static_cast<DescriptorReader*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE || whence == SEEK_END) {
    if (reader->file->changed()) {
      reader->changed = true;
      return AVERROR(ESTALE);
    }
    if (whence == AVSEEK_SIZE) return reader->file->size();
  }
  int64_t target = 0;
  switch (whence) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = reader->position + offset;
      break;
    case SEEK_END:
      target = reader->file->size() + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (target < 0) return AVERROR(EINVAL);
  reader->position = target;
  return target;
}

// A container read from a descriptor may not open anything else: no playlist entry, no data
// reference, no segment, whatever protocol it names.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

void freeDescriptorIo(AVIOContext* io) {
  if (!io) return;
  delete static_cast<DescriptorReader*>(io->opaque);
  av_freep(&io->buffer);
  avio_context_free(&io);
}

void closeDescriptorFormat(AVFormatContext* context) {
  AVIOContext* io = context ? context->pb : nullptr;
  avformat_close_input(&context);
  freeDescriptorIo(io);
}

}  // namespace

// Sound-only containers are read too, so that a song chosen as a movie is told apart as having
// no pictures; none of them names another file.
const char* const kLocalMovieContainers = "mov,matroska,webm,avi,mpegts,mpeg,flv,asf,ogg,mp3,wav,flac,aac";
const char* const kLocalSoundContainers = "mp3,wav,flac,ogg,mov,aac,aiff,matroska,asf,w64";

std::shared_ptr<const MediaFileHandle> MediaFileHandle::open(const QString& path, const MediaFileTexts& texts) {
  if (path.isEmpty()) throw errorWith(texts.notFound);
  // O_NONBLOCK: a pipe planted under a movie's name opens at once instead of waiting for a
  // writer, and is then refused for what it is.
  UniqueFd descriptor(
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!descriptor.valid()) throw errorWith(errno == ENOENT || errno == ENOTDIR ? texts.notFound : texts.notOpenable);
  return adopt(std::move(descriptor), texts);
}

std::shared_ptr<const MediaFileHandle> MediaFileHandle::adopt(UniqueFd descriptor, const MediaFileTexts& texts) {
  struct stat status {};
  if (!descriptor.valid() || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode))
    throw errorWith(texts.notOpenable);
  // Reads of a regular file wait for the disk, as the decoders expect.
  const int flags = ::fcntl(descriptor.get(), F_GETFL);
  if (flags < 0 || ((flags & O_NONBLOCK) && ::fcntl(descriptor.get(), F_SETFL, flags & ~O_NONBLOCK) != 0))
    throw errorWith(texts.notOpenable);
  return std::shared_ptr<const MediaFileHandle>(new MediaFileHandle(
      std::move(descriptor), int64_t(status.st_size), int64_t(status.st_mtim.tv_sec), status.st_mtim.tv_nsec));
}

bool MediaFileHandle::changed() const {
  struct stat status {};
  if (::fstat(descriptor_.get(), &status) != 0) return true;
  return int64_t(status.st_size) != size_ || int64_t(status.st_mtim.tv_sec) != modifiedSeconds_ ||
         status.st_mtim.tv_nsec != modifiedNanoseconds_;
}

void closeFormat(AVFormatContext* context) {
  avformat_close_input(&context);
}
void freeCodec(AVCodecContext* context) {
  avcodec_free_context(&context);
}
void freePacket(AVPacket* packet) {
  av_packet_free(&packet);
}
void freeFrame(AVFrame* frame) {
  av_frame_free(&frame);
}

FormatPointer openMediaFile(const QString& path, const MediaFileTexts& texts, const char* containers) {
  return openMediaDescriptor(MediaFileHandle::open(path, texts), texts, containers);
}

FormatPointer openMediaDescriptor(std::shared_ptr<const MediaFileHandle> file, const MediaFileTexts& texts,
                                  const char* containers) {
  quietenLibraryLog();
  if (!file) throw errorWith(texts.notOpenable);
  if (file->changed()) throw errorWith(texts.changed);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kDescriptorBufferBytes));
  if (!buffer) throw errorWith(movie_text::noMemory);
  auto* reader = new DescriptorReader{.file = std::move(file)};
  AVIOContext* io =
      avio_alloc_context(buffer, kDescriptorBufferBytes, 0, reader, readDescriptor, nullptr, seekReader);
  if (!io) {
    delete reader;
    av_free(buffer);
    throw errorWith(movie_text::noMemory);
  }
  AVFormatContext* opened = avformat_alloc_context();
  if (!opened) {
    freeDescriptorIo(io);
    throw errorWith(movie_text::noMemory);
  }
  opened->pb = io;
  opened->flags |= AVFMT_FLAG_CUSTOM_IO;
  opened->io_open = refuseNestedOpen;

  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", containers, 0);
  av_dict_set(&options, "protocol_whitelist", "none", 0);
  // The library frees the context itself when opening fails, but never a caller's reader.
  const int status = avformat_open_input(&opened, "", nullptr, &options);
  av_dict_free(&options);
  if (status < 0) {
    const bool changed = reader->changed;
    freeDescriptorIo(io);
    throw errorWith(changed ? texts.changed : texts.notOpenable);
  }
  FormatPointer format(opened, closeDescriptorFormat);
  if (avformat_find_stream_info(format.get(), nullptr) < 0)
    throw errorWith(readFoundChange(format.get()) ? texts.changed : texts.notOpenable);
  return format;
}

bool readFoundChange(const AVFormatContext* format) {
  if (!format || !format->pb || !(format->flags & AVFMT_FLAG_CUSTOM_IO) || format->pb->read_packet != readDescriptor)
    return false;
  return static_cast<const DescriptorReader*>(format->pb->opaque)->changed;
}

int64_t seekDescriptor(int fd, int64_t offset, int whence) {
  if (whence & AVSEEK_SIZE) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
  }
  const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

void keepOnlyStream(AVFormatContext* format, int stream) {
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (int(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
}

CodecPointer openStreamDecoder(const AVStream* stream, const MediaFileTexts& texts, int threads) {
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) throw errorWith(texts.unsupported);
  CodecPointer codec(avcodec_alloc_context3(decoder), freeCodec);
  if (!codec) throw errorWith(movie_text::noMemory);
  if (avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) throw errorWith(texts.unsupported);
  if (threads > 0) {
    codec->thread_count = threads;
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  }
  codec->pkt_timebase = stream->time_base;
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) throw errorWith(texts.unsupported);
  return codec;
}

}  // namespace glowmark::platform
