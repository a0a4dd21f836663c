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
};

// Opens the local file at `path` and reads what its streams are. Only that file is ever read:
// no other protocol, and nothing a playlist inside it names. Throws MovieError.
FormatPointer openMediaFile(const QString& path, const MediaFileTexts& texts);

// The container demuxers that a descriptor may be read with: local movie containers only.
// Playlists, concatenation scripts, image sequences and every other reader that names further
// files are refused, whatever the file is called.
extern const char* const kLocalMovieContainers;

// Reads the movie behind an open descriptor (positioned reads only, so the descriptor may be
// shared). Only the containers of kLocalMovieContainers are accepted, and nothing inside the
// file can make the library open another file or protocol. Throws MovieError.
FormatPointer openMediaDescriptor(std::shared_ptr<const UniqueFd> descriptor, const MediaFileTexts& texts);

// An I/O seek of the libraries on a file descriptor: `whence` as they give it (with
// AVSEEK_SIZE asking for the file's size); the new offset, or a negative error code.
int64_t seekDescriptor(int fd, int64_t offset, int whence);

// Makes every stream but `stream` skipped while reading.
void keepOnlyStream(AVFormatContext* format, int stream);

// An opened decoder for `stream`; `threads` above 0 sets how many threads it decodes with.
// Throws MovieError.
CodecPointer openStreamDecoder(const AVStream* stream, const MediaFileTexts& texts, int threads = 0);

}  // namespace glowmark::platform
