#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

namespace glowmark::scenepictures {

// Where a picture of a scene comes from: a file (identified by its path and
// what the file system says of it, so a rewritten file is a new picture) or bytes.
struct PictureSource {
  enum class Kind { None, File, Bytes } kind = Kind::None;
  QString path;
  QByteArray stamp;  // device, inode, size, change and modification times; empty when the file is missing
  QByteArray bytes;

  static PictureSource file(const QString& path);
  static PictureSource data(const QByteArray& bytes);
  friend bool operator==(const PictureSource& a, const PictureSource& b) = default;
};

// The decoded picture, absent when it cannot be read. Recently decoded pictures
// are kept while their file is unchanged, so redrawing a scene does not decode
// its photos again. A source is decoded by one thread at a time: another thread that
// needs it meanwhile waits for that decode and gets its picture.
std::optional<QImage> load(const PictureSource& source);

// The size of the source's picture when it is decoded already; none when drawing it would
// decode it first (or it does not decode). Never decodes.
std::optional<QSize> decodedSize(const PictureSource& source);

// Keeps a picture decoded elsewhere (an import checked off the main thread) as the
// source's, so that drawing it does not decode it again.
void keep(const PictureSource& source, const QImage& image);

// For tests: `watcher` is called on the decoding thread before every decode that load() starts;
// none stops watching.
void setDecodeWatcher(std::function<void()> watcher);

}  // namespace glowmark::scenepictures
