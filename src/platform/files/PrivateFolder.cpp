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

}  // namespace

void PrivateFolder::ensure(const QString& path) {
  if (path.isEmpty()) throw FileError(QStringLiteral("Could not create a folder without a name"), EINVAL);
  const QByteArray encoded = QFile::encodeName(path);

  // Walk the components from the root down, so that every missing level is
  // made with the private mode rather than the umask's default.
  for (qsizetype slash = encoded.indexOf('/', 1); slash != -1; slash = encoded.indexOf('/', slash + 1)) {
    if (encoded.at(slash - 1) == '/') continue;
    makeOneLevel(encoded.left(slash), QFile::decodeName(encoded.left(slash)));
  }
  makeOneLevel(encoded, path);

  // mkdir honours the umask and leaves an existing folder as it was. The mode
  // is set through a descriptor of the folder itself, never through a link:
  // a private folder that is a symbolic link could point anywhere.
  QByteArray own = encoded;
  while (own.size() > 1 && own.endsWith('/')) own.chop(1);
  const int fd = ::open(own.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR) {
      throw FileError(
          QStringLiteral("Could not use the folder “%1”: it is a symbolic link").arg(displayName(path)),
          ELOOP);
    }
    throw FileError::fromErrno(QStringLiteral("Could not open the folder “%1”").arg(displayName(path)),
                               error);
  }
  const int result = ::fchmod(fd, kPrivateFolderMode);
  const int error = errno;
  ::close(fd);
  if (result != 0) {
    throw FileError::fromErrno(
        QStringLiteral("Could not set the permissions of the folder “%1”").arg(displayName(path)), error);
  }
}

}  // namespace glowmark::platform
