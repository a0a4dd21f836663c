/*
 * Tells which object a path or descriptor names, whether two identities match, and what form and
 * kind a path has. identityFrom() leaves the UUID and the item's place unset, so comparing two of
 * its results rests on the inode and then the volume id or device. Path cleaning is purely
 * textual, and canonicalPath() does it before asking the system about links. fileIdentity() on a
 * path describes a final link itself, while fileFacts() describes its target.
 */
#include "platform/files/FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace glowmark::platform {
namespace {

std::optional<QString> volumeText(const struct statfs& fs) {
  int parts[2];
  static_assert(sizeof parts == sizeof fs.f_fsid);
  std::memcpy(parts, &fs.f_fsid, sizeof parts);
  // An all-zero id counts as none; kept as a value, it would make unrelated volumes look equal.
  if (parts[0] == 0 && parts[1] == 0) return std::nullopt;
  return QString::asprintf("%08x%08x", unsigned(parts[0]), unsigned(parts[1]));
}

FileIdentity identityFrom(const struct stat& status, const std::optional<QString>& volume) {
  return FileIdentity{
      .device = std::uint64_t(status.st_dev), .inode = std::uint64_t(status.st_ino), .volume = volume};
}

// File systems whose storage lies on another machine.
bool isNetworkFileSystem(unsigned long type) {
  switch (type) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kernel AFS
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
      return true;
    default:
      return false;
  }
}

constexpr unsigned long kFuseMagic = 0x65735546;

// A FUSE mount is local only when it sits on a block device ("fuseblk", as
// NTFS and exFAT drives do); sshfs, rclone and the like are remote.
bool fuseMountIsBlockBacked(const QString& path) {
  struct statx info {};
  const QByteArray native = QFile::encodeName(path);
  // Without a mount id the mount cannot be found in the table, so it counts as remote.
  if (statx(AT_FDCWD, native.constData(), 0, STATX_MNT_ID, &info) != 0 || !(info.stx_mask & STATX_MNT_ID))
    return false;
  QFile mounts(QStringLiteral("/proc/self/mountinfo"));
  if (!mounts.open(QIODevice::ReadOnly)) return false;
  const QByteArray id = QByteArray::number(qulonglong(info.stx_mnt_id));
  for (const QByteArray& line : mounts.readAll().split('\n')) {
    // The trailing space keeps mount 3 from matching the line of mount 36.
    if (!line.startsWith(id + ' ')) continue;
    // The number of optional fields before the separator varies, so the type is located from it:
    // "shared:1 - fuseblk /dev/sdb1 rw" gives "fuseblk".
    const qsizetype separator = line.indexOf(" - ");
    if (separator < 0) return false;
    const QByteArray type = line.mid(separator + 3).split(' ').value(0);
    return type == "fuseblk";
  }
  return false;
}

}  // namespace

bool sameFileObject(const FileIdentity& a, const FileIdentity& b) {
  // Device and inode are skipped on this branch, since both may differ after a remount.
  if (a.item && b.item && a.volumeUUID && b.volumeUUID) {
    const VolumeItem& x = *a.item;
    const VolumeItem& y = *b.item;
    if (*a.volumeUUID != *b.volumeUUID || x.path != y.path || x.directory != y.directory) return false;
    if (!x.directory && (x.size != y.size || x.modified != y.modified)) return false;
    return !x.created || !y.created || *x.created == *y.created;
  }
  if (a.inode != b.inode) return false;
  if (a.volumeUUID && b.volumeUUID) return *a.volumeUUID == *b.volumeUUID;
  if (a.volume && b.volume) return *a.volume == *b.volume;
  // Also reached when only one side has a volume id: a half-known pair proves nothing, so it is
  // not taken as a mismatch.
  return a.device == b.device;
}

std::optional<FileIdentity> fileIdentity(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat status {};
  if (native.isEmpty() || lstat(native.constData(), &status) != 0) return std::nullopt;
  // statfs follows a final link, so a link's file system is its folder's.
  QByteArray volumePath = native;
  // For "/link" the slash is at 0 and the text before it is empty, hence the explicit root.
  if (S_ISLNK(status.st_mode)) {
    const qsizetype slash = native.lastIndexOf('/');
    volumePath = slash <= 0 ? QByteArray("/") : native.left(slash);
  }
  struct statfs fs {};
  const std::optional<QString> volume =
      statfs(volumePath.constData(), &fs) == 0 ? volumeText(fs) : std::optional<QString>();
  return identityFrom(status, volume);
}

std::optional<FileIdentity> fileIdentity(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return std::nullopt;
  struct statfs fs {};
  const std::optional<QString> volume =
      fstatfs(descriptor, &fs) == 0 ? volumeText(fs) : std::optional<QString>();
  return identityFrom(status, volume);
}

QString standardizedPath(const QString& path) {
  const bool absolute = path.startsWith(QLatin1Char('/'));
  QStringList kept;
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      // A leading ".." in a relative path has nothing to cancel and must stay: "../../a/.."
      // becomes "../..".
      if (!kept.isEmpty() && kept.last() != QLatin1String("..")) {
        kept.removeLast();
        continue;
      }
      if (absolute) continue;  // "/.." is "/"
    }
    kept.append(part);
  }
  const QString joined = kept.join(QLatin1Char('/'));
  if (absolute) return QLatin1Char('/') + joined;
  return joined.isEmpty() ? QStringLiteral(".") : joined;
}

QString canonicalPath(const QString& path) {
  const QString standard = standardizedPath(path);
  if (!standard.startsWith(QLatin1Char('/'))) return standard;
  const QStringList parts = pathComponents(standard);
  // Resolve the deepest ancestor that exists and keep the rest as named.
  for (qsizetype kept = parts.size(); kept >= 0; --kept) {
    // If only "/a" exists and links to "/data", "/a/new/x" is tried as "/a/new/x", "/a/new" and
    // "/a", which gives "/data/new/x". At kept = 0 the head is "/".
    const QString head = QLatin1Char('/') + parts.mid(0, kept).join(QLatin1Char('/'));
    char resolved[PATH_MAX];
    if (!realpath(QFile::encodeName(head).constData(), resolved)) continue;
    QString result = QFile::decodeName(resolved);
    for (qsizetype i = kept; i < parts.size(); ++i) {
      // A resolved head of "/" already ends in a slash; a second one would break the canonical
      // form.
      if (!result.endsWith(QLatin1Char('/'))) result += QLatin1Char('/');
      result += parts[i];
    }
    return result;
  }
  return standard;
}

QStringList pathComponents(const QString& path) {
  return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool hasComponentPrefix(const QStringList& path, const QStringList& prefix) {
  // Keeps the loop from indexing past the shorter path. An empty prefix, which is the root,
  // matches every path.
  if (prefix.size() > path.size()) return false;
  for (qsizetype i = 0; i < prefix.size(); ++i)
    if (path[i] != prefix[i]) return false;
  return true;
}

std::optional<FileFacts> fileFacts(const QString& path, int* errorNumber) {
  const QByteArray native = QFile::encodeName(path);
  struct stat status {};
  if (native.isEmpty() || stat(native.constData(), &status) != 0) {
    // An empty path never reaches stat, so errno would hold some earlier failure.
    if (errorNumber) *errorNumber = native.isEmpty() ? ENOENT : errno;
    return std::nullopt;
  }
  struct statfs fs {};
  if (statfs(native.constData(), &fs) != 0) {
    if (errorNumber) *errorNumber = errno;
    return std::nullopt;
  }
  // Where f_type is a signed 32-bit value, widening 0xFF534D42 would fill the upper half with ones
  // and no case would match.
  const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
  const bool local = type == kFuseMagic ? fuseMountIsBlockBacked(path) : !isNetworkFileSystem(type);
  return FileFacts{.isDirectory = S_ISDIR(status.st_mode),
                   .isRegularFile = S_ISREG(status.st_mode),
                   .volumeIsLocal = local};
}

}  // namespace glowmark::platform
