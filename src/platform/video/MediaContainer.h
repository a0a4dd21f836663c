#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "platform/files/FileIdentityOpen.h"

extern "C" {
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
}

namespace glowmark::platform {

// Owning pointers to the library's objects, each freed the library's own way.
void closeFormat(AVFormatContext* context);
void freeCodec(AVCodecContext* context);
void freePacket(AVPacket* packet);
void freeFrame(AVFrame* frame);
using FormatPointer = std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)>;
using CodecPointer = std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)>;
using PacketPointer = std::unique_ptr<AVPacket, void (*)(AVPacket*)>;
using FramePointer = std::unique_ptr<AVFrame, void (*)(AVFrame*)>;

// The sentences a reader of one kind of file (movies, sound) gives for the failures that
// opening a file shares.
struct MediaFileTexts {
  const char* notFound = nullptr;     // no file at the path
  const char* notOpenable = nullptr;  // no readable file, or none the library can read
  const char* unsupported = nullptr;  // a track the library has no decoder for
  const char* changed = nullptr;      // the file was written to while it was open
};

// One local media file, opened once and from then on read through its descriptor only, never
// by its name again: every decoder of one movie reads the same file object, whatever happens to
// the name. It keeps the size and modification time the file had when it was opened, because a
// file written while it is open (a copy into the folder still under way, a file saved over in
// place) is a different movie from then on: its readers stop rather than decode a mixture.
class MediaFileHandle {
 public:
  // Opens the regular file at `path`. A link is followed (a chosen name may be one); a pipe, a
  // device or a folder is refused without waiting for anything. Throws MovieError with `texts`.
  static std::shared_ptr<const MediaFileHandle> open(const QString& path, const MediaFileTexts& texts);
  // Takes over a descriptor that was opened and checked already. Throws MovieError
  // (texts.notOpenable) when it is no regular file.
  static std::shared_ptr<const MediaFileHandle> adopt(UniqueFd descriptor, const MediaFileTexts& texts);

  int descriptor() const { return descriptor_.get(); }
  // The size in bytes at opening.
  int64_t size() const { return size_; }
  // True when the file's size or modification time is no longer what it was at opening, or it
  // cannot be asked any more.
  bool changed() const;


 private:
  MediaFileHandle(UniqueFd descriptor, int64_t size, int64_t modifiedSeconds, long modifiedNanoseconds)
      : descriptor_(std::move(descriptor)),
        size_(size),
        modifiedSeconds_(modifiedSeconds),
        modifiedNanoseconds_(modifiedNanoseconds) {}

  UniqueFd descriptor_;
  int64_t size_ = 0;
  int64_t modifiedSeconds_ = 0;
  long modifiedNanoseconds_ = 0;
};

// The container demuxers that a movie may be read with: local movie containers only.
// Playlists, concatenation scripts, image sequences and every other reader that names further
// files are refused, whatever the file is called.
extern const char* const kLocalMovieContainers;
// The same for sound files (the karaoke audio).
extern const char* const kLocalSoundContainers;

// Reads the media file behind a handle (positioned reads only, so the handle may be shared).
// Only the containers of `containers` are accepted, and nothing inside the file can make the
// library open another file or protocol. Throws MovieError.
FormatPointer openMediaDescriptor(std::shared_ptr<const MediaFileHandle> file, const MediaFileTexts& texts,
                                  const char* containers = kLocalMovieContainers);

// Opens the local file at `path` as a handle and reads it the same way: a path is only ever a
// way to reach one file. Throws MovieError.
FormatPointer openMediaFile(const QString& path, const MediaFileTexts& texts,
                            const char* containers = kLocalMovieContainers);

// True when a read of `format` (opened by openMediaDescriptor) was refused because the file had
// changed since it was opened.
bool readFoundChange(const AVFormatContext* format);

// An I/O seek of the libraries on a file descriptor: `whence` as they give it (with
// AVSEEK_SIZE asking for the file's size); the new offset, or a negative error code.
int64_t seekDescriptor(int fd, int64_t offset, int whence);

// Makes every stream but `stream` skipped while reading.
void keepOnlyStream(AVFormatContext* format, int stream);

// An opened decoder for `stream`; `threads` above 0 sets how many threads it decodes with.
// Throws MovieError.
CodecPointer openStreamDecoder(const AVStream* stream, const MediaFileTexts& texts, int threads = 0);

}  // namespace glowmark::platform
