/*
 * Replaces files so that a reader finds either the old or the new content, with a mode of 0600.
 * StagedPrivateFile writes and flushes a temporary file beside the target, and commit renames it
 * over the target and flushes the folder. Temporaries left by a killed process are recognised by
 * their name pattern; they are either removed or, through completeInterruptedWrite, put in place.
 * The first staged write of a path in a process removes them, so completeInterruptedWrite has to
 * run before it.
 */
#include "platform/files/AtomicPrivateFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>

#include "platform/files/FileError.h"

namespace glowmark::platform {

namespace {

constexpr mode_t kPrivateFileMode = 0600;

// Owns one file descriptor, with -1 for none. It cannot be copied, as two owners would close the
// same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result; a late write error of some file
  // systems only shows here.
  int close() {
    const int result = ::close(fd_);
    // Cleared even when close failed: the number may already belong to another file, which the
    // destructor would then close.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kRandomLetters = 8;

// "prefs" becomes something like ".prefs.aB3dE6gH.tmp". isTemporaryName has to accept exactly this
// pattern, so the two change together.
QByteArray temporaryName(const QByteArray& finalName) {
  QByteArray name = "." + finalName + ".";
  for (int i = 0; i < kRandomLetters; ++i)
    name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
  return name + ".tmp";
}

bool isTemporaryName(const QByteArray& name, const QByteArray& finalName) {
  const QByteArray prefix = "." + finalName + ".";
  const QByteArray suffix = ".tmp";
  // For "prefs" the length must be 7 + 8 + 4 = 19. This keeps the index below in bounds and
  // rejects temporaries of longer names: ".a.b." plus letters starts with ".a." but is too long
  // for "a".
  if (name.size() != prefix.size() + kRandomLetters + suffix.size()) return false;
  if (!name.startsWith(prefix) || !name.endsWith(suffix)) return false;
  for (qsizetype i = prefix.size(); i < prefix.size() + kRandomLetters; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// write may take only part of the bytes, so the loop goes on from where it stopped. Empty input
// writes nothing.
void writeAll(int fd, const QByteArray& bytes, const QString& shown) {
  const char* next = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, next, size_t(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      throw FileError::fromErrno(QStringLiteral("Could not write “%1”").arg(shown), errno);
    }
    // Without this a write that makes no progress would loop forever.
    if (written == 0) throw FileError::fromErrno(QStringLiteral("Could not write “%1”").arg(shown), EIO);
    next += written;
    left -= written;
  }
}

int fsyncRetrying(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

std::atomic<PrivateWriteObserver> writeObserver{nullptr};

void observe(PrivateWriteStep step, const QString& path) {
  // One load serves both the test and the call, so a change of observer in between cannot lead to
  // a null call.
  if (const PrivateWriteObserver observer = writeObserver.load(std::memory_order_acquire))
    observer(step, path);
}

// True once per path and process: the first write of a path clears what killed writes of
// it left. The set is bounded; past its limit, paths are no longer cleared by their writes.
bool firstWriteOf(const QString& path) {
  constexpr qsizetype kMostPaths = 4096;
  static QMutex mutex;
  static QSet<QString> written;
  const QMutexLocker lock(&mutex);
  if (written.contains(path) || written.size() >= kMostPaths) return false;
  written.insert(path);
  return true;
}

// Calls `visit` with the folder's descriptor and the name of each leftover temporary file of
// `path` (see removeLeftoverTemporaryFiles); stops early when it answers false.
template <class Visit>
void forEachLeftover(const QString& path, Visit&& visit) {
  const QFileInfo info(path);
  const QByteArray finalName = QFile::encodeName(info.fileName());
  if (finalName.isEmpty()) return;
  Descriptor folderFd(::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() < 0) return;
  // The listing gets its own descriptor: closedir closes it.
  const int listFd = ::dup(folderFd.get());
  DIR* folder = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (!folder) {
    if (listFd >= 0) ::close(listFd);
    return;
  }
  // Names are collected first because the visitors unlink or rename entries, which would disturb a
  // listing in progress.
  QList<QByteArray> names;
  while (const dirent* entry = ::readdir(folder)) {
    const QByteArray name(entry->d_name);
    if (isTemporaryName(name, finalName)) names.append(name);
  }
  ::closedir(folder);
  // Gives a fixed order of visits whatever the folder's listing order; the random letters say
  // nothing about age.
  std::sort(names.begin(), names.end());
  for (const QByteArray& name : names) {
    struct stat st {};
    if (::fstatat(folderFd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Links, folders and files of other users are passed over, even when the name fits.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (!visit(folderFd.get(), name)) return;
  }
}

// The bytes of a leftover, opened without following a link, when it holds at most maxBytes.
std::optional<QByteArray> leftoverBytes(int folderFd, const QByteArray& name, qint64 maxBytes) {
  // O_NONBLOCK keeps the open from hanging should the name now belong to a pipe. The checks are
  // repeated on the open file, since the name may have changed hands after the listing.
  Descriptor file(::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes)
    return std::nullopt;
  QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
  qint64 total = 0;
  while (total < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + total, size_t(bytes.size() - total));
    if (got < 0 && errno == EINTR) continue;
    // An end of file before st_size means the file shrank, and a partial content is not handed
    // out.
    if (got <= 0) return std::nullopt;
    total += got;
  }
  return bytes;
}

}  // namespace

void setPrivateWriteObserver(PrivateWriteObserver observer) {
  writeObserver.store(observer, std::memory_order_release);
}

void writePrivateFileAtomically(const QString& path, const QByteArray& bytes) {
  writePrivateFileAtomically(path, QList<QByteArray>{bytes});
}

void writePrivateFileAtomically(const QString& path, const QList<QByteArray>& parts) {
  StagedPrivateFile staged(path, parts);
  staged.commit();
}

// Leaves a complete, flushed temporary file, with the target untouched. The destructor does not
// run when a constructor throws, so each failure after the folder is opened closes folderFd_
// itself.
StagedPrivateFile::StagedPrivateFile(const QString& path, const QList<QByteArray>& parts) : path_(path) {
  const QFileInfo info(path);
  const QString shown = displayName(path);
  const QByteArray folder = QFile::encodeName(info.path());
  const QByteArray finalName = QFile::encodeName(info.fileName());
  if (finalName.isEmpty()) throw FileError(QStringLiteral("Could not write a file without a name"), EINVAL);
  if (firstWriteOf(path)) removeLeftoverTemporaryFiles(path);

  // Creating, renaming, unlinking and flushing all go through this descriptor, so they stay in the
  // same folder even if its path changes meanwhile.
  folderFd_ = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) {
    throw FileError::fromErrno(QStringLiteral("Could not open the folder “%1”").arg(displayName(info.path())),
                               errno);
  }

  int fd = -1;
  // Each attempt draws a new name. O_EXCL refuses one that exists, and only that or an
  // interruption is worth another try.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tempName_ = temporaryName(finalName);
    fd = ::openat(folderFd_, tempName_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  kPrivateFileMode);
    if (fd < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (fd < 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(folderFd_);
    throw FileError::fromErrno(QStringLiteral("Could not create a temporary file beside “%1”").arg(shown),
                               error);
  }
  staged_ = true;
  Descriptor file(fd);

  try {
    // The umask may have taken bits away; the mode must be exactly 0600
    // before the first byte lands.
    if (::fchmod(file.get(), kPrivateFileMode) != 0) {
      throw FileError::fromErrno(QStringLiteral("Could not set the permissions of “%1”").arg(shown), errno);
    }
    for (const QByteArray& part : parts) writeAll(file.get(), part, shown);
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    if (fsyncRetrying(file.get()) != 0) {
      throw FileError::fromErrno(QStringLiteral("Could not flush “%1” to disk").arg(shown), errno);
    }
    if (file.close() != 0) {
      throw FileError::fromErrno(QStringLiteral("Could not write “%1”").arg(shown), errno);
    }
    observe(PrivateWriteStep::temporaryFlushed, path_);
  } catch (...) {
    // discard unlinks through folderFd_, so it must come before the close; the destructor keeps
    // the same order.
    discard();
    ::close(folderFd_);
    throw;
  }
}

StagedPrivateFile::~StagedPrivateFile() {
  discard();
  if (folderFd_ >= 0) ::close(folderFd_);
}

// Does nothing once the file is committed or already discarded, so repeated calls do no harm.
void StagedPrivateFile::discard() {
  if (!staged_) return;
  ::unlinkat(folderFd_, tempName_.constData(), 0);
  staged_ = false;
}

QString StagedPrivateFile::temporaryPath() const {
  if (!staged_) return QString();
  return QFileInfo(path_).path() + QLatin1Char('/') + QFile::decodeName(tempName_);
}

// Works once: after a success or a failed rename staged_ is false, and another call throws EINVAL.
void StagedPrivateFile::commit() {
  if (!staged_) throw FileError(QStringLiteral("Could not replace “%1”").arg(displayName(path_)), EINVAL);
  const QByteArray finalName = QFile::encodeName(QFileInfo(path_).fileName());
  if (::renameat(folderFd_, tempName_.constData(), folderFd_, finalName.constData()) != 0) {
    const int error = errno;
    discard();
    throw FileError::fromErrno(QStringLiteral("Could not replace “%1”").arg(displayName(path_)), error);
  }
  staged_ = false;
  observe(PrivateWriteStep::renamed, path_);
  // The new file is in place; without this its name may not survive a crash.
  if (fsyncRetrying(folderFd_) != 0) {
    // The rename has already happened, so a caller that catches this error finds the new content
    // at the path.
    throw FileError::fromErrno(
        QStringLiteral("Could not flush the folder “%1” to disk").arg(displayName(QFileInfo(path_).path())),
        errno);
  }
  observe(PrivateWriteStep::folderFlushed, path_);
}

// Counts only files really unlinked; a failure is skipped and the rest are still tried.
int removeLeftoverTemporaryFiles(const QString& path) {
  int removed = 0;
  forEachLeftover(path, [&removed](int folderFd, const QByteArray& name) {
    // Had it been swapped for a link meanwhile, the link itself would go, never its target.
    if (::unlinkat(folderFd, name.constData(), 0) == 0) ++removed;
    return true;
  });
  return removed;
}

// Takes the first leftover, in name order, that is readable, within maxBytes and accepted by
// `wanted`. Rejected ones stay on disk.
std::optional<QByteArray> completeInterruptedWrite(const QString& path, qint64 maxBytes,
                                                   const std::function<bool(const QByteArray&)>& wanted) {
  const QByteArray finalName = QFile::encodeName(QFileInfo(path).fileName());
  std::optional<QByteArray> completed;
  forEachLeftover(path, [&](int folderFd, const QByteArray& name) {
    std::optional<QByteArray> bytes = leftoverBytes(folderFd, name, maxBytes);
    if (!bytes || !wanted(*bytes)) return true;
    // If the rename fails the search still ends, and the result is empty.
    if (::renameat(folderFd, name.constData(), folderFd, finalName.constData()) == 0) {
      fsyncRetrying(folderFd);
      completed = std::move(bytes);
    }
    return false;
  });
  return completed;
}

}  // namespace glowmark::platform
