#include "workspace/MediaFileType.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace glowmark {

namespace {

bool isOrDescendsFrom(const QMimeType& type, QLatin1String family) {
  if (!type.isValid()) return false;
  if (type.name().startsWith(family)) return true;
  const QStringList ancestors = type.allAncestors();
  return std::any_of(ancestors.cbegin(), ancestors.cend(),
                     [family](const QString& ancestor) { return ancestor.startsWith(family); });
}

}  // namespace

bool isImageType(const QMimeType& type) {
  return isOrDescendsFrom(type, QLatin1String("image/"));
}

bool isMovieType(const QMimeType& type) {
  return isOrDescendsFrom(type, QLatin1String("video/"));
}

MediaFileType mediaFileType(const QString& path) {
  const QFileInfo info(path);
  // Every extension names some kind of data; a folder, or a path without a
  // name, holds nothing that could be opened as one.
  if (info.fileName().isEmpty() || info.isDir()) return MediaFileType::notData;
  const QMimeDatabase database;
  const QMimeType type = database.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
  if (isImageType(type)) return MediaFileType::image;
  if (isMovieType(type)) return MediaFileType::movie;
  return MediaFileType::otherData;
}

}  // namespace glowmark
