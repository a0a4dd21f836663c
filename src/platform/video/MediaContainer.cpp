#include "platform/video/MediaContainer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <mutex>

#include "platform/video/MovieError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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

}  // namespace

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

FormatPointer openMediaFile(const QString& path, const MediaFileTexts& texts) {
  quietenLibraryLog();
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists()) throw errorWith(texts.notFound);
  if (!info.isFile() || !info.isReadable()) throw errorWith(texts.notOpenable);

  // The "file:" prefix keeps a path that happens to look like another protocol ("concat:",
  // "http:") a path, and the whitelist keeps playlists from reaching out.
  const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* opened = nullptr;
  const int status = avformat_open_input(&opened, url.constData(), nullptr, &options);
  av_dict_free(&options);
  if (status < 0) throw errorWith(texts.notOpenable);
  FormatPointer format(opened, closeFormat);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) throw errorWith(texts.notOpenable);
  return format;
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
