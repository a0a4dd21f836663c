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

// Where an item lies on its volume and how it looks there: on file systems that number their
// inodes anew at every mount (FAT, exFAT), the one way to know the item again after a re-plug.
struct VolumeItem {
  QString path;  // from the volume's root: "/Videos/set.mp4", "/" for the root itself
  bool directory = false;
  // Files only: a folder's size and time change whenever a file in it does.
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // nanoseconds since 1970
  // The item's birth (nanoseconds since 1970), where the file system and the kernel report it.
  std::optional<std::uint64_t> created;

  friend bool operator==(const VolumeItem&, const VolumeItem&) = default;
};

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The file system's identity (statfs f_fsid as 16 hexadecimal digits);
  // absent when the file system reports none. Unlike the device number, it
  // survives a remount for file systems that derive it from their UUID.
  std::optional<QString> volume;
  // The UUID that the system knows the volume by (as /dev/disk/by-uuid names it), when known.
  // Only lasting identities carry it (lastingFileIdentity).
  std::optional<QString> volumeUUID;
  // Set, together with volumeUUID, only on file systems without lasting inode numbers.
  std::optional<VolumeItem> item;
};

// The same object. Where both identities know their item's place on a volume (file systems
// without lasting inode numbers): the same volume UUID, the same path on it, the same kind, and
// for a file the same size and modification time; the birth times too where both have one.
// Otherwise equal inodes and then, in this order of preference, equal volume UUIDs, equal file
// system identities or, when neither pair is complete, equal device numbers.
bool sameFileObject(const FileIdentity& a, const FileIdentity& b);

// Identity of the item at a path, a final symbolic link not followed; none when
// its status cannot be read. Cheap: for comparisons while the volume stays mounted.
std::optional<FileIdentity> fileIdentity(const QString& path);

// The identity of the item at a path made to be stored and compared again after its volume was
// mounted again, perhaps as another device: fileIdentity() with the volume's UUID and, on file
// systems without lasting inode numbers, the item's place on the volume (VolumeIdentity.h).
std::optional<FileIdentity> lastingFileIdentity(const QString& path);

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
