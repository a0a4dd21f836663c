#pragma once

#include <QString>
#include <memory>

#include "platform/files/FileIdentityOpen.h"
#include "platform/video/MediaContainer.h"

namespace glowmark::platform {

// Where the bytes of a movie come from: one local file, opened once. It is read with
// positioned reads only, so every decoder of one movie can share it, and never opened again by
// name: a decoder that has to start over (a file that cannot seek) reads the same file object.
class MovieSource {
 public:
  // Opens the movie file at `path` (see MediaFileHandle::open). Throws MovieError.
  static MovieSource open(const QString& path);
  // A descriptor that the caller opened and checked beforehand; `path` only names the movie
  // (for path() and diagnostics) and is never opened. Throws MovieError when the descriptor is
  // no regular file.
  static MovieSource descriptor(UniqueFd descriptor, const QString& path);

  const QString& path() const { return path_; }
  const std::shared_ptr<const MediaFileHandle>& file() const { return file_; }
  // Whether the file was written to since it was opened.
  bool changed() const { return file_->changed(); }

 private:
  MovieSource(QString path, std::shared_ptr<const MediaFileHandle> file)
      : path_(std::move(path)), file_(std::move(file)) {}

  QString path_;
  std::shared_ptr<const MediaFileHandle> file_;
};

// The sentences movie readers give for the failures of opening a file.
MediaFileTexts movieFileTexts();

}  // namespace glowmark::platform
