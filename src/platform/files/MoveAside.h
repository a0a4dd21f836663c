#pragma once

#include <QDateTime>
#include <QString>

namespace glowmark::platform {

// Moves the file at `path` out of the way, into the same folder under a name
// that no other file has: "workspace.json" becomes
// "workspace.kept-20250102T030405Z.json", with "-2", "-3" … added when that
// name is taken. An existing file is never replaced. A regular file is set to
// mode 0600 first, since what it holds was private. Answers the new path;
// throws FileError, and then `path` is where it was.
QString moveAsideUnique(const QString& path);

// The same with the time stamp given, for callers that name several files alike.
QString moveAsideUnique(const QString& path, const QDateTime& when);

namespace detail {
// Renames without replacing: renameat2(RENAME_NOREPLACE), or, where the file
// system lacks it, a hard link to the new name and removal of the old one.
// Answers 0 or an errno value (EEXIST when `to` is taken).
int renameNoReplace(int folderFd, const char* from, const char* to, bool allowRenameat2 = true);
}  // namespace detail

}  // namespace glowmark::platform
