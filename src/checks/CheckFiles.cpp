/*
 * Wraps POSIX file calls so that a failure becomes a thrown FileError made from errno and the
 * file's display name. Conditions that already give the wanted result, such as an existing folder
 * or a missing file, count as success. Copying keeps its descriptors in an owner class, so a throw
 * halfway still closes them.
 */
#include "checks/CheckFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "platform/files/FileError.h"
#include "platform/files/FileIdentity.h"

namespace glowmark::checks {

namespace {

using platform::displayName;
using platform::FileError;

// The bytes are a temporary, so constData() may only be used within the same full expression.
QByteArray native(const QString& path) {
  return QFile::encodeName(path);
}

// The error number comes by value, because building the text could change errno.
[[noreturn]] void failed(const QString& action, const QString& path, int error) {
  throw FileError::fromErrno(
      action + QStringLiteral(" \u201c") + displayName(path) + QStringLiteral("\u201d"), error);
}

// Accepts a negative descriptor, so the result of open can be wrapped first and tested afterwards.
// Copying is deleted because two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void makeFolders(const QString& path) {
  QString made;
  for (const QString& part : platform::pathComponents(platform::standardizedPath(path))) {
    made += QLatin1Char('/') + part;
    // For the parts a and b this makes /a and then /a/b. EEXIST also comes for a plain file, hence
    // the folder test after the loop.
    if (::mkdir(native(made).constData(), 0755) == 0 || errno == EEXIST) continue;
    failed(QStringLiteral("Could not create"), made, errno);
  }
  struct stat info {};
  if (::stat(native(path).constData(), &info) != 0) failed(QStringLiteral("Could not create"), path, errno);
  if (!S_ISDIR(info.st_mode)) failed(QStringLiteral("Could not create"), path, ENOTDIR);
}

void removeFile(const QString& path) {
  if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
    failed(QStringLiteral("Could not remove"), path, errno);
}

void makeLink(const QString& target, const QString& path) {
  if (::symlink(native(target).constData(), native(path).constData()) != 0)
    failed(QStringLiteral("Could not link"), path, errno);
}

void copyFile(const QString& from, const QString& to) {
  const Descriptor in(::open(native(from).constData(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) failed(QStringLiteral("Could not read"), from, errno);
  // O_EXCL makes an existing target an error instead of overwriting it.
  const Descriptor out(::open(native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (out.get() < 0) failed(QStringLiteral("Could not create"), to, errno);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t read = ::read(in.get(), buffer, sizeof buffer);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) failed(QStringLiteral("Could not read"), from, errno);
    if (read == 0) break;
    // A write may take fewer bytes than asked: after 40000 of 65536, the next one starts at 40000
    // with 25536 left.
    for (ssize_t written = 0; written < read;) {
      const ssize_t step = ::write(out.get(), buffer + written, size_t(read - written));
      if (step < 0 && errno == EINTR) continue;
      if (step < 0) failed(QStringLiteral("Could not write"), to, errno);
      written += step;
    }
  }
  if (::fsync(out.get()) != 0) failed(QStringLiteral("Could not write"), to, errno);
}

void moveFile(const QString& from, const QString& to) {
  if (::rename(native(from).constData(), native(to).constData()) != 0)
    failed(QStringLiteral("Could not move"), from, errno);
}

}  // namespace glowmark::checks
