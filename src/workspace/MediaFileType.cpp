#include "workspace/MediaFileType.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <algorithm>

#include "platform/files/MovieFileType.h"

namespace glowmark {

bool isImageType(const QMimeType& type) {
  if (!type.isValid()) return false;
  if (type.name().startsWith(QLatin1String("image/"))) return true;
  const QStringList ancestors = type.allAncestors();
  return std::any_of(ancestors.cbegin(), ancestors.cend(),
                     [](const QString& ancestor) { return ancestor.startsWith(QLatin1String("image/")); });
}

bool isMovieType(const QMimeType& type) {
  return platform::isMovieType(type);
}

MediaFileType mediaFileType(const QString& path) {
  const QFileInfo info(path);
  // Every extension names some kind of data; a folder, or a path without a
  // name, holds nothing that could be opened as one.
  if (info.fileName().isEmpty() || info.isDir()) return MediaFileType::notData;
  const QMimeDatabase database;
  if (isImageType(database.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension)))
    return MediaFileType::image;
  // A name that is also another kind of file (".ts") is offered to the decoder, which reads it off
  // the main thread and refuses what is no movie; one that may be sound (".ogg") is not a video.
  switch (platform::movieName(info.fileName())) {
    case platform::MovieName::movie:
    case platform::MovieName::ambiguous:
      return MediaFileType::movie;
    case platform::MovieName::soundOrMovie:
    case platform::MovieName::none:
      break;
  }
  return MediaFileType::otherData;
}

}  // namespace glowmark
