/*
 * Creates, reads, lists and removes files and folders, with the link and type checks built into
 * how they are opened. Folders are opened through openRealFolder(), which throws, and files
 * through openRegular(), which leaves the error in errno for its caller to turn into none or an
 * exception. Fd closes each descriptor when its scope ends, also when an exception leaves it.
 * removeEntry() looks at the entry itself and passes folders to removeTree(), whose nftw callback
 * reports its error through a thread-local variable.
 */
#include "cloud/ScopeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/files/AtomicPrivateFile.h"
#include "platform/files/FileError.h"
#include "platform/files/PrivateFolder.h"

namespace glowmark::scope_files {

using platform::displayName;
using platform::FileError;

namespace {

constexpr mode_t kFolderMode = 0700;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

QByteArray encoded(const QString& path) {
  return QFile::encodeName(path);
}

// With O_NOFOLLOW and O_DIRECTORY, a link or a plain file at the end of the path fails with ELOOP
// or ENOTDIR, so these two get their own message.
FileError folderError(const QString& path, int error) {
  if (error == ELOOP || error == ENOTDIR)
    return FileError(QStringLiteral("“%1” is not a private folder").arg(displayName(path)), error);
  return FileError::fromErrno(QStringLiteral("Could not open the folder “%1”").arg(displayName(path)), error);
}

// The folder opened without following a link at its last component.
int openRealFolder(const QString& path) {
  int fd;
  do {
    fd = ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw folderError(path, errno);
  return fd;
}

// One regular file opened without following a link; -1 with errno otherwise.
int openRegular(const QString& path, struct stat* info) {
  int fd;
  do {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the fstat below then
    // turns it away as not regular.
    fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
    ::close(fd);
    // Set after close(), which may change errno itself; readRegular() builds its error from this
    // value.
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// Reads exactly `size` bytes; false when the file holds fewer.
bool readAll(int fd, QByteArray& bytes, qint64 size) {
  bytes.resize(qsizetype(size));
  qint64 total = 0;
  while (total < size) {
    const ssize_t got = ::read(fd, bytes.data() + total, size_t(size - total));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before `size` bytes; `bytes` is then only partly filled and must
    // not be used.
    if (got <= 0) return false;
    total += got;
  }
  return true;
}

// nftw passes no caller data to its callback, so the errno of a failed removal travels here.
// removeTree() clears it before each walk.
thread_local int removalError = 0;

// FTW_DP marks a folder visited after its contents, when rmdir can succeed. A nonzero answer stops
// the walk at the first failure.
int removeOne(const char* path, const struct stat*, int type, struct FTW*) {
  const int result = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
  if (result != 0) {
    removalError = errno;
    return 1;
  }
  return 0;
}

}  // namespace

void ensureFolder(const QString& path) {
  const QString parent = QFileInfo(path).path();
  if (parent != path) platform::PrivateFolder::ensure(parent);
  if (::mkdir(encoded(path).constData(), kFolderMode) != 0 && errno != EEXIST)
    throw FileError::fromErrno(QStringLiteral("Could not create the folder “%1”").arg(displayName(path)),
                               errno);
  // An existing entry passes mkdir with EEXIST, so this open is what proves it is a real folder.
  // fchmod then acts on that same folder and sets the exact mode, which the umask may have
  // narrowed in mkdir.
  Fd folder{openRealFolder(path)};
  if (::fchmod(folder.fd, kFolderMode) != 0) {
    throw FileError::fromErrno(
        QStringLiteral("Could not set the permissions of the folder “%1”").arg(displayName(path)), errno);
  }
}

void requireRealFolder(const QString& path) {
  Fd folder{openRealFolder(path)};
}

std::optional<QByteArray> readExact(const QString& path, qint64 size) {
  struct stat info {};
  Fd file{openRegular(path, &info)};
  if (file.fd < 0 || info.st_size != size) return std::nullopt;
  QByteArray bytes;
  if (!readAll(file.fd, bytes, size)) return std::nullopt;
  return bytes;
}

QByteArray readRegular(const QString& path, qint64 maxBytes) {
  struct stat info {};
  Fd file{openRegular(path, &info)};
  if (file.fd < 0)
    throw FileError::fromErrno(QStringLiteral("Could not read “%1”").arg(displayName(path)), errno);
  // Checked before the buffer is sized, so an oversized file costs no memory.
  if (info.st_size > maxBytes)
    throw FileError(
        QStringLiteral("“%1” is larger than the %2 bytes allowed").arg(displayName(path)).arg(maxBytes),
        EFBIG);
  QByteArray bytes;
  if (!readAll(file.fd, bytes, info.st_size))
    throw FileError(
        QStringLiteral("Could not read “%1”: it changed while it was read").arg(displayName(path)), EIO);
  return bytes;
}

void writeAtomically(const QString& folder, const QString& name, const QByteArray& bytes) {
  requireRealFolder(folder);
  platform::writePrivateFileAtomically(folder + QLatin1Char('/') + name, bytes);
}

QStringList entries(const QString& folder) {
  Fd handle{openRealFolder(folder)};
  DIR* listing = ::fdopendir(handle.fd);
  if (!listing)
    throw FileError::fromErrno(QStringLiteral("Could not list the folder “%1”").arg(displayName(folder)),
                               errno);
  // closedir() closes the descriptor too; left in Fd, it would be closed twice.
  handle.fd = -1;  // the listing owns it now
  QStringList names;
  // readdir returns null both at the end and on failure. Only an errno cleared before each call
  // tells them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..") names.append(QFile::decodeName(name));
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0)
    throw FileError::fromErrno(QStringLiteral("Could not list the folder “%1”").arg(displayName(folder)),
                               error);
  return names;
}

void removeEntry(const QString& path) {
  struct stat info {};
  if (::lstat(encoded(path).constData(), &info) != 0) {
    if (errno == ENOENT) return;
    throw FileError::fromErrno(QStringLiteral("Could not remove “%1”").arg(displayName(path)), errno);
  }
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(encoded(path).constData()) != 0 && errno != ENOENT)
      throw FileError::fromErrno(QStringLiteral("Could not remove “%1”").arg(displayName(path)), errno);
    return;
  }
  removeTree(path);
}

void removeTree(const QString& path) {
  removalError = 0;
  // Depth first, physical: a link inside is removed as a link, never followed.
  const int result = ::nftw(encoded(path).constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
  if (result == 0) return;
  // The callback's errno is preferred; without one, nftw itself failed. ENOENT then means the tree
  // was missing, while an ENOENT from the callback is still thrown.
  const int error = removalError != 0 ? removalError : errno;
  if (error == ENOENT && removalError == 0) return;  // already gone
  throw FileError::fromErrno(QStringLiteral("Could not remove “%1”").arg(displayName(path)), error);
}

}  // namespace glowmark::scope_files
