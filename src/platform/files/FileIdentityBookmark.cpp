#include "platform/files/FileIdentityBookmark.h"

#include <QList>
#include <cerrno>

#include "platform/files/FileError.h"

namespace glowmark::platform {
namespace {

// Version 1 held the path alone; version 2 adds a line "device inode volume"
// ("-" for no volume) before the path; version 3 adds the volume's UUID to that
// line and then a line for the item's place on its volume: "-" for none, else
// "d" or "f", size, modification time, birth time ("-" for none) and the path on
// the volume in hexadecimal.
const QByteArray kMagicV1 = QByteArrayLiteral("glowmark-file-bookmark 1\n");
const QByteArray kMagicV2 = QByteArrayLiteral("glowmark-file-bookmark 2\n");
const QByteArray kMagicV3 = QByteArrayLiteral("glowmark-file-bookmark 3\n");
constexpr qsizetype kMaximumPathBytes = 4096;
constexpr qsizetype kMaximumNameBytes = 64;  // a volume's id or UUID

std::optional<QString> storedPath(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMaximumPathBytes || bytes.contains('\0') || !bytes.startsWith('/'))
    return std::nullopt;
  const QString stored = QString::fromUtf8(bytes);
  if (stored.toUtf8() != bytes) return std::nullopt;  // not valid UTF-8
  return stored;
}

std::optional<QString> storedName(const QByteArray& field, bool* ok) {
  *ok = !field.isEmpty() && field.size() <= kMaximumNameBytes;
  if (!*ok || field == "-") return std::nullopt;
  return QString::fromLatin1(field);
}

// "device inode volume", and in version 3 " uuid".
std::optional<FileIdentity> storedIdentity(const QByteArray& line, bool withUUID) {
  const QList<QByteArray> fields = line.split(' ');
  if (fields.size() != (withUUID ? 4 : 3)) return std::nullopt;
  bool deviceOK = false, inodeOK = false, volumeOK = false, uuidOK = !withUUID;
  FileIdentity identity{.device = fields[0].toULongLong(&deviceOK), .inode = fields[1].toULongLong(&inodeOK)};
  identity.volume = storedName(fields[2], &volumeOK);
  if (withUUID) identity.volumeUUID = storedName(fields[3], &uuidOK);
  if (!deviceOK || !inodeOK || !volumeOK || !uuidOK) return std::nullopt;
  return identity;
}

QByteArray nameField(const std::optional<QString>& name) {
  const QByteArray field = name ? name->toLatin1() : QByteArray("-");
  if (field.isEmpty() || field.contains(' ') || field.contains('\n') || field.size() > kMaximumNameBytes)
    return "-";
  return field;
}

QByteArray itemLine(const std::optional<VolumeItem>& item) {
  if (!item) return "-";
  return QByteArray(item->directory ? "d" : "f") + ' ' + QByteArray::number(item->size) + ' ' +
         QByteArray::number(item->modified) + ' ' +
         (item->created ? QByteArray::number(*item->created) : QByteArray("-")) + ' ' +
         item->path.toUtf8().toHex();
}

// The item line; false for a malformed one.
bool storedItem(const QByteArray& line, std::optional<VolumeItem>* item) {
  if (line == "-") return true;
  const QList<QByteArray> fields = line.split(' ');
  if (fields.size() != 5 || (fields[0] != "d" && fields[0] != "f")) return false;
  bool sizeOK = false, modifiedOK = false, createdOK = fields[3] == "-";
  VolumeItem stored{.directory = fields[0] == "d",
                    .size = fields[1].toULongLong(&sizeOK),
                    .modified = fields[2].toULongLong(&modifiedOK)};
  if (!createdOK) stored.created = fields[3].toULongLong(&createdOK);
  const QByteArray path = QByteArray::fromHex(fields[4]);
  if (!sizeOK || !modifiedOK || !createdOK || !path.startsWith('/') || path.size() > kMaximumPathBytes)
    return false;
  stored.path = QString::fromUtf8(path);
  *item = stored;
  return true;
}

// Splits off the first line of `rest`; false when there is none.
bool takeLine(QByteArray* rest, QByteArray* line) {
  const qsizetype newline = rest->indexOf('\n');
  if (newline < 0) return false;
  *line = rest->left(newline);
  *rest = rest->mid(newline + 1);
  return true;
}

}  // namespace

QByteArray makeFileBookmark(const QString& canonicalPath, const FileIdentity& identity) {
  const QByteArray path = canonicalPath.toUtf8();
  if (path.size() > kMaximumPathBytes)
    throw FileError(QStringLiteral("Could not store access to “%1”: its path is too long")
                        .arg(displayName(canonicalPath)),
                    ENAMETOOLONG);
  // An item's place is kept only with the UUID that says which volume it is on.
  const QByteArray uuid = nameField(identity.volumeUUID);
  return kMagicV3 + QByteArray::number(identity.device) + ' ' + QByteArray::number(identity.inode) + ' ' +
         nameField(identity.volume) + ' ' + uuid + '\n' +
         itemLine(uuid == "-" ? std::nullopt : identity.item) + '\n' + path;
}

std::optional<ResolvedFileBookmark> resolveFileBookmark(const QByteArray& bookmark) {
  if (bookmark.size() > kMaximumFileBookmarkBytes) return std::nullopt;
  std::optional<QString> stored;
  std::optional<FileIdentity> identity;
  if (bookmark.startsWith(kMagicV1)) {
    stored = storedPath(bookmark.mid(kMagicV1.size()));
  } else if (bookmark.startsWith(kMagicV2) || bookmark.startsWith(kMagicV3)) {
    const bool third = bookmark.startsWith(kMagicV3);
    QByteArray rest = bookmark.mid(kMagicV2.size());
    QByteArray line;
    if (!takeLine(&rest, &line)) return std::nullopt;
    identity = storedIdentity(line, third);
    if (!identity) return std::nullopt;
    if (third && (!takeLine(&rest, &line) || !storedItem(line, &identity->item))) return std::nullopt;
    stored = storedPath(rest);
  }
  if (!stored) return std::nullopt;
  const QString path = canonicalPath(*stored);
  if (!fileIdentity(path)) return std::nullopt;
  return ResolvedFileBookmark{.path = path, .stale = path != *stored, .identity = identity};
}

bool startFileAccess(const QString& path, const FileIdentity& stored) {
  const auto current = lastingFileIdentity(path);
  return current && sameFileObject(*current, stored);
}

}  // namespace glowmark::platform
