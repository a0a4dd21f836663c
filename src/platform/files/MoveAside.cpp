#include "platform/files/MoveAside.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/files/FileError.h"

namespace glowmark::platform {

namespace detail {

int renameNoReplace(int folderFd, const char* from, const char* to, bool allowRenameat2) {
  if (allowRenameat2) {
    if (::renameat2(folderFd, from, folderFd, to, RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
  }
  // linkat never replaces an existing name.
  if (::linkat(folderFd, from, folderFd, to, 0) != 0) return errno;
  if (::unlinkat(folderFd, from, 0) != 0) {
    const int error = errno;
    ::unlinkat(folderFd, to, 0);
    return error;
  }
  return 0;
}

}  // namespace detail

namespace {

// "workspace.json" → ("workspace", ".json"); a name without a dot, or whose
// only dot leads it, has no extension.
std::pair<QString, QString> splitName(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return {name, QString()};
  return {name.left(dot), name.mid(dot)};
}

}  // namespace

QString moveAsideUnique(const QString& path) {
  return moveAsideUnique(path, QDateTime::currentDateTimeUtc());
}

QString moveAsideUnique(const QString& path, const QDateTime& when) {
  const QFileInfo info(path);
  const QString shown = displayName(path);
  const QByteArray folder = QFile::encodeName(info.path());
  const QByteArray name = QFile::encodeName(info.fileName());

  const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    throw FileError::fromErrno(QStringLiteral("Could not open the folder “%1”").arg(displayName(info.path())),
                               errno);
  }
  struct FolderCloser {
    int fd;
    ~FolderCloser() { ::close(fd); }
  } closer{folderFd};

  // Tighten through a descriptor of the file itself, so that a symbolic link
  // in its place is moved as it is and never lends its target new modes.
  const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int result = regular ? ::fchmod(fd, 0600) : 0;
    const int error = errno;
    ::close(fd);
    if (result != 0) {
      throw FileError::fromErrno(QStringLiteral("Could not set the permissions of “%1”").arg(shown), error);
    }
  } else if (errno != ELOOP) {
    throw FileError::fromErrno(QStringLiteral("Could not move “%1” aside").arg(shown), errno);
  }

  const auto [stem, extension] = splitName(info.fileName());
  const QString stamp = when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
  for (int counter = 1; counter <= 1000; ++counter) {
    const QString candidate = stem + QStringLiteral(".kept-") + stamp +
                              (counter > 1 ? QStringLiteral("-%1").arg(counter) : QString()) + extension;
    const int error =
        detail::renameNoReplace(folderFd, name.constData(), QFile::encodeName(candidate).constData());
    if (error == 0) {
      // The folder itself is not flushed here: the next write into it flushes
      // the folder, and this rename with it.
      return info.path() + QLatin1Char('/') + candidate;
    }
    if (error != EEXIST) {
      throw FileError::fromErrno(QStringLiteral("Could not move “%1” aside").arg(shown), error);
    }
  }
  throw FileError(QStringLiteral("Could not move “%1” aside: no free name was found").arg(shown), EEXIST);
}

}  // namespace glowmark::platform
