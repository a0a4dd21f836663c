// Lasting identities over a scripted mount table: how an item on a removable drive is known again
// after a re-plug, and how the strict identity stays for file systems with lasting inodes.

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <QHash>

#include "platform/files/FileIdentityBookmark.h"
#include "platform/files/VolumeIdentity.h"

using namespace glowmark::platform;

namespace {

// A desktop with a FAT stick, an exFAT stick whose UUID nobody tells, an NTFS drive through FUSE
// and two bind mounts, as /proc/self/mountinfo shows them.
const QByteArray kMounts =
    "25 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "40 25 8:17 / /media/dj/DJ\\040VIDEOS rw,nosuid,nodev,relatime shared:9 - vfat /dev/sdb1 "
    "rw,uid=1000,gid=1000,fmask=0022\n"
    "41 25 8:33 / /media/dj/STICK rw,nosuid - exfat /dev/sdc1 rw\n"
    "42 25 0:50 / /media/dj/NTFS rw,nosuid,nodev - fuseblk /dev/sdd1 rw,user_id=0,group_id=0\n"
    "43 25 8:17 /Sets /srv/sets rw - vfat /dev/sdb1 rw\n"
    "44 25 8:2 /srv/videos /mnt/videos rw - ext4 /dev/sda2 rw\n"
    "not a mount line\n"
    "45 25 x:1 / /broken rw - ext4 /dev/sde1 rw\n";

// Packs a pair as the kernel does, so that the "8:17" of a mount line can be compared with dev(8,
// 17).
std::uint64_t dev(unsigned major, unsigned minor) {
  return std::uint64_t(makedev(major, minor));
}

// The UUID that the system names each volume by, through its source device.
std::optional<QString> uuidOf(const MountEntry& mount, const QString&) {
  // Keyed by source device, so both mounts of /dev/sdb1 get the same UUID. /dev/sdc1 has no entry,
  // and the exFAT stick therefore resolves to nullopt.
  static const QHash<QString, QString> uuids{{"/dev/sda2", "0f3c9a54-7d1e-4e0b-9a3e-2b6f1c8d5e77"},
                                             {"/dev/sdb1", "ABCD-1234"},
                                             {"/dev/sdd1", "1A2B3C4D5E6F7A8B"}};
  const auto found = uuids.constFind(mount.source);
  return found == uuids.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

// The time is signed, so a caller can pass one before 1970. Fields not named here, such as the
// creation time and the directory flag, keep their defaults.
ItemStatus file(std::uint64_t mountID, std::uint64_t size = 7340032, std::int64_t modified = 1714680429) {
  return ItemStatus{.size = size, .modifiedSeconds = modified, .mountID = mountID};
}

}  // namespace

TEST(VolumeIdentity, ReadsTheMountTableWithItsEscapes) {
  const QList<MountEntry> mounts = parseMountInfo(kMounts);
  // The table has eight lines, and two are skipped without giving up the rest: the one that is no
  // mount line and the one whose device "x:1" has no numeric major.
  ASSERT_EQ(mounts.size(), 6);
  // The table escapes special characters as a backslash and three octal digits, so \040 in the
  // mount point has to come out as a space.
  EXPECT_EQ(mounts[1], (MountEntry{.id = 40,
                                   .device = dev(8, 17),
                                   .root = "/",
                                   .mountPoint = "/media/dj/DJ VIDEOS",
                                   .type = "vfat",
                                   .source = "/dev/sdb1"}));
  EXPECT_EQ(mounts[4].root, "/Sets");
  EXPECT_EQ(mounts[3].type, "fuseblk");
  // \011 is octal for a tab. The escaped backslash in the root must not upset the fields after it,
  // and value(0) gives a default entry instead of failing if the line is rejected.
  EXPECT_EQ(parseMountInfo("50 1 0:1 /a\\134b /x\\011y rw - tmpfs none rw\n").value(0).mountPoint, "/x\ty");
}

TEST(VolumeIdentity, OnlyFileSystemsWithoutLastingInodesKnowAnItemByItsPlace) {
  const QList<MountEntry> mounts = parseMountInfo(kMounts);
  // The place is the path below the mount point, put after the mount's root: /srv/sets/intro.mp4
  // lies on a mount whose root is /Sets and becomes /Sets/intro.mp4, the same place that the
  // stick's own mount gives.
  const struct {
    const char* name;
    QString path;
    // A mount ID in the status picks the mount. With none, device and path decide; with 99, which
    // the table lacks, nothing is guessed, and both UUID and place stay empty although path and
    // device would fit.
    ItemStatus status;
    std::uint64_t device;
    std::optional<QString> uuid;
    // Times are nanoseconds since 1970: 1714600000 seconds and 20 nanoseconds give
    // 1714600000000000020. Folders carry no size or modification time, so the 5 in the folder's
    // status does not appear. Without a UUID there is no place either, and the time of -5 seconds
    // leaves only the UUID.
    std::optional<VolumeItem> item;
  } cases[] = {
      {"a file on the FAT stick", "/media/dj/DJ VIDEOS/Sets/intro.mp4", file(40), dev(8, 17), "ABCD-1234",
       VolumeItem{.path = "/Sets/intro.mp4", .size = 7340032, .modified = 1714680429000000000u}},
      {"the stick's root, a folder", "/media/dj/DJ VIDEOS", ItemStatus{.directory = true, .mountID = 40},
       dev(8, 17), "ABCD-1234", VolumeItem{.path = "/", .directory = true}},
      {"a folder with its birth time", "/media/dj/DJ VIDEOS/Sets",
       ItemStatus{.directory = true,
                  .modifiedSeconds = 5,
                  .createdSeconds = 1714600000,
                  .createdNanoseconds = 20,
                  .mountID = 40},
       dev(8, 17), "ABCD-1234",
       VolumeItem{.path = "/Sets", .directory = true, .created = 1714600000000000020u}},
      {"through a bind mount of a folder of the stick", "/srv/sets/intro.mp4", file(43), dev(8, 17),
       "ABCD-1234", VolumeItem{.path = "/Sets/intro.mp4", .size = 7340032, .modified = 1714680429000000000u}},
      {"no mount ID: the innermost mount of its device", "/media/dj/DJ VIDEOS/Sets/intro.mp4",
       ItemStatus{.size = 1, .modifiedSeconds = 2}, dev(8, 17), "ABCD-1234",
       VolumeItem{.path = "/Sets/intro.mp4", .size = 1, .modified = 2000000000u}},
      {"an NTFS drive through FUSE", "/media/dj/NTFS/clip.mov", file(42), dev(0, 50), "1A2B3C4D5E6F7A8B",
       VolumeItem{.path = "/clip.mov", .size = 7340032, .modified = 1714680429000000000u}},
      {"an exFAT stick whose UUID is unknown", "/media/dj/STICK/clip.mp4", file(41), dev(8, 33), std::nullopt,
       std::nullopt},
      {"the internal disk keeps the strict identity", "/home/dj/Videos/clip.mp4", file(25), dev(8, 2),
       "0f3c9a54-7d1e-4e0b-9a3e-2b6f1c8d5e77", std::nullopt},
      {"an item before 1970 keeps the strict identity", "/media/dj/DJ VIDEOS/old.mp4", file(40, 1, -5),
       dev(8, 17), "ABCD-1234", std::nullopt},
      {"a mount ID that is not in the table", "/media/dj/DJ VIDEOS/x.mp4", file(99), dev(8, 17), std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The strict fields must come through unchanged in every case, since the lasting ones are
    // added to them and do not replace them.
    const FileIdentity plain{.device = c.device, .inode = 77, .volume = "0000081100000000"};
    const FileIdentity lasting = lastingIdentity(c.path, plain, c.status, mounts, uuidOf);
    EXPECT_EQ(lasting.device, plain.device);
    EXPECT_EQ(lasting.inode, plain.inode);
    EXPECT_EQ(lasting.volume, plain.volume);
    EXPECT_EQ(lasting.volumeUUID, c.uuid);
    EXPECT_EQ(lasting.item, c.item);
  }
}

// A re-plug gives the stick another device number, file-system id and inode numbers; its items
// stay the same objects while their place and look do. Elsewhere the inode still decides.
TEST(VolumeIdentity, AReplugKeepsTheItemsOfAStickAndAReplacedItemIsAnother) {
  const FileIdentity stored{.device = dev(8, 17),
                            .inode = 12,
                            .volume = "0000081100000000",
                            .volumeUUID = "ABCD-1234",
                            .item = VolumeItem{.path = "/Sets/intro.mp4", .size = 100, .modified = 5}};
  // All three strict fields now differ from the stored ones, so a match can come only from the
  // UUID and the place.
  FileIdentity replugged = stored;
  replugged.device = dev(8, 33);
  replugged.inode = 4;
  replugged.volume = "0000082100000000";
  // Copies the replugged identity and changes one field, so each refusal below is owed to that
  // field alone.
  const auto with = [&replugged](const std::function<void(FileIdentity&)>& change) {
    FileIdentity other = replugged;
    change(other);
    return other;
  };
  EXPECT_TRUE(sameFileObject(stored, replugged));
  EXPECT_FALSE(sameFileObject(stored, with([](FileIdentity& i) { i.item->size = 101; })));
  EXPECT_FALSE(sameFileObject(stored, with([](FileIdentity& i) { i.item->modified = 6; })));
  EXPECT_FALSE(sameFileObject(stored, with([](FileIdentity& i) { i.item->path = "/Sets/outro.mp4"; })));
  EXPECT_FALSE(sameFileObject(stored, with([](FileIdentity& i) { i.volumeUUID = "ABCD-1235"; })));
  EXPECT_FALSE(sameFileObject(stored, with([](FileIdentity& i) { i.item->directory = true; })));
  EXPECT_FALSE(sameFileObject(stored, with([](FileIdentity& i) { i.item.reset(); })))
      << "without its place only the strict identity is left, and the inode differs";

  // Folders: their size and time follow their content; a birth time tells a new one.
  FileIdentity folder = stored;
  // No size or modification time is set, as for the folders in the table above.
  folder.item = VolumeItem{.path = "/Sets", .directory = true, .created = 9};
  FileIdentity refilled = folder;
  refilled.inode = 3;
  EXPECT_TRUE(sameFileObject(folder, refilled));
  refilled.item->created = 10;
  EXPECT_FALSE(sameFileObject(folder, refilled)) << "deleted and made again";
  // A birth time known on one side only is not compared; the UUID and the path are then enough.
  refilled.item->created.reset();
  EXPECT_TRUE(sameFileObject(folder, refilled)) << "a kernel that tells no birth time";

  // Identities stored before UUIDs and places were kept: the strict rule, as before.
  const FileIdentity earlier{.device = dev(8, 17), .inode = 12, .volume = "0000081100000000"};
  // One side has no UUID or place, so device, inode and volume are compared, and all three agree.
  // The replugged identity differs in each of them.
  EXPECT_TRUE(sameFileObject(earlier, stored)) << "still mounted as it was";
  EXPECT_FALSE(sameFileObject(earlier, replugged));

  // Lasting inodes: a volume UUID outranks the file-system id and the device number.
  const FileIdentity disk{.device = dev(8, 2), .inode = 900, .volume = "1111", .volumeUUID = "0f3c"};
  FileIdentity renumbered = disk;
  renumbered.device = dev(8, 18);
  renumbered.volume = "2222";
  EXPECT_TRUE(sameFileObject(disk, renumbered));
  renumbered.inode = 901;
  EXPECT_FALSE(sameFileObject(disk, renumbered));
}

TEST(VolumeIdentity, ReadsTheSerialOfFatAndExFatBootSectors) {
  // Builds a 512-byte sector with its closing two-byte signature, the serial at one offset and the
  // type label at another. A signatureAt of -1 leaves out the extra marker byte. The replacements
  // are as long as what they replace, so the size stays 512.
  const auto sector = [](qsizetype at, const QByteArray& type, qsizetype typeAt, int signatureAt) {
    QByteArray bytes(512, '\0');
    bytes[510] = char(0x55);
    bytes[511] = char(0xAA);
    if (signatureAt >= 0) bytes[signatureAt] = char(0x29);
    bytes.replace(typeAt, type.size(), type);
    bytes.replace(at, 4, QByteArray::fromHex("ecf3b5ff"));  // little-endian FFB5F3EC
    return bytes;
  };
  // The serial's bytes ec f3 b5 ff are read from the last to the first and written as two groups
  // of four digits. Where it lies depends on the type: byte 100, 67 or 39, in the latter two
  // directly after the marker byte.
  EXPECT_EQ(fatVolumeSerial(sector(100, "EXFAT   ", 3, -1)), "FFB5-F3EC");
  EXPECT_EQ(fatVolumeSerial(sector(67, "FAT32   ", 82, 66)), "FFB5-F3EC");
  EXPECT_EQ(fatVolumeSerial(sector(39, "FAT16   ", 54, 38)), "FFB5-F3EC");
  EXPECT_EQ(fatVolumeSerial(sector(39, "FAT12   ", 54, -1)), std::nullopt) << "no extended boot record";
  EXPECT_EQ(fatVolumeSerial(sector(72, "NTFS    ", 3, -1)), std::nullopt);
  // A valid exFAT sector but for its last byte, so the closing signature is checked before the
  // serial is believed.
  QByteArray unsigned_ = sector(100, "EXFAT   ", 3, -1);
  unsigned_[511] = 0;
  EXPECT_EQ(fatVolumeSerial(unsigned_), std::nullopt);
  // Shorter than a sector: the length has to be checked before the bytes at 510 and 511 are read.
  EXPECT_EQ(fatVolumeSerial(QByteArray(100, '\0')), std::nullopt);
}

TEST(VolumeIdentity, BookmarksKeepTheUUIDAndThePlace) {
  FileIdentity identity{.device = 1, .inode = 2, .volume = "00ff"};
  identity.volumeUUID = "ABCD-1234";
  // Spaces and line breaks separate the fields of a bookmark, so a path that holds both survives
  // only if it is encoded.
  identity.item = VolumeItem{.path = "/Sets/a b\nc.mp4", .size = 3, .modified = 4, .created = 5};
  // A bookmark names an item that exists; its blob is what is checked here.
  const QByteArray blob = makeFileBookmark("/", identity);
  const auto resolved = resolveFileBookmark(blob);
  ASSERT_TRUE(resolved && resolved->identity);
  EXPECT_EQ(resolved->identity->volumeUUID, identity.volumeUUID);
  EXPECT_EQ(resolved->identity->item, identity.item);
  EXPECT_EQ(resolved->identity->volume, identity.volume);

  // A place without the UUID of its volume is not kept.
  identity.volumeUUID.reset();
  // The UUID says which volume the place belongs to; without it the rest of the bookmark still
  // resolves and only the place is dropped.
  EXPECT_EQ(resolveFileBookmark(makeFileBookmark("/", identity))->identity->item, std::nullopt);
  // In version 3 the identity line has four fields and a line for the place follows. The first row
  // lacks that line, the second lacks the UUID field, the third has a place path that is not
  // hexadecimal, and the last has a kind that is neither "f" nor "d".
  for (const QByteArray& broken : {QByteArray("glowmark-file-bookmark 3\n1 2 - -\n/"),
                                   QByteArray("glowmark-file-bookmark 3\n1 2 -\n-\n/"),
                                   QByteArray("glowmark-file-bookmark 3\n1 2 - U\nf 1 2 - zz\n/"),
                                   QByteArray("glowmark-file-bookmark 3\n1 2 - U\nx 1 2 - 2f\n/")})
    EXPECT_EQ(resolveFileBookmark(broken), std::nullopt) << broken.toStdString();
  // Close to the last refused row but with a valid kind, which shows that the layout itself is
  // accepted.
  EXPECT_TRUE(resolveFileBookmark("glowmark-file-bookmark 3\n1 2 - U\nd 0 0 - 2f\n/"));
}
