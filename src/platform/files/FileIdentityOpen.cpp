/*
 * Opens a regular file by walking its path one component at a time from the root, refusing a
 * symbolic link at any step, and hands back the descriptor with the identity read from it. Each
 * openat() starts at the descriptor of the folder before, so renaming a folder during the walk
 * does not redirect the steps already taken. Type and identity are checked on the open file, not
 * by looking the path up again.
 */
#include "platform/files/FileIdentityOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace glowmark::platform {
namespace {

// Where a failure is reported; either pointer may be null.
struct Refusal {
  QString* text;
  int* code;
};

std::optional<VerifiedFile> refuse(const Refusal& to, const QString& text, int code) {
  if (to.text) *to.text = text;
  if (to.code) *to.code = code;
  return std::nullopt;
}

QString systemError(int code) {
  return QString::fromLocal8Bit(std::strerror(code));
}

// The system's own failure, read before anything else can change errno.
std::optional<VerifiedFile> refuseWithErrno(const Refusal& to) {
  const int code = errno;
  return refuse(to, systemError(code), code);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // A self-move would otherwise close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  const int fd = fd_;
  // With -1 left behind, the destructor closes nothing and the new holder alone owns the
  // descriptor.
  fd_ = -1;
  return fd;
}

std::optional<VerifiedFile> openCanonicalNoFollow(const QString& canonicalPath,
                                                  const std::optional<FileIdentity>& expected, QString* error,
                                                  int* errorCode) {
  const Refusal to{error, errorCode};
  if (!canonicalPath.startsWith(QLatin1Char('/')))
    return refuse(to, QStringLiteral("Path is not absolute"), EINVAL);
  const QStringList parts = pathComponents(canonicalPath);
  if (parts.isEmpty()) return refuse(to, QStringLiteral("Not a regular file"), EISDIR);

  UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return refuseWithErrno(to);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString& part = parts[i];
    if (part == QLatin1String(".") || part == QLatin1String(".."))
      return refuse(to, QStringLiteral("Path is not canonical"), EINVAL);
    const QByteArray name = QFile::encodeName(part);
    const bool last = i + 1 == parts.size();
    // O_NONBLOCK keeps a pipe planted at the path from hanging the caller.
    const int flags = last ? O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY
                           : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd next(::openat(folder.get(), name.constData(), flags));
    if (!next.valid()) {
      // Saved first, since fstatat() may overwrite errno. A link met with O_DIRECTORY can fail as
      // ENOTDIR, so the item is looked at again to report ELOOP.
      const int code = errno;
      struct stat item {};
      if (fstatat(folder.get(), name.constData(), &item, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(item.st_mode))
        return refuse(to, QStringLiteral("Path holds a symbolic link"), ELOOP);
      return refuse(to, systemError(code), code);
    }
    // Closes the folder just left; after the last part, `folder` holds the file itself.
    folder = std::move(next);
  }

  struct stat status {};
  if (fstat(folder.get(), &status) != 0) return refuseWithErrno(to);
  if (!S_ISREG(status.st_mode))
    return refuse(to, QStringLiteral("Not a regular file"), S_ISDIR(status.st_mode) ? EISDIR : ENODEV);
  // The flag was needed only for the open; it is cleared so that the caller's descriptor does not
  // keep it.
  const int statusFlags = fcntl(folder.get(), F_GETFL);
  if (statusFlags < 0 || fcntl(folder.get(), F_SETFL, statusFlags & ~O_NONBLOCK) != 0)
    return refuseWithErrno(to);
  auto identity = fileIdentity(folder.get());
  if (!identity) return refuseWithErrno(to);
  // Without an expected identity, any regular file is accepted.
  if (expected && !sameFileObject(*expected, *identity))
    return refuse(to, QStringLiteral("File changed since it was authorized"), ESTALE);
  return VerifiedFile{.descriptor = std::move(folder), .identity = *identity};
}

}  // namespace glowmark::platform
