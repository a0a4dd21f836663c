#pragma once

#include <QMimeType>
#include <QString>

namespace glowmark {

// What a file is, judged by its name the way the system's type database sees
// it; the file is not read (the decoder judges a movie's content later).
enum class MediaFileType {
  notData,  // no file name, or a folder: nothing that could be opened as media
  image,
  movie,
  otherData,
};

MediaFileType mediaFileType(const QString& path);

// Whether a type is an image type, or a movie type (a kind of video/…).
bool isImageType(const QMimeType& type);
bool isMovieType(const QMimeType& type);

}  // namespace glowmark
