#pragma once

#include <QString>

// The file operations of the check runs' work folders. Each failure throws
// platform::FileError, whose text names the file but never its whole path.
namespace glowmark::checks {

// Creates the folder and every missing parent; an existing folder is fine.
void makeFolders(const QString& path);
// Removes the file or link at `path`; a missing one is fine.
void removeFile(const QString& path);
// A symbolic link at `path` to `target`.
void makeLink(const QString& target, const QString& path);
// A new file at `to` with the bytes of `from` (an existing `to` is an error).
void copyFile(const QString& from, const QString& to);
// Renames `from` to `to`, replacing what is there.
void moveFile(const QString& from, const QString& to);

}  // namespace glowmark::checks
