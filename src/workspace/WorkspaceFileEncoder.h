#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <optional>

#include "scene/SavedWorkspace.h"

namespace glowmark {

// Writes the workspace record as compact JSON that SavedWorkspace::decode
// reads back to an equal record. A workspace with a large library carries tens
// of megabytes of pictures, nearly all unchanged from one save to the next, so
// the base64 text of each picture is kept and reused while the picture's data
// is the same buffer, and the text is handed out in parts that share those
// buffers instead of being joined. Everything but the pictures is written by
// the records themselves. Not thread-safe: one encoder per save queue.
class WorkspaceFileEncoder {
 public:
  // The JSON text in consecutive parts. Throws json::EncodeError when the
  // record holds a non-finite number.
  QList<QByteArray> encodeParts(const SavedWorkspace& record);

  // The same text in one piece.
  QByteArray encode(const SavedWorkspace& record);

  // Pictures whose text is kept now.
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
  class Output;

  void appendScene(Output& out, const Scene& scene);
  void appendPicture(Output& out, bool& first, const char* key, const std::optional<QByteArray>& data);
  const QByteArray& base64Of(const QByteArray& data);

  QHash<Key, Cached> cache_;
  quint64 generation_ = 0;
};

}  // namespace glowmark
