/*
 * Keeps parsed programs on a small process-wide shelf behind a mutex, and knows an unchanged file
 * by its stat fields. load() reads the file on each call and puts the result at the front; find()
 * compares identities without opening the file. Status queries and parsing happen outside the
 * lock, so a slow disk does not hold up callers on other threads.
 */
#include "media/KeptCDGPrograms.h"

#include <sys/stat.h>

#include <QFile>
#include <QMutex>
#include <array>
#include <deque>
#include <optional>

namespace glowmark::kept_cdg {

namespace {

constexpr std::size_t kKept = 2;

using Identity = std::array<qint64, 7>;

// Nothing for a path that is missing or not a regular file, so such a path is neither kept nor
// found.
std::optional<Identity> identityOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return Identity{qint64(info.st_dev),         qint64(info.st_ino),          qint64(info.st_size),
                  qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec), qint64(info.st_ctim.tv_sec),
                  qint64(info.st_ctim.tv_nsec)};
}

struct Kept {
  QString path;
  Identity identity;
  std::shared_ptr<const CDGProgram> program;
};

struct Shelf {
  QMutex mutex;
  std::deque<Kept> entries;  // most recent first
};

Shelf& shelf() {
  static auto* kept = new Shelf;  // never destroyed: a worker may still be reading at exit
  return *kept;
}

}  // namespace

std::shared_ptr<const CDGProgram> load(const QString& path) {
  const std::optional<Identity> before = identityOf(path);
  auto program = std::make_shared<const CDGProgram>(CDGProgram::fromFile(path));
  // A file that changed while it was read is not kept: what was read may be neither version.
  if (before && identityOf(path) == before) {
    Shelf& kept = shelf();
    QMutexLocker lock(&kept.mutex);
    std::erase_if(kept.entries, [&path](const Kept& entry) { return entry.path == path; });
    kept.entries.push_front(Kept{path, *before, program});
    // Dropping an entry releases only the shelf's share: a caller that holds the program keeps it
    // alive.
    if (kept.entries.size() > kKept) kept.entries.resize(kKept);
  }
  return program;
}

std::shared_ptr<const CDGProgram> find(const QString& path) {
  const std::optional<Identity> now = identityOf(path);
  if (!now) return nullptr;
  Shelf& kept = shelf();
  QMutexLocker lock(&kept.mutex);
  // A hit does not move the entry forward. After loading A, then B, finding A and loading C still
  // drops A.
  for (const Kept& entry : kept.entries)
    if (entry.path == path && entry.identity == *now) return entry.program;
  return nullptr;
}

}  // namespace glowmark::kept_cdg
