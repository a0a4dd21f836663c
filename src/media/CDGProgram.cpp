#include "media/CDGProgram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <system_error>

#include "scene/RizirazavError.h"

namespace glowmark {

namespace {

constexpr int kTelevisionGraphics = 9;

RizirazavError tooLong() {
  return RizirazavError::message(QStringLiteral("CDG file exceeds 45-minute limit."));
}

QString displayName(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  return name.isEmpty() ? path : name;
}

RizirazavError systemError(const QString& path, const char* what, int code) {
  return RizirazavError::message(QStringLiteral("The file “%1” couldn’t be %2: %3.")
                                     .arg(displayName(path), QLatin1String(what),
                                          QString::fromStdString(std::generic_category().message(code))));
}

void validate(const QByteArray& data) {
  if (data.isEmpty() || data.size() % CDGProgram::kPacketSize != 0 || data.size() > CDGProgram::kMaxBytes)
    throw RizirazavError::message(
        QStringLiteral("CDG must contain complete 24-byte packets and be at most 45 minutes."));
  for (qsizetype offset = 0; offset < data.size(); offset += CDGProgram::kPacketSize)
    if ((data[offset] & 0x3F) == kTelevisionGraphics) return;
  throw RizirazavError::message(QStringLiteral("No CD+G graphics packets found."));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

QByteArray readBounded(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  // Non-blocking, so that opening a FIFO without a writer returns at once and
  // the type check below can refuse it.
  int fd;
  do {
    fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw systemError(path, "opened", errno);
  const Descriptor file(fd);

  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw systemError(path, "opened", errno);
  if (!S_ISREG(info.st_mode))
    throw RizirazavError::message(
        QStringLiteral("The file “%1” couldn’t be opened because it isn’t a regular file.")
            .arg(displayName(path)));
  if (info.st_size > CDGProgram::kMaxBytes) throw tooLong();

  // The size is only a hint: the file may grow while it is read, and some
  // regular files report 0. One byte past the limit is enough to know it is too long.
  constexpr qsizetype kCeiling = CDGProgram::kMaxBytes + 1;
  QByteArray buffer;
  buffer.resize(std::clamp<qsizetype>(qsizetype(info.st_size) + 1, 4096, kCeiling));
  qsizetype filled = 0;
  while (filled < kCeiling) {
    if (filled == buffer.size()) buffer.resize(std::min(buffer.size() * 2, kCeiling));
    const ssize_t got = ::read(file.get(), buffer.data() + filled, size_t(buffer.size() - filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw systemError(path, "read", errno);
    }
    if (got == 0) break;
    filled += got;
  }
  if (filled > CDGProgram::kMaxBytes) throw tooLong();
  buffer.resize(filled);
  return buffer;
}

}  // namespace

CDGProgram CDGProgram::fromData(const QByteArray& data) {
  validate(data);
  // A deep copy: the caller's array may wrap memory it does not own (fromRawData).
  return CDGProgram(QByteArray(data.constData(), data.size()));
}

CDGProgram CDGProgram::fromFile(const QString& path) {
  QByteArray data = readBounded(path);
  validate(data);
  return CDGProgram(std::move(data));
}

}  // namespace glowmark
