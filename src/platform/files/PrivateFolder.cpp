#include "platform/files/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "platform/files/FileError.h"

namespace glowmark::platform {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;

// mkdir for one level; an existing folder (or a link to one) is fine.
void makeOneLevel(const QByteArray& path, const QString& shownPath) {
  if (::mkdir(path.constData(), kPrivateFolderMode) == 0) return;
  const int error = errno;
  if (error == EEXIST) {
    struct stat info {};
    if (::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    throw FileError(QStringLiteral("Could not create the folder “%1”: a file of that name is in the way")
                        .arg(displayName(shownPath)),
                    ENOTDIR);
  }
  throw FileError::fromErrno(QStringLiteral("Could not create the folder “%1”").arg(displayName(shownPath)),
                             error);
}

// Makes every missing folder above `path` with the private mode rather than the umask's default,
// walking from the root down. Folders that exist keep their mode.
void makeParents(const QString& path) {
  if (path.isEmpty()) throw FileError(QStringLiteral("Could not create a folder without a name"), EINVAL);
  const QByteArray encoded = QFile::encodeName(path);
  for (qsizetype slash = encoded.indexOf('/', 1); slash != -1; slash = encoded.indexOf('/', slash + 1)) {
    if (encoded.at(slash - 1) == '/') continue;
    makeOneLevel(encoded.left(slash), QFile::decodeName(encoded.left(slash)));
  }
}

}  // namespace

void PrivateFolder::ensure(const QString& path) {
  makeParents(path);
  const QByteArray encoded = QFile::encodeName(path);
  makeOneLevel(encoded, path);

  // mkdir honours the umask and leaves an existing folder as it was.
  if (::chmod(encoded.constData(), kPrivateFolderMode) != 0) {
    throw FileError::fromErrno(
        QStringLiteral("Could not set the permissions of the folder “%1”").arg(displayName(path)), errno);
  }
}

void PrivateFolder::ensureReal(const QString& path) {
  makeParents(path);
  const QByteArray encoded = QFile::encodeName(path);
  if (::mkdir(encoded.constData(), kPrivateFolderMode) != 0 && errno != EEXIST)
    throw FileError::fromErrno(QStringLiteral("Could not create the folder “%1”").arg(displayName(path)),
                               errno);
  int fd;
  do {
    fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR)
      throw FileError(QStringLiteral("“%1” is not a private folder").arg(displayName(path)), error);
    throw FileError::fromErrno(QStringLiteral("Could not open the folder “%1”").arg(displayName(path)),
                               error);
  }
  const int changed = ::fchmod(fd, kPrivateFolderMode);
  const int error = errno;
  ::close(fd);
  if (changed != 0) {
    throw FileError::fromErrno(
        QStringLiteral("Could not set the permissions of the folder “%1”").arg(displayName(path)), error);
  }
}

}  // namespace glowmark::platform
