#pragma once

// What makes an item's identity last beyond one mount of its volume. A removable drive comes
// back as another device number, and FAT and exFAT also number their inodes anew at every mount
// (in the order the items are first looked at) and derive their file-system id from the device
// number: there, only the volume's UUID and the item's place on the volume know it again. The
// rules are plain functions over a mount table and an item's status, so that they can be tried
// on any table; lastingFileIdentity() (FileIdentity.h) feeds them the system's own.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/files/FileIdentity.h"

namespace glowmark::platform {

// One line of /proc/self/mountinfo.
struct MountEntry {
  std::uint64_t id = 0;
  std::uint64_t device = 0;  // the device number that the mount's items report
  QString root;              // the mount's root inside its file system
  QString mountPoint;
  QString type;    // "vfat", "exfat", "fuseblk", "ext4", …
  QString source;  // "/dev/sdb1", or whatever the file system was mounted from

  friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

// The lines of a mount table in the /proc/self/mountinfo form; malformed lines are left out.
QList<MountEntry> parseMountInfo(const QByteArray& text);

// Whether a file system type keeps an item's inode number from one mount to the next. FAT and
// exFAT do not, nor do the file systems behind a FUSE block mount, as far as can be told.
bool keepsInodeNumbers(const QString& type);

// The facts of an item beyond its plain identity, as its status gives them.
struct ItemStatus {
  bool directory = false;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::uint32_t modifiedNanoseconds = 0;
  std::optional<std::int64_t> createdSeconds;
  std::uint32_t createdNanoseconds = 0;
  std::optional<std::uint64_t> mountID;  // where the kernel tells it
};

// The mount that holds an item: the one of its mount ID, or else the innermost mount of the
// item's device whose mount point contains the path (the later of two at one point).
std::optional<MountEntry> mountOf(const QString& path, std::uint64_t device, const ItemStatus& status,
                                  const QList<MountEntry>& mounts);

// The UUID of a mount's volume, asked with an item on it; none when it cannot be told.
using VolumeUUIDLookup =
    std::function<std::optional<QString>(const MountEntry& mount, const QString& itemPath)>;

// `plain` (fileIdentity() of the canonical `path`) made lasting: with the UUID of its volume
// and, where the volume's file system has no lasting inode numbers and the UUID is known, the
// item's place and look on the volume.
FileIdentity lastingIdentity(const QString& path, FileIdentity plain, const ItemStatus& status,
                             const QList<MountEntry>& mounts, const VolumeUUIDLookup& uuidOf);

// The volume serial number of a FAT12/16/32 or exFAT boot sector (its first 512 bytes), written
// as the system writes such a volume's UUID ("ABCD-1234"); none for any other sector.
std::optional<QString> fatVolumeSerial(const QByteArray& bootSector);

}  // namespace glowmark::platform
