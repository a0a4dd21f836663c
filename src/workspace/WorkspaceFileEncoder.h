#pragma once

#include <QByteArray>
#include <QHash>
#include <optional>

#include "scene/SavedWorkspace.h"

namespace glowmark {

// Writes the workspace record as compact JSON that SavedWorkspace::decode
// reads back to an equal record. A workspace with a large library carries tens
// of megabytes of pictures, nearly all unchanged from one save to the next, so
// the base64 text of each picture is kept and reused while the picture's data
// is the same buffer. Everything else is written by the records themselves.
// Not thread-safe: one encoder per save queue.
class WorkspaceFileEncoder {
 public:
  // Throws json::EncodeError when the record holds a non-finite number.
  QByteArray encode(const SavedWorkspace& record);

  // Pictures whose text is kept now (for tests).
  qsizetype cachedPictures() const { return cache_.size(); }

 private:
  struct Key {
    const char* data;
    qsizetype size;
    friend bool operator==(const Key&, const Key&) = default;
    friend size_t qHash(const Key& key, size_t seed) { return ::qHashMulti(seed, key.data, key.size); }
  };
  struct Cached {
    QByteArray source;  // holds the buffer, so its address cannot be reused by other data
    QByteArray base64;
    quint64 lastUse = 0;
  };

  void appendScene(QByteArray& out, const Scene& scene);
  void appendPicture(QByteArray& out, bool& first, const char* key, const std::optional<QByteArray>& data);
  const QByteArray& base64Of(const QByteArray& data);

  QHash<Key, Cached> cache_;
  quint64 generation_ = 0;
};

}  // namespace glowmark
