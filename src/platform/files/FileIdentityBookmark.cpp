#include "platform/files/FileIdentityBookmark.h"

#include <QList>
#include <cerrno>

#include "platform/files/FileError.h"

namespace glowmark::platform {
namespace {

// Version 1 held the path alone; version 2 adds a line "device inode volume"
// ("-" for no volume) before the path.
const QByteArray kMagicV1 = QByteArrayLiteral("glowmark-file-bookmark 1\n");
const QByteArray kMagicV2 = QByteArrayLiteral("glowmark-file-bookmark 2\n");
constexpr qsizetype kMaximumPathBytes = 4096;

std::optional<QString> storedPath(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMaximumPathBytes || bytes.contains('\0') || !bytes.startsWith('/'))
    return std::nullopt;
  const QString stored = QString::fromUtf8(bytes);
  if (stored.toUtf8() != bytes) return std::nullopt;  // not valid UTF-8
  return stored;
}

std::optional<FileIdentity> storedIdentity(const QByteArray& line) {
  const QList<QByteArray> fields = line.split(' ');
  if (fields.size() != 3) return std::nullopt;
  bool deviceOK = false;
  bool inodeOK = false;
  FileIdentity identity{.device = fields[0].toULongLong(&deviceOK), .inode = fields[1].toULongLong(&inodeOK)};
  if (!deviceOK || !inodeOK || fields[2].isEmpty() || fields[2].size() > 64) return std::nullopt;
  if (fields[2] != "-") identity.volume = QString::fromLatin1(fields[2]);
  return identity;
}

}  // namespace

QByteArray makeFileBookmark(const QString& canonicalPath, const FileIdentity& identity) {
  const QByteArray path = canonicalPath.toUtf8();
  if (path.size() > kMaximumPathBytes)
    throw FileError(QStringLiteral("Could not store access to “%1”: its path is too long")
                        .arg(displayName(canonicalPath)),
                    ENAMETOOLONG);
  QByteArray volume = identity.volume ? identity.volume->toLatin1() : QByteArray("-");
  if (volume.isEmpty() || volume.contains(' ') || volume.contains('\n') || volume.size() > 64) volume = "-";
  return kMagicV2 + QByteArray::number(identity.device) + ' ' + QByteArray::number(identity.inode) + ' ' +
         volume + '\n' + path;
}

std::optional<ResolvedFileBookmark> resolveFileBookmark(const QByteArray& bookmark) {
  if (bookmark.size() > kMaximumFileBookmarkBytes) return std::nullopt;
  std::optional<QString> stored;
  std::optional<FileIdentity> identity;
  if (bookmark.startsWith(kMagicV1)) {
    stored = storedPath(bookmark.mid(kMagicV1.size()));
  } else if (bookmark.startsWith(kMagicV2)) {
    const QByteArray rest = bookmark.mid(kMagicV2.size());
    const qsizetype newline = rest.indexOf('\n');
    if (newline < 0) return std::nullopt;
    identity = storedIdentity(rest.left(newline));
    if (!identity) return std::nullopt;
    stored = storedPath(rest.mid(newline + 1));
  }
  if (!stored) return std::nullopt;
  const QString path = canonicalPath(*stored);
  if (!fileIdentity(path)) return std::nullopt;
  return ResolvedFileBookmark{.path = path, .stale = path != *stored, .identity = identity};
}

bool startFileAccess(const QString& path, const FileIdentity& stored) {
  const auto current = fileIdentity(path);
  return current && sameFileObject(*current, stored);
}

}  // namespace glowmark::platform
