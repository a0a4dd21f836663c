#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace glowmark::platform {

// Pictures that come from outside the program (the operator's files, picture data
// kept in the workspace file) are read only through these, so that every one is held
// to the same limits before a byte is decoded:
// - the pixel count its header claims must not exceed picturePixelLimit(): a small
//   file can claim gigapixels, and some decoders inflate every row of the full
//   picture even when asked for a small one;
// - a file larger than pictureFileLimit() is not read at all;
// - a picture whose data stops before its end (a JPEG, BMP or GIF cut off in
//   transfer, which their decoders would fill with grey) is refused as incomplete.
// The picture comes out upright (its orientation tag applied). Thread-safe; never throws.

enum class PictureReadFailure {
  unreadable,  // missing, not a regular file, not a picture, or the decoder failed
  tooLarge,    // more pixels than the limit, or a larger file than the limit
  incomplete,  // the data ends before the picture does
};

struct PictureRead {
  QImage picture;  // null exactly when there is a failure
  std::optional<PictureReadFailure> failure;

  explicit operator bool() const { return !failure; }
};

struct PictureReadOptions {
  // Decode straight at a size that fits within this (keeping the aspect ratio) when
  // the picture is larger; the decoders that can (JPEG) then never make the full size.
  std::optional<QSize> fitWithin;
};

// Qt's decoding allocation limit expressed in 32-bit pixels.
qint64 picturePixelLimit();
qint64 pictureFileLimit();

PictureRead readPictureFile(const QString& path, const PictureReadOptions& options = {});
PictureRead readPictureData(const QByteArray& data, const PictureReadOptions& options = {});

// Whether `data`, by its own structure, holds the whole of its picture. Formats it
// does not know answer true: their decoders refuse cut-off data themselves.
bool pictureDataComplete(const QByteArray& data);

}  // namespace glowmark::platform
