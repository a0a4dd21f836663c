/*
 * Reads a whole regular file into memory under a byte limit. The file is opened first, then its
 * type and size are checked on that descriptor, so the checks and the reads concern the same
 * object. The reported size only picks the first buffer; the loop counts what really arrives, and
 * the limit is tested again at the end.
 */
#include "platform/files/BoundedRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "platform/files/FileError.h"

namespace glowmark::platform {

QByteArray readFileBounded(const QString& path, qint64 maxBytes) {
  const QString shown = displayName(path);
  if (maxBytes < 0) maxBytes = 0;

  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the
  // type check below refuses it anyway.
  int fd;
  do {
    fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw FileError::fromErrno(QStringLiteral("Could not open “%1”").arg(shown), errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0)
    throw FileError::fromErrno(QStringLiteral("Could not read “%1”").arg(shown), errno);
  if (!S_ISREG(st.st_mode)) throw FileError(QStringLiteral("“%1” is not a regular file").arg(shown), EINVAL);
  const QString tooLarge =
      QStringLiteral("“%1” is larger than the %2 bytes allowed").arg(shown).arg(maxBytes);
  if (st.st_size > maxBytes) throw FileError(tooLarge, EFBIG);

  QByteArray bytes;
  // The spare byte lets a file of 40 bytes meet its end with a second read returning 0, without
  // growing the buffer.
  bytes.resize(qsizetype(st.st_size) + 1);
  qint64 total = 0;
  const qint64 limit = maxBytes + 1;
  while (total < limit) {
    // A file that reports size 0 but has content starts with 1 byte, then grows to 4096 and
    // doubles, capped at maxBytes + 1.
    if (total == bytes.size()) bytes.resize(qsizetype(qMin(limit, qMax<qint64>(total * 2, 4096))));
    const ssize_t got = ::read(fd, bytes.data() + total, size_t(qMin<qint64>(bytes.size(), limit) - total));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError::fromErrno(QStringLiteral("Could not read “%1”").arg(shown), errno);
    }
    if (got == 0) break;
    total += got;
  }
  // The extra byte arrived, so the file holds too much even though fstat reported less.
  if (total > maxBytes) throw FileError(tooLarge, EFBIG);
  bytes.resize(qsizetype(total));
  return bytes;
}

}  // namespace glowmark::platform
