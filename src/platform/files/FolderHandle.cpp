/*
 * Works on files by single names relative to one folder descriptor, which the constructor opens
 * and the destructor closes. The calls pass that descriptor to the system, so renaming the
 * folder's path later does not send them elsewhere. When the open failed, the methods stop early
 * rather than pass a negative descriptor on. A move tries a rename that refuses an existing target
 * and falls back to linking; flushing the folder is a separate call, left to the caller.
 */
#include "platform/files/FolderHandle.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace glowmark::platform {

namespace {

QByteArray component(const QString& name) {
  return QFile::encodeName(name);
}

int renameNoReplace(int dirfd, const char* from, const char* to) {
  return ::renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE);
}

}  // namespace

FolderHandle::FolderHandle(const QString& path, Link link) : path_(path) {
  const int noFollow = link == Link::refuse ? O_NOFOLLOW : 0;
  fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow);
  // Saved because later calls overwrite errno; createExclusive() and openForReading() put it back
  // when they are used on a folder that did not open.
  if (fd_ < 0) openError_ = errno;
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

int FolderHandle::createExclusive(const QString& name) const {
  if (fd_ < 0) {
    errno = openError_ ? openError_ : EBADF;
    return -1;
  }
  int fd;
  // A signal can interrupt the open, so EINTR is tried again. O_EXCL makes any existing name, even
  // a dangling link, fail with EEXIST.
  do {
    fd = ::openat(fd_, component(name).constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC,
                  0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int FolderHandle::openForReading(const QString& name) const {
  if (fd_ < 0) {
    errno = openError_ ? openError_ : EBADF;
    return -1;
  }
  int fd;
  do {
    // O_NONBLOCK keeps the open of a pipe without a writer from waiting; the type check below then
    // turns the pipe away with EINVAL.
    fd = ::openat(fd_, component(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // close() may change errno, so the cause is saved before it and restored after.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool FolderHandle::exists(const QString& name) const {
  struct stat st;
  if (fd_ < 0) return false;
  // Errors other than ENOENT count as present, so that a name that could not be looked up (EACCES,
  // say) is not taken for a free one.
  return ::fstatat(fd_, component(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

int FolderHandle::remove(const QString& name) const {
  if (fd_ < 0) return EBADF;
  return ::unlinkat(fd_, component(name).constData(), 0) == 0 ? 0 : errno;
}

FolderHandle::MoveOutcome FolderHandle::moveWithoutReplacing(const QString& from, const QString& to) const {
  if (fd_ < 0) return {MoveResult::failed, EBADF};
  if (renameNoReplace(fd_, component(from).constData(), component(to).constData()) == 0)
    return {MoveResult::moved, 0};
  const int error = errno;
  if (error == EEXIST) return {MoveResult::destinationExists, 0};
  // Some file systems (network ones among them) cannot refuse a target in a
  // rename; a hard link can, and a plain rename would replace the file.
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP)
    return linkThenUnlink(from, to);
  return {MoveResult::failed, error};
}

FolderHandle::MoveOutcome FolderHandle::linkThenUnlink(const QString& from, const QString& to) const {
  if (fd_ < 0) return {MoveResult::failed, EBADF};
  // The link call itself refuses a taken name, so there is no gap between a check and the move.
  // Without flags it links a symbolic link as it is, not its target.
  if (::linkat(fd_, component(from).constData(), fd_, component(to).constData(), 0) != 0) {
    const int error = errno;
    if (error == EEXIST) return {MoveResult::destinationExists, 0};
    return {MoveResult::failed, error};
  }
  // The movie is at its destination now; an old name that cannot be removed
  // only leaves a second name for the same file.
  ::unlinkat(fd_, component(from).constData(), 0);
  return {MoveResult::moved, 0};
}

int FolderHandle::replace(const QString& from, const QString& to) const {
  if (fd_ < 0) return EBADF;
  return ::renameat(fd_, component(from).constData(), fd_, component(to).constData()) == 0 ? 0 : errno;
}

void FolderHandle::syncEntries() const {
  if (fd_ >= 0) ::fsync(fd_);
}

QString systemErrorText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace glowmark::platform
