#pragma once

// File work inside the companion's private scope folders. Folders are 0700,
// also when they existed; no folder that is a symbolic link is used; files are
// replaced through a temporary file and rename(2), which replaces a link at the
// final name instead of writing through it; a file is read only when it is a
// regular file (never through a link). Every failure is a platform::FileError.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace glowmark::scope_files {

// Makes `path` with any missing parent folders (all 0700) and sets `path` to
// 0700. A `path` that is a symbolic link or not a folder is refused.
void ensureFolder(const QString& path);

// Refuses a `path` that is missing, a symbolic link or not a folder.
void requireRealFolder(const QString& path);

// The file's bytes when it is a regular file (not a link) of exactly `size`
// bytes; none in every other case, a missing file included.
std::optional<QByteArray> readExact(const QString& path, qint64 size);

// The bytes of a regular file (not a link) of at most `maxBytes` bytes.
QByteArray readRegular(const QString& path, qint64 maxBytes);

// Replaces the file `name` of the real folder `folder` in one step.
void writeAtomically(const QString& folder, const QString& name, const QByteArray& bytes);

// The names of every entry of the folder, hidden ones included.
QStringList entries(const QString& folder);

// Removes one entry: a folder with everything in it, a link as the link itself.
void removeEntry(const QString& path);

// Removes a whole folder tree without following any link; a tree that is
// already gone counts as removed.
void removeTree(const QString& path);

}  // namespace glowmark::scope_files
