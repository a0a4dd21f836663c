/*
 * Decides whether a file is a movie, by its name first and by its content where the name leaves
 * doubt. isMovieFile() answers at once for a name without a movie type or with movie types alone.
 * Otherwise it looks up the file's current version among the thread's kept verdicts, and on a miss
 * opens the file, judges its first bytes and keeps the result.
 */
#include "platform/files/MovieFileType.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/files/FileIdentityOpen.h"

namespace glowmark::platform {

namespace {

bool hasFamily(const QMimeType& type, QLatin1String family) {
  if (!type.isValid()) return false;
  if (type.name().startsWith(family)) return true;
  const QStringList ancestors = type.allAncestors();
  // Ancestors count as well, so a type whose own name lies outside the family still belongs to it
  // when it derives from a member.
  return std::any_of(ancestors.cbegin(), ancestors.cend(),
                     [family](const QString& ancestor) { return ancestor.startsWith(family); });
}

// One version of one file: a verdict holds while none of these changes.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  // The nanoseconds matter: two writes of equal length within one second may differ in nothing
  // else.
  bool operator==(const FileVersion& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

FileVersion versionOf(const struct stat& status) {
  return FileVersion{
      .device = status.st_dev, .inode = status.st_ino, .size = status.st_size, .modified = status.st_mtim};
}

// The last verdicts of this thread; the decks ask about a few files many times a second.
class ContentVerdicts {
 public:
  std::optional<bool> find(const FileVersion& version) const {
    for (const Entry& entry : entries_)
      if (entry.used && entry.version == version) return entry.movie;
    return std::nullopt;
  }
  void keep(const FileVersion& version, bool movie) {
    // Slots are filled in turn, so the 65th verdict overwrites the first. A changed file gets a
    // new slot, and its old entry simply stops matching.
    entries_[next_] = Entry{.used = true, .version = version, .movie = movie};
    next_ = (next_ + 1) % entries_.size();
  }

 private:
  struct Entry {
    bool used = false;
    FileVersion version;
    bool movie = false;
  };
  std::array<Entry, 64> entries_{};
  std::size_t next_ = 0;
};

const QMimeDatabase& database() {
  static const QMimeDatabase types;
  return types;
}

}  // namespace

bool isMovieType(const QMimeType& type) {
  return hasFamily(type, QLatin1String("video/"));
}

MovieName movieName(const QString& fileName) {
  const QList<QMimeType> types = database().mimeTypesForFileName(QFileInfo(fileName).fileName());
  bool movie = false;
  bool sound = false;
  bool other = false;
  for (const QMimeType& type : types) {
    if (isMovieType(type))
      movie = true;
    else if (hasFamily(type, QLatin1String("audio/")))
      sound = true;
    else
      other = true;
  }
  // Sound outranks the other types: a video, an audio and a text type together give soundOrMovie.
  // A name that matches no pattern gives none.
  if (!movie) return MovieName::none;
  if (sound) return MovieName::soundOrMovie;
  return other ? MovieName::ambiguous : MovieName::movie;
}

bool contentIsMovie(int descriptor) {
  QByteArray head(qsizetype(kMovieContentBytes), Qt::Uninitialized);
  qint64 total = 0;
  // pread() may return less than asked, so reading goes on to 16384 bytes or the end: a 5000-byte
  // file can give 5000, then 0, which ends the loop.
  while (total < kMovieContentBytes) {
    const ssize_t got = ::pread(descriptor, head.data() + total, size_t(kMovieContentBytes - total), total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    total += got;
  }
  // The buffer began uninitialized, so the unread rest must be cut off before the content rules
  // see it.
  head.truncate(qsizetype(total));
  return isMovieType(database().mimeTypeForData(head));
}

bool isMovieFile(const QString& canonicalPath) {
  const MovieName name = movieName(canonicalPath);
  if (name == MovieName::none) return false;
  // This answer rests on the name alone; nothing has looked at the disk yet.
  if (name == MovieName::movie) return true;

  thread_local ContentVerdicts verdicts;
  struct stat status {};
  if (::lstat(QFile::encodeName(canonicalPath).constData(), &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  if (const std::optional<bool> known = verdicts.find(versionOf(status))) return *known;

  const std::optional<VerifiedFile> file = openCanonicalNoFollow(canonicalPath, std::nullopt);
  // The status is taken again from the descriptor, before reading: the path may name another file
  // since lstat(), and the verdict must be kept under the version that was opened.
  if (!file || ::fstat(file->descriptor.get(), &status) != 0) return false;
  const bool movie = contentIsMovie(file->descriptor.get());
  verdicts.keep(versionOf(status), movie);
  return movie;
}

}  // namespace glowmark::platform
