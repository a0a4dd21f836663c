#pragma once

#include <QByteArray>
#include <QString>

namespace glowmark::platform {

// The whole content of the regular file at `path`, when it holds at most
// `maxBytes` bytes. A missing file throws FileError with ENOENT (isMissing());
// anything that is not a regular file (a folder, a device, a pipe) throws with
// EINVAL, without blocking; a larger file throws with EFBIG. At most
// maxBytes + 1 bytes are ever read, however large the file claims or grows to be.
QByteArray readFileBounded(const QString& path, qint64 maxBytes);

}  // namespace glowmark::platform
