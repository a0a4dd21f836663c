/*
 * Adds to a file's device and inode what can outlast a remount: its volume's UUID and, where inode
 * numbers are not relied on, its path on the volume, size and times. lastingFileIdentity() reads
 * the status; lastingIdentity() then finds the mount, asks the given lookup for the UUID and fills
 * in what applies. Mount table and UUIDs come from a per-thread SystemVolumes, which drops both
 * when the mounts change. Once the plain identity is known, a step that finds nothing leaves a
 * weaker identity rather than none.
 */
#include "platform/files/VolumeIdentity.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <QStringList>
#include <cerrno>

#include "platform/files/FileIdentityOpen.h"

namespace glowmark::platform {

namespace {

// mountinfo writes a space, tab, newline and backslash of a path as "\ooo".
QString unescaped(const QByteArray& field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    // An escape needs all three digits inside the field. In "My\040Disk" octal 040 is 32, a space;
    // i moves on by 3 here and by 1 in the loop, past all four characters. Anything else is copied
    // as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool ok = false;
      const int value = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok && value >= 0 && value < 256) {
        out += char(value);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return QFile::decodeName(out);
}

// Seconds must not be negative, as the cast would wrap them; lastingIdentity() sorts such times
// out first. 2 s and 5 ns give 2000000005.
std::uint64_t nanoseconds(std::int64_t seconds, std::uint32_t nanoseconds) {
  return std::uint64_t(seconds) * 1'000'000'000u + nanoseconds;
}

// Swaps the mount point for the part of the volume mounted there, so the result does not depend on
// where the volume is mounted: with root /photos at /mnt/usb, /mnt/usb/a/b becomes /photos/a/b.
QString pathOnVolume(const QString& path, const MountEntry& mount) {
  const QStringList inside =
      pathComponents(standardizedPath(path)).mid(pathComponents(standardizedPath(mount.mountPoint)).size());
  QStringList parts = pathComponents(standardizedPath(mount.root));
  parts += inside;
  return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

}  // namespace

QList<MountEntry> parseMountInfo(const QByteArray& text) {
  QList<MountEntry> mounts;
  for (const QByteArray& line : text.split('\n')) {
    // The number of optional fields before " - " varies, so the line is cut there first and each
    // side is counted from its own start. In "36 25 8:17 / /mnt/usb rw - vfat /dev/sdb1 rw" the ID
    // is 36, the device 8:17 and the type vfat. A line that does not fit is skipped, and the
    // others still count.
    const qsizetype separator = line.indexOf(" - ");
    if (separator < 0) continue;
    const QList<QByteArray> head = line.left(separator).split(' ');
    const QList<QByteArray> tail = line.mid(separator + 3).split(' ');
    if (head.size() < 5 || tail.size() < 2) continue;
    const QList<QByteArray> numbers = head[2].split(':');
    bool idOK = false, majorOK = false, minorOK = false;
    MountEntry entry{.id = head[0].toULongLong(&idOK)};
    const unsigned major = numbers.value(0).toUInt(&majorOK);
    const unsigned minor = numbers.value(1).toUInt(&minorOK);
    if (!idOK || !majorOK || !minorOK || numbers.size() != 2) continue;
    // Packed as stat() packs device numbers, so that it can be compared with st_rdev in the UUID
    // lookup.
    entry.device = std::uint64_t(makedev(major, minor));
    entry.root = unescaped(head[3]);
    entry.mountPoint = unescaped(head[4]);
    entry.type = unescaped(tail[0]);
    entry.source = unescaped(tail[1]);
    if (!entry.root.startsWith(QLatin1Char('/')) || !entry.mountPoint.startsWith(QLatin1Char('/'))) continue;
    mounts.append(entry);
  }
  return mounts;
}

// False sends lastingIdentity() on to describe the item by path, size and times. The prefix test
// covers subtypes such as "fuseblk.exfat", but not "fuse.sshfs".
bool keepsInodeNumbers(const QString& type) {
  return type != QLatin1String("vfat") && type != QLatin1String("msdos") && type != QLatin1String("exfat") &&
         type != QLatin1String("fuseblk") && !type.startsWith(QLatin1String("fuseblk."));
}

std::optional<MountEntry> mountOf(const QString& path, std::uint64_t device, const ItemStatus& status,
                                  const QList<MountEntry>& mounts) {
  // A mount ID settles the question: if the table lacks it, the answer is none, not a guess from
  // the path.
  if (status.mountID) {
    for (const MountEntry& mount : mounts)
      if (mount.id == *status.mountID) return mount;
    return std::nullopt;
  }
  const QStringList components = pathComponents(standardizedPath(path));
  std::optional<MountEntry> found;
  qsizetype depth = -1;
  for (const MountEntry& mount : mounts) {
    const QStringList point = pathComponents(standardizedPath(mount.mountPoint));
    // The deepest mount point above the path wins. At equal depth the later line replaces the
    // earlier one, as a later mount on the same point covers what was there.
    if (mount.device != device || !hasComponentPrefix(components, point) || point.size() < depth) continue;
    found = mount;
    depth = point.size();
  }
  return found;
}

FileIdentity lastingIdentity(const QString& path, FileIdentity plain, const ItemStatus& status,
                             const QList<MountEntry>& mounts, const VolumeUUIDLookup& uuidOf) {
  // Cleared first, so that an early return cannot carry over a UUID or item the caller's value
  // already had.
  plain.volumeUUID.reset();
  plain.item.reset();
  const std::optional<MountEntry> mount = mountOf(path, plain.device, status, mounts);
  if (!mount) return plain;
  plain.volumeUUID = uuidOf(*mount, path);
  // Without a UUID the item is left out too, since a path on an unknown volume identifies nothing.
  if (!plain.volumeUUID || keepsInodeNumbers(mount->type)) return plain;
  // Times before 1970 are no FAT or exFAT time; such an item keeps the plain identity.
  if (status.modifiedSeconds < 0 || (status.createdSeconds && *status.createdSeconds < 0)) return plain;
  VolumeItem item{.path = pathOnVolume(path, *mount), .directory = status.directory};
  // A folder gets neither size nor modification time, as both can change with its contents while
  // it stays the same folder.
  if (!status.directory) {
    item.size = status.size;
    item.modified = nanoseconds(status.modifiedSeconds, status.modifiedNanoseconds);
  }
  if (status.createdSeconds) item.created = nanoseconds(*status.createdSeconds, status.createdNanoseconds);
  plain.item = item;
  return plain;
}

std::optional<QString> fatVolumeSerial(const QByteArray& sector) {
  // The size check comes first and keeps every fixed offset below within the sector.
  if (sector.size() < 512 || quint8(sector[510]) != 0x55 || quint8(sector[511]) != 0xAA) return std::nullopt;
  const auto serialAt = [&sector](qsizetype offset) {
    const auto byte = [&sector, offset](int i) { return std::uint32_t(quint8(sector[offset + i])); };
    // The serial is stored lowest byte first: 78 56 34 12 reads as 0x12345678 and gives
    // "1234-5678", the form udev uses for these volumes, so either source yields the same text.
    const std::uint32_t serial = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    return QString::asprintf("%04X-%04X", unsigned(serial >> 16), unsigned(serial & 0xFFFF));
  };
  if (sector.mid(3, 8) == "EXFAT   ") return serialAt(100);
  // FAT32 keeps its extended boot record after the larger BIOS parameter block.
  if (quint8(sector[66]) == 0x29 && sector.mid(82, 5) == "FAT32") return serialAt(67);
  // Three letters are compared, so that both "FAT12" and "FAT16" match.
  if (quint8(sector[38]) == 0x29 && sector.mid(54, 3) == "FAT") return serialAt(39);
  return std::nullopt;
}

namespace {

// The system's mount table and the UUIDs of its volumes, read again only after the table
// changed: the kernel marks /proc/self/mountinfo for poll() at every mount and unmount.
class SystemVolumes {
 public:
  // The list behind this reference may be replaced by the next refresh, which uuidOf() can also
  // trigger. lastingIdentity() therefore works on a copy of its entry by the time it asks for the
  // UUID.
  const QList<MountEntry>& mounts() {
    refreshIfChanged();
    return mounts_;
  }

  std::optional<QString> uuidOf(const MountEntry& mount, const QString& itemPath) {
    refreshIfChanged();
    const auto known = uuids_.constFind(mount.id);
    // A volume found to have no UUID is remembered as well, so the search is not repeated until
    // the mount table changes.
    if (known != uuids_.constEnd()) return *known;
    const std::optional<QString> uuid = lookUp(mount, itemPath);
    uuids_.insert(mount.id, uuid);
    return uuid;
  }

 private:
  void refreshIfChanged() {
    // The watch stays open between calls, because poll() reports changes relative to this
    // descriptor. It is opened before the table is read, so a mount made in between shows at the
    // next call.
    if (!watch_.valid()) watch_ = UniqueFd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    pollfd event{.fd = watch_.get(), .events = POLLPRI, .revents = 0};
    const bool changed = watch_.valid() && ::poll(&event, 1, 0) > 0 && (event.revents & (POLLPRI | POLLERR));
    // The zero timeout above means poll() does not wait. If the watch cannot be opened, the table
    // is read on each call instead.
    if (read_ && !changed && watch_.valid()) return;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    mounts_ = table.open(QIODevice::ReadOnly) ? parseMountInfo(table.readAll()) : QList<MountEntry>{};
    // Mount IDs and device numbers can be used again after an unmount, so what was stored under
    // them goes together with the old table.
    uuids_.clear();
    byUUID_.reset();
    read_ = true;
  }

  // The links of /dev/disk/by-uuid, by the device number of the block device they name.
  const QHash<std::uint64_t, QString>& namedVolumes() {
    if (byUUID_) return *byUUID_;
    // Filled with an empty table before the folder is opened, so that a system without the folder
    // is not asked again until the next refresh.
    byUUID_.emplace();
    const char* const folder = "/dev/disk/by-uuid";
    DIR* listing = ::opendir(folder);
    if (!listing) return *byUUID_;
    while (const dirent* entry = ::readdir(listing)) {
      const QByteArray name(entry->d_name);
      if (name.startsWith('.')) continue;
      struct stat device {};
      // stat() follows the link to the block device, and st_rdev is the number of that device, not
      // of the file system holding the link.
      if (::stat((QByteArray(folder) + '/' + name).constData(), &device) == 0 && S_ISBLK(device.st_mode))
        byUUID_->insert(std::uint64_t(device.st_rdev), QString::fromLatin1(name));
    }
    ::closedir(listing);
    return *byUUID_;
  }

  std::optional<QString> lookUp(const MountEntry& mount, const QString& itemPath) {
    // The mount's own device number, or for a FUSE block mount the device it was mounted from.
    QList<std::uint64_t> devices{mount.device};
    struct stat source {};
    const QByteArray sourcePath = QFile::encodeName(mount.source);
    if (mount.source.startsWith(QLatin1String("/dev/")) && ::stat(sourcePath.constData(), &source) == 0 &&
        S_ISBLK(source.st_mode))
      devices.append(std::uint64_t(source.st_rdev));
    // The mount's own number is tried first, then the source device, if one was added.
    for (const std::uint64_t device : devices)
      if (const auto named = namedVolumes().constFind(device); named != namedVolumes().constEnd())
        return *named;

    // Without udev's names, the file system's own: the kernel's FAT driver tells its serial…
    if (mount.type == QLatin1String("vfat") || mount.type == QLatin1String("msdos")) {
      // Asking through the item itself needs no permission to read the block device.
      const UniqueFd item(
          ::open(QFile::encodeName(itemPath).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
      __u32 serial = 0;
      if (item.valid() && ::ioctl(item.get(), FAT_IOCTL_GET_VOLUME_ID, &serial) == 0)
        return QString::asprintf("%04X-%04X", unsigned(serial >> 16), unsigned(serial & 0xFFFF));
    }
    // …and where this user may read the device, the boot sector of a FAT-like volume does.
    if (keepsInodeNumbers(mount.type)) return std::nullopt;
    const UniqueFd device(::open(sourcePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat opened {};
    // The descriptor is checked rather than the path: it must be a block device with one of the
    // numbers gathered above, or the serial could belong to another volume.
    if (!device.valid() || ::fstat(device.get(), &opened) != 0 || !S_ISBLK(opened.st_mode) ||
        !devices.contains(std::uint64_t(opened.st_rdev)))
      return std::nullopt;
    QByteArray sector(512, '\0');
    // A short read counts as a failure, since the zeros left in the buffer are not the volume's
    // data.
    if (::pread(device.get(), sector.data(), size_t(sector.size()), 0) != sector.size()) return std::nullopt;
    return fatVolumeSerial(sector);
  }

  UniqueFd watch_;
  bool read_ = false;
  QList<MountEntry> mounts_;
  QHash<std::uint64_t, std::optional<QString>> uuids_;
  std::optional<QHash<std::uint64_t, QString>> byUUID_;
};

}  // namespace

std::optional<FileIdentity> lastingFileIdentity(const QString& path) {
  const std::optional<FileIdentity> plain = fileIdentity(path);
  if (!plain) return std::nullopt;
  struct statx status {};
  const QByteArray native = QFile::encodeName(path);
  // A symbolic link is described itself, not its target. If the call fails, the plain identity is
  // still returned.
  if (::statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW,
              STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID, &status) != 0)
    return plain;
  ItemStatus item{.directory = S_ISDIR(status.stx_mode),
                  .size = status.stx_size,
                  .modifiedSeconds = status.stx_mtime.tv_sec,
                  .modifiedNanoseconds = status.stx_mtime.tv_nsec};
  // The mask tells which fields were really filled in. Without this check an unknown creation time
  // would pass for 1970, and a missing mount ID would keep mountOf() from searching by path.
  if (status.stx_mask & STATX_BTIME) {
    item.createdSeconds = status.stx_btime.tv_sec;
    item.createdNanoseconds = status.stx_btime.tv_nsec;
  }
  if (status.stx_mask & STATX_MNT_ID) item.mountID = status.stx_mnt_id;
  // Each thread keeps its own copy of the table, so that no lock is ever waited on.
  thread_local SystemVolumes volumes;
  return lastingIdentity(
      path, *plain, item, volumes.mounts(),
      [](const MountEntry& mount, const QString& itemPath) { return volumes.uuidOf(mount, itemPath); });
}

}  // namespace glowmark::platform
