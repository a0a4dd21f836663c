/*
 * Turns picture sources into decoded images and keeps a few recent results. A request looks first
 * among the kept entries, then among the decodes under way, and only then registers and runs a
 * decode of its own. The decode runs without the mutex, so other sources can be served meanwhile;
 * when it ends, the result is stored and the waiting threads are woken. One process-wide cache
 * with a single mutex holds all of this state.
 */
#include "scene/ScenePictures.h"

#include <sys/stat.h>

#include <QFile>
#include <QMutex>
#include <QWaitCondition>
#include <deque>
#include <memory>
#include <vector>

#include "scene/CacheBudget.h"
#include "scene/Scene.h"

namespace glowmark::scenepictures {
namespace {

constexpr size_t kEntries = 4;
constexpr qsizetype kBytesLimit = cache_budget::kDecodedPictures;

struct Decoded {
  PictureSource source;
  // Empty when the source did not decode: failures are kept too, so a broken picture is not tried
  // again at every redraw.
  std::optional<QImage> image;
};

// A decode under way, which other threads that need the same source wait for.
struct Decoding {
  PictureSource source;
  // Set under the cache's mutex together with image; a waiter reads image only after seeing this
  // true.
  bool done = false;
  std::optional<QImage> image;
};

struct DecodedCache {
  QMutex mutex;
  std::deque<Decoded> entries;  // most recent first
  std::vector<std::shared_ptr<Decoding>> decoding;
  QWaitCondition decoded;  // a decode under way ended
  std::function<void()> watcher;
};

DecodedCache& decodedCache() {
  static auto* cache = new DecodedCache;  // never destroyed: drawing may happen during shutdown
  return *cache;
}

// stat() follows symbolic links, so a changed target gives a new stamp. The change time catches a
// rewrite that puts the old modification time back.
QByteArray fileStamp(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
  const qint64 fields[] = {
      static_cast<qint64>(info.st_dev),          static_cast<qint64>(info.st_ino),
      static_cast<qint64>(info.st_size),         static_cast<qint64>(info.st_mtim.tv_sec),
      static_cast<qint64>(info.st_mtim.tv_nsec), static_cast<qint64>(info.st_ctim.tv_sec),
      static_cast<qint64>(info.st_ctim.tv_nsec)};
  return QByteArray(reinterpret_cast<const char*>(fields), sizeof(fields));
}

std::optional<QImage> decode(const PictureSource& source) {
  switch (source.kind) {
    case PictureSource::Kind::File:
      // A file missing when its source was made stays absent for that source, even if it has
      // appeared since; a new source is needed to see it.
      if (source.stamp.isEmpty()) return std::nullopt;
      return loadPicture(source.path);
    case PictureSource::Kind::Bytes:
      return decodePicture(source.bytes);
    case PictureSource::Kind::None:
      break;
  }
  return std::nullopt;
}

// Newest first, within the budget (the newest always stays); an older entry of the
// same source goes. Called with the cache's mutex held.
void rememberLocked(DecodedCache& cache, const PictureSource& source, const std::optional<QImage>& image) {
  for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
    if (it->source == source) {
      cache.entries.erase(it);
      // One match is enough, since every insertion passes through here and leaves at most one
      // entry per source.
      break;
    }
  }
  cache.entries.push_front(Decoded{source, image});
  qsizetype bytes = 0;
  size_t keep = 0;
  // Counts how many entries from the front fit. With a limit of 100, entries of 60, 30 and 20
  // bytes total 110 at the third, so two stay; a single entry of 150 stays as well.
  for (const Decoded& entry : cache.entries) {
    bytes += entry.image ? entry.image->sizeInBytes() + entry.source.bytes.size() : 0;
    if (keep > 0 && (keep >= kEntries || bytes > kBytesLimit)) break;
    ++keep;
  }
  cache.entries.resize(keep);
}

void remember(const PictureSource& source, const std::optional<QImage>& image) {
  DecodedCache& cache = decodedCache();
  QMutexLocker lock(&cache.mutex);
  rememberLocked(cache, source, image);
}

// Ends a decode under way: its picture is kept and handed to the threads that waited for it.
void finish(DecodedCache& cache, const std::shared_ptr<Decoding>& decoding,
            const std::optional<QImage>& image) {
  // Storing the result and ending the decode share one lock, so a concurrent load() finds one or
  // the other and never starts a second decode in between.
  QMutexLocker lock(&cache.mutex);
  rememberLocked(cache, decoding->source, image);
  decoding->image = image;
  decoding->done = true;
  std::erase(cache.decoding, decoding);
  // Wakes the waiters of all sources; each checks its own done flag again and sleeps on if it is
  // not set.
  cache.decoded.wakeAll();
}

}  // namespace

PictureSource PictureSource::file(const QString& path) {
  // The stamp is taken here, not in load(), so a source must be made anew to notice a rewritten
  // file.
  return PictureSource{.kind = Kind::File, .path = path, .stamp = fileStamp(path)};
}

PictureSource PictureSource::data(const QByteArray& bytes) {
  return PictureSource{.kind = Kind::Bytes, .bytes = bytes};
}

std::optional<QImage> load(const PictureSource& source) {
  if (source.kind == PictureSource::Kind::None) return std::nullopt;
  DecodedCache& cache = decodedCache();
  std::shared_ptr<Decoding> mine;
  std::function<void()> watcher;
  {
    QMutexLocker lock(&cache.mutex);
    for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
      if (it->source == source) {
        // Copied before erase() destroys the entry; QImage shares its pixels, so this is cheap.
        Decoded hit = *it;
        cache.entries.erase(it);
        cache.entries.push_front(hit);
        return hit.image;
      }
    }
    for (const std::shared_ptr<Decoding>& under : cache.decoding) {
      if (under->source != source) continue;
      // Held here: the picture may leave the cache before this thread wakes.
      const std::shared_ptr<Decoding> awaited = under;
      while (!awaited->done) cache.decoded.wait(&cache.mutex);
      return awaited->image;
    }
    mine = std::make_shared<Decoding>(Decoding{.source = source});
    cache.decoding.push_back(mine);
    // Copied under the lock, so setDecodeWatcher() may replace it while this thread calls the old
    // one.
    watcher = cache.watcher;
  }
  std::optional<QImage> image;
  // Every way out must reach finish(), or the waiters would sleep forever and later requests would
  // join them.
  try {
    // Called without the mutex, but it must not load() the same source: that would wait for this
    // very decode.
    if (watcher) watcher();
    image = decode(source);
  } catch (...) {
    // Those waiting get no picture; this thread hears why.
    finish(cache, mine, std::nullopt);
    throw;
  }
  finish(cache, mine, image);
  return image;
}

std::optional<QSize> decodedSize(const PictureSource& source) {
  if (source.kind == PictureSource::Kind::None) return std::nullopt;
  DecodedCache& cache = decodedCache();
  QMutexLocker lock(&cache.mutex);
  // Unlike load(), this leaves the order of the entries alone, and a decode still under way counts
  // as not decoded.
  for (const Decoded& entry : cache.entries)
    if (entry.source == source) return entry.image ? std::optional<QSize>(entry.image->size()) : std::nullopt;
  return std::nullopt;
}

void keep(const PictureSource& source, const QImage& image) {
  // A null image stored here would be returned by load() as if it were the source's picture.
  if (source.kind == PictureSource::Kind::None || image.isNull()) return;
  remember(source, image);
}

void setDecodeWatcher(std::function<void()> watcher) {
  DecodedCache& cache = decodedCache();
  QMutexLocker lock(&cache.mutex);
  cache.watcher = std::move(watcher);
}

}  // namespace glowmark::scenepictures
