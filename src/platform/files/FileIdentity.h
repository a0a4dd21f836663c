#pragma once

// Which file-system object a path names, independent of the name: the device
// and inode from the item's own status (a final symbolic link is not
// followed) and the identity of the file system that holds it. Also the
// canonical form of paths in which grants are kept, and the facts about an
// item that decide whether it may be granted.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace glowmark::platform {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The file system's identity (statfs f_fsid as 16 hexadecimal digits);
  // absent when the file system reports none. Unlike the device number, it
  // survives a remount for file systems that derive it from their UUID.
  std::optional<QString> volume;
};

// The same object: equal inodes and, when both carry a volume, equal volumes
// (device numbers then do not matter); otherwise equal device numbers.
bool sameFileObject(const FileIdentity& a, const FileIdentity& b);

// Identity of the item at a path, a final symbolic link not followed; none when
// its status cannot be read.
std::optional<FileIdentity> fileIdentity(const QString& path);

// Identity of an open descriptor.
std::optional<FileIdentity> fileIdentity(int descriptor);

// Lexically standardized absolute path: no ".", "..", repeated or trailing
// separators. A relative path is returned cleaned but stays relative.
QString standardizedPath(const QString& path);

// The standardized path with every symbolic link resolved. Components that do
// not exist (yet) are kept as they are after the deepest existing ancestor has
// been resolved.
QString canonicalPath(const QString& path);

// The components of a standardized absolute path; "/" has none.
QStringList pathComponents(const QString& path);

// True when `prefix` is a leading part of (or equal to) `path`, component by
// component. Never compares text prefixes: "/a/bc" is not inside "/a/b".
bool hasComponentPrefix(const QStringList& path, const QStringList& prefix);

struct FileFacts {
  bool isDirectory = false;
  bool isRegularFile = false;
  // On a file system backed by local storage, not a network or remote mount.
  bool volumeIsLocal = false;
};

// Facts about the item a path names (symbolic links followed). On failure the
// system's error number goes to `errorNumber`, for the caller's FileError.
std::optional<FileFacts> fileFacts(const QString& path, int* errorNumber = nullptr);

}  // namespace glowmark::platform
