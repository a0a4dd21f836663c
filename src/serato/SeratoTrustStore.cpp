/*
 * Keeps one trusted executable, as a path and a SHA-256, in a small JSON file, and computes that
 * SHA-256 from a program file. load() answers with no value for whatever it does not accept, while
 * store() and forget() report failures by throwing. seratoExecutableDigest() uses no store: it
 * examines the path, opens the file, hashes it in pieces and compares the file's status before and
 * after, so that the digest belongs to one unchanged file.
 */
#include "serato/SeratoTrustStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cerrno>

#include "platform/files/AtomicPrivateFile.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/FileError.h"
#include "platform/files/PrivateFolder.h"
#include "scene/RizirazavError.h"

namespace glowmark {

namespace {

constexpr qint64 kRecordLimit = 64 * 1024;
// 256 shifted left by 20 bits is 268,435,456 bytes; a file of exactly that size is still accepted.
constexpr qint64 kExecutableLimit = qint64(256) << 20;
constexpr qint64 kPiece = 65536;

bool validDigest(const QString& text) {
  if (text.size() != 64) return false;
  for (QChar c : text)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

// Device and inode identify the file, while size and times reveal a change to its content. The
// change time is included because a program can set the modification time back, but doing so moves
// the change time.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

[[noreturn]] void refuse(const char* text) {
  throw RizirazavError::message(QString::fromUtf8(text));
}

}  // namespace

SeratoTrustStore::SeratoTrustStore(std::optional<QString> folder)
    : folder_(folder ? *folder
                     : QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/Glowmark")) {}

QString SeratoTrustStore::file() const {
  return folder_ + QStringLiteral("/serato-trust.json");
}

std::optional<SeratoTrustedExecutable> SeratoTrustStore::load() const {
  const QByteArray name = QFile::encodeName(file());
  struct stat status {};
  // lstat describes a link itself and not its target, so a link fails the regular-file test. Of
  // the modes, 0644 passes and 0664 is refused for its group write bit.
  if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid() ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::nullopt;
  QByteArray bytes;
  try {
    bytes = platform::readFileBounded(file(), kRecordLimit);
  } catch (const platform::FileError&) {
    return std::nullopt;
  }
  // Text that is not a JSON object gives an empty object here, and a missing or non-string value
  // gives an empty string. Both then fail the path and digest tests below, so malformed input
  // needs no branch of its own.
  const QJsonObject record = QJsonDocument::fromJson(bytes).object();
  SeratoTrustedExecutable trusted{.path = record.value(QStringLiteral("executable")).toString(),
                                  .sha256 = record.value(QStringLiteral("sha256")).toString()};
  if (!trusted.path.startsWith(u'/') || !validDigest(trusted.sha256)) return std::nullopt;
  return trusted;
}

void SeratoTrustStore::store(const SeratoTrustedExecutable& trusted) const {
  platform::PrivateFolder::ensure(folder_);
  const QJsonObject record{{QStringLiteral("executable"), trusted.path},
                           {QStringLiteral("sha256"), trusted.sha256}};
  platform::writePrivateFileAtomically(file(), QJsonDocument(record).toJson());
}

void SeratoTrustStore::forget() const {
  // A file that is already absent counts as forgotten; other errors are thrown.
  if (::unlink(QFile::encodeName(file()).constData()) != 0 && errno != ENOENT)
    throw platform::FileError::fromErrno(
        QStringLiteral("Could not remove “%1”").arg(platform::displayName(file())), errno);
}

QString seratoExecutableDigest(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  struct stat status {};
  if (::lstat(name.constData(), &status) != 0)
    throw platform::FileError::fromErrno(
        QStringLiteral("Could not read “%1”").arg(platform::displayName(path)), errno);
  // The reader compares the running program's own path with the trusted one, which never
  // passes through a link.
  const QString real = QFileInfo(path).canonicalFilePath();
  // The comparison with the canonical path also catches a link in a parent folder and spellings
  // such as "/opt/a/../b", which the link test on the last component misses. The canonical path is
  // empty when it cannot be resolved, and the message then names no target.
  if (S_ISLNK(status.st_mode) || !path.startsWith(u'/') || real != path)
    throw RizirazavError::message(QStringLiteral("This is a link. Choose the program file it leads to") +
                                  (real.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + real));
  if (!S_ISREG(status.st_mode)) refuse("Choose the program file itself, not a folder or device.");
  if (status.st_size <= 0 || status.st_size > kExecutableLimit)
    refuse("This file cannot be the Serato executable: it is empty or larger than 256 MiB.");

  // The path may lead to something else by now. O_NOFOLLOW makes the open fail on a link, and
  // O_NONBLOCK keeps it from waiting for a writer if a FIFO has taken the file's place.
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    throw platform::FileError::fromErrno(
        QStringLiteral("Could not read “%1”").arg(platform::displayName(path)), errno);
  struct stat opened {};
  QCryptographicHash digest(QCryptographicHash::Sha256);
  QByteArray piece(kPiece, Qt::Uninitialized);
  // Ties the descriptor to the file examined above; after this the path is not used for reading.
  bool ok = ::fstat(fd, &opened) == 0 && sameFile(status, opened);
  off_t offset = 0;
  while (ok) {
    // A file of 200,000 bytes typically gives three pieces of 65,536, one of 3,392 and then 0,
    // which ends the loop with ok still true. An interrupted read is repeated at the same offset.
    const ssize_t n = ::pread(fd, piece.data(), size_t(kPiece), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    digest.addData(QByteArrayView(piece.constData(), n));
    offset += n;
  }
  struct stat after {};
  // The byte count must also equal the size at opening, so a read that ended early yields no
  // digest.
  ok = ok && ::fstat(fd, &after) == 0 && sameFile(opened, after) && offset == opened.st_size;
  ::close(fd);
  if (!ok) refuse("The file changed or could not be read while its SHA-256 was taken. Choose it again.");
  return QString::fromLatin1(digest.result().toHex());
}

}  // namespace glowmark
