// The follow engine's stored grants: what is written, when it is trusted again after a restart,
// and how failures keep the stored pair consistent.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "FollowControllerRig.h"
#include "platform/files/FileIdentity.h"
#include "serato/SeratoMediaRecords.h"

namespace glowmark::test {
namespace {

// Compared with accessStatus() as a whole string. The tests expect it when a stored bookmark no
// longer leads to the item it was made for, and its absence when the grants are found again.
const QString kRenewal = QStringLiteral(
    "Saved video storage unavailable or permission needs renewal · reconnect storage or choose its folder");

// Uses lstat, so a symbolic link is judged itself and not by its target. The mask 07777 drops the
// file type bits, which lets the result compare directly with 0600. A path that cannot be examined
// gives 0, which fails such a comparison.
mode_t modeOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A file that cannot be opened reads as empty, just like a file without content. Tests that need a
// file to be gone therefore ask QFile::exists instead.
QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. A failed open ends this helper but not the calling
// test, which runs on with the failure recorded. An existing file is truncated and rewritten in
// place, so it remains the same file object with new content.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// A scope with its permission store, as the workspace opens it at start.
struct StoredScope {
  // The rig is built in the initializer list, so the controller exists by the time open() uses it.
  // The restore thus happens during construction: whatever a test changes on disk must be changed
  // before it makes the next StoredScope.
  explicit StoredScope(FollowRigOptions options = {}) : rig(std::move(options)) { open(); }

  // The scope is set before the restore because the stored record and the authority's file name
  // both belong to a scope. The restore's result stays in `remembered` for the test to check.
  void open(const QString& scope = QStringLiteral("owned-local-workspace")) {
    c().setScope(scope, {}, false);
    remembered = c().restorePermissions(store(), true);
  }
  SeratoFollowController& c() { return *rig.controller; }
  QString store() const { return rig.folder + QStringLiteral("/serato-access.json"); }
  // Dereferences the optional without a check, so call it only while the controller has a scope
  // and a permission store. The path follows the current scope: keep a copy before a scope change
  // if the old file matters.
  QString authority() const { return *rig.controller->authorityURL(); }
  SeratoMediaAuthority authorityRecord() const { return SeratoMediaAuthority::decode(bytesOf(authority())); }
  // Decodes the file anew on each call. A record a test holds is a snapshot, and changing it has
  // no effect until its encoded bytes are written back.
  SeratoMediaPermissionRecord record() const { return SeratoMediaPermissionRecord::decode(bytesOf(store())); }
  QString movie(const QString& name) { return rig.file(name); }
  // mkpath also succeeds for a folder that already exists, so asking for the same name twice gives
  // the same path.
  QString folder(const QString& name) {
    const QString path = rig.folder + QLatin1Char('/') + name;
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
  }
  // The same folder opened again by a new controller, as at the next launch.
  std::unique_ptr<StoredScope> restart(FollowRigOptions options = {}) {
    // The folder is the one thing taken over from this scope. Hooks such as a refusing authority
    // writer are not, so a plain restart() runs with working storage. The first controller stays
    // alive beside the new one, so nothing depends on a tidy shutdown.
    options.folder = rig.folder;
    return std::make_unique<StoredScope>(std::move(options));
  }

  FollowControllerRig rig;
  // The mode the last restore returned, or nullopt when no mode could be read.
  std::optional<QString> remembered;
};

QUrl url(const QString& path) {
  return QUrl::fromLocalFile(path);
}

// Returns the path so that a file can be written and named in one expression, at places the rig's
// own file() does not serve, such as the mounted stick.
QString writeFixture(const QString& path, const QByteArray& bytes) {
  writeBytes(path, bytes);
  return path;
}

// Follows one pair of files through its life: an authority alone, then an authority and a record
// that share a revision, then a second controller that reads both.
TEST(FollowPermissions, GrantsAndTheModeSurviveARestartInPrivateFiles) {
  StoredScope first;
  EXPECT_EQ(first.remembered, std::nullopt) << "a fresh workspace remembers nothing";
  // Saving a mode before anything is granted writes an authority with no record beside it. It is
  // marked revoked, so a record that turned up later could not be accepted through it.
  first.c().rememberMode("Standalone");
  EXPECT_TRUE(first.authorityRecord().revoked) << "no permission record can belong to it yet";
  EXPECT_EQ(first.authorityRecord().preferredMode, "Standalone");

  const QString videos = first.folder("videos");
  const QString clip = first.movie("videos/clip.mp4");
  const QString loop = first.movie("loop.mov");
  first.c().authorizeSelections({url(videos)});
  first.c().setFallbackVideo(url(loop));
  // The folder counts once, whatever it holds, and the fallback video counts as a selection too:
  // videos + loop.mov = 2.
  EXPECT_EQ(first.c().authorizedSelections(), 2);

  EXPECT_EQ(modeOf(first.store()), 0600u);
  EXPECT_EQ(modeOf(first.authority()), 0600u);
  EXPECT_EQ(modeOf(first.rig.folder + "/authority"), 0700u);
  // The authority's file name is the SHA-256 of the scope and the record's path, as 64 hex digits
  // plus ".json". Another scope or another record path therefore leads to another authority file.
  const QByteArray key = "owned-local-workspace|" + first.store().toUtf8();
  EXPECT_EQ(QFileInfo(first.authority()).fileName(),
            QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex() + ".json");
  // The shared revision is what ties the two files together. A restore compares them, so a save
  // has to leave both with the same value.
  EXPECT_EQ(first.record().revision, first.authorityRecord().revision);
  EXPECT_FALSE(first.authorityRecord().revoked);
  EXPECT_EQ(first.record().bookmarks.size(), 2);

  const auto second = first.restart();
  EXPECT_EQ(second->remembered, "Standalone");
  EXPECT_EQ(second->c().authorizedSelections(), 2);
  // The clip was not granted by itself; it resolves because it lies in the granted folder.
  EXPECT_TRUE(second->c().access().resolve(clip));
  EXPECT_EQ(second->c().fallbackLabel(), "loop.mov");
  EXPECT_EQ(second->c().fallbackURL(), url(loop));
  EXPECT_EQ(second->c().securityScopedURLs().size(), 2);
}

// Each case starts from a valid pair, spoils one property and restarts. No grant may come back,
// but the mode is judged separately: it is kept in the authority, so it is lost only in the two
// cases where that file is missing or cannot be decoded.
TEST(FollowPermissions, NothingIsRestoredWithoutAMatchingAuthority) {
  struct Case {
    const char* name;
    std::function<void(StoredScope&)> spoil;
    std::optional<QString> remembered;
  };
  const Case cases[] = {
      {"authority missing", [](StoredScope& s) { QFile::remove(s.authority()); }, std::nullopt},
      {"authority unreadable", [](StoredScope& s) { writeBytes(s.authority(), "{"); }, std::nullopt},
      {"other revision",
       [](StoredScope& s) {
         // Only the authority is changed. The record stays intact and decodable, so the differing
         // revision is the sole reason to refuse it.
         SeratoMediaAuthority a = s.authorityRecord();
         a.revision = "00000000-0000-0000-0000-000000000000";
         writeBytes(s.authority(), a.encode());
       },
       "Karaoke"},
      {"revoked",
       [](StoredScope& s) {
         SeratoMediaAuthority a = s.authorityRecord();
         a.revoked = true;
         writeBytes(s.authority(), a.encode());
       },
       "Karaoke"},
      {"other scope in the record",
       [](StoredScope& s) {
         // The revision still matches here, which shows that the scope inside the record is
         // checked as well.
         SeratoMediaPermissionRecord r = s.record();
         r.scope = "revoked-workspace";
         writeBytes(s.store(), r.encode());
       },
       "Karaoke"},
      {"schema 2",
       [](StoredScope& s) {
         SeratoMediaPermissionRecord r = s.record();
         r.schema = 2;
         writeBytes(s.store(), r.encode());
       },
       "Karaoke"},
      {"permission file too large",
       [](StoredScope& s) {
         // Pads the record to 1048577 bytes, one more than 1024 * 1024. A record of 400 bytes
         // would get 1048177 spaces. Trailing blanks leave the content decodable, as the check
         // after the loop shows with one space fewer, so the length alone causes the refusal.
         QByteArray bytes = s.record().encode();
         writeBytes(s.store(), bytes + QByteArray(1048577 - bytes.size(), ' '));
       },
       "Karaoke"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    StoredScope first;
    first.c().rememberMode("Karaoke");
    first.c().authorizeSelections({url(first.movie("clip.mp4"))});
    // Must come before the restart, whose constructor already reads the files.
    test.spoil(first);
    const auto second = first.restart();
    EXPECT_EQ(second->remembered, test.remembered);
    EXPECT_EQ(second->c().authorizedSelections(), 0);
  }

  // A file of exactly the limit is read.
  StoredScope first;
  first.c().authorizeSelections({url(first.movie("clip.mp4"))});
  const QByteArray bytes = first.record().encode();
  writeBytes(first.store(), bytes + QByteArray(1048576 - bytes.size(), ' '));
  EXPECT_EQ(first.restart()->c().authorizedSelections(), 1);
}

TEST(FollowPermissions, AFailedAuthorityWriteKeepsTheEarlierConsistentPair) {
  // Captured by reference, so the test can switch the failure on after a first save has succeeded.
  // It is declared before the scope and so outlives the hook that reads it.
  bool refuse = false;
  StoredScope first({.authorityWriteFailure = [&refuse] { return refuse; }});
  const QString kept = first.movie("kept.mp4");
  const QString refused = first.movie("refused.mp4");
  first.c().authorizeSelections({url(kept)});
  const QByteArray recordBefore = bytesOf(first.store());
  const QByteArray authorityBefore = bytesOf(first.authority());

  refuse = true;
  try {
    first.c().authorizeSelections({url(refused)});
    // Reached only when the call returns normally; without it a missing exception would pass
    // unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const RizirazavError& error) {
    EXPECT_EQ(error.localizedDescription(), "Video access authority storage unavailable");
  }
  EXPECT_EQ(first.c().authorizedSelections(), 1);
  EXPECT_FALSE(first.c().access().resolve(refused)) << "rolled back";
  // Comparing bytes is stricter than comparing decoded grants: even a rewrite with the same grants
  // under a new revision would show.
  EXPECT_EQ(bytesOf(first.store()), recordBefore);
  EXPECT_EQ(bytesOf(first.authority()), authorityBefore);
  // Staged files have names that start with a dot, so they are listed only with QDir::Hidden.
  const QStringList left = QDir(first.rig.folder).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(left.filter(".tmp"), QStringList{}) << "the staged record is removed";

  const auto second = first.restart();
  EXPECT_EQ(second->c().authorizedSelections(), 1);
  EXPECT_TRUE(second->c().access().resolve(kept));
}

// A child process that runs one operation over the stored grants and is killed (SIGKILL) after
// the given step of its private writes; the steps it completed, as "<step> <file name>".
struct StoppedChild {
  bool killed = false;
  QStringList steps;
};

// Starts the helper program with the folder, the operation, its value and the step to die after,
// then turns its output into the list of completed steps. When the step lies beyond the last one,
// the child completes the operation and exits with 0, which tells the caller's loop to stop.
StoppedChild stopAfterStep(const QString& folder, const QString& operation, const QString& value, int step) {
  QProcess child;
  child.start(QStringLiteral(GLOWMARK_GRANT_KILL_SOAK),
              {QStringLiteral("stop"), folder, operation, value, QString::number(step)});
  // A watchdog, not a measurement: the child does a few small writes.
  if (!child.waitForFinished(120000)) {
    child.kill();
    child.waitForFinished();
    ADD_FAILURE() << "the child did not finish";
  }
  // QProcess reports a process ended by a signal as CrashExit, which separates the intended kill
  // from a normal exit. The exit code means something only for the latter, so it is checked just
  // there.
  StoppedChild stopped{.killed = child.exitStatus() == QProcess::CrashExit};
  if (!stopped.killed) {
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
  }
  for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
    if (!line.isEmpty()) stopped.steps.append(QString::fromUtf8(line));
  return stopped;
}

// Looks in both folders because the record is staged beside the workspace and the authority in its
// own subfolder. Hidden is needed for the leading dot. The result holds bare names, enough for a
// comparison with an empty list.
QStringList temporaryFiles(const QString& folder) {
  QStringList found;
  for (const QString& where : {folder, folder + QStringLiteral("/authority")})
    found += QDir(where).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
  return found;
}

// Stopped after each step of its writes in turn, as a kill would stop it, a save keeps the earlier
// grants until its authority record names the new revision and the new grants from then on; a mode
// change keeps the grants either way. The next start leaves no temporary file behind.
TEST(FollowPermissions, AnOperationKilledAfterAnyStepKeepsTheEarlierStateOrTheNewOne) {
  for (const QString& operation : {QStringLiteral("grant"), QStringLiteral("mode")}) {
    bool finished = false;
    // The number of steps is not known here, so the loop goes on until a child survives. The limit
    // of 12 keeps it finite, and the check after the loop reports an operation that needed more.
    for (int step = 1; step <= 12 && !finished; ++step) {
      SCOPED_TRACE(operation.toStdString() + " stopped after step " + std::to_string(step));
      // A fresh folder for each step, so that what one killed child left behind cannot influence
      // the next.
      StoredScope first;
      first.c().rememberMode("Karaoke");
      const QString kept = first.movie("kept.mp4");
      const QString added = first.movie("added.mp4");
      first.c().authorizeSelections({url(kept)});
      const StoppedChild child = stopAfterStep(
          first.rig.folder, operation, operation == "grant" ? added : QStringLiteral("Standalone"), step);
      finished = !child.killed;
      // The renamed authority record ("1 <name>") vouches for what the operation made.
      const bool vouched =
          child.steps.contains(QStringLiteral("1 ") + QFileInfo(first.authority()).fileName());

      const auto next = first.restart();
      SeratoFollowController& c = next->c();
      EXPECT_EQ(temporaryFiles(first.rig.folder), QStringList{});
      EXPECT_TRUE(c.access().resolve(kept));
      if (operation == "grant") {
        // Before the authority is renamed, only the earlier grant counts (1); afterwards the added
        // one joins it (2). A result of 0 would mean that the kill had cost the operator a valid
        // grant.
        EXPECT_EQ(c.authorizedSelections(), vouched ? 2 : 1);
        EXPECT_EQ(c.access().resolve(added).has_value(), vouched);
        EXPECT_EQ(next->remembered, "Karaoke");
        // Holds for a kill at any step: the restart either keeps the earlier pair or puts the
        // staged record in place, and both leave equal revisions.
        EXPECT_EQ(next->record().revision, next->authorityRecord().revision);
      } else {
        EXPECT_EQ(c.authorizedSelections(), 1);
        EXPECT_EQ(next->remembered, vouched ? "Standalone" : "Karaoke");
      }
      if (finished) {
        EXPECT_TRUE(vouched) << "the operation completed";
        // Guards the test itself. If a grant first completed at step 7, steps 1 to 6 were each
        // killed once; completing earlier would mean that fewer interruptions were tried than the
        // writes call for.
        EXPECT_GT(step, operation == "grant" ? 6 : 3) << "every step of its writes was stopped after once";
      }
    }
    EXPECT_TRUE(finished) << "the operation never completed";
  }
}

// A kill leaves temporary files of the two records' own names; the next start removes those
// (plain files of this user) and nothing else, and never follows a link.
TEST(FollowPermissions, AtStartTheLeftoversOfKilledWritesAreRemoved) {
  StoredScope first;
  first.c().rememberMode("Karaoke");
  first.c().authorizeSelections({url(first.movie("clip.mp4"))});
  const QString authority = first.authority();
  // Builds the shape of a temporary name: a dot, the final file's name, a dot, eight characters
  // and ".tmp". The cleanup has to recognise leftovers by this, as the random part differs for
  // each write.
  const QString authorityLeft =
      QFileInfo(authority).path() + "/." + QFileInfo(authority).fileName() + ".Ab3dE6gH.tmp";
  const QString storeLeft = first.rig.folder + "/.serato-access.json.zz9Qx1aB.tmp";
  // Has the same shape but another base name, so a cleanup that matched every ".tmp" file would
  // wrongly take it.
  const QString foreign = first.rig.folder + "/.workspace.json.Ab3dE6gH.tmp";
  const QString target = first.rig.folder + "/target";
  // The name matches the record's pattern in full, so only the file's type can save this link from
  // removal.
  const QString link = first.rig.folder + "/.serato-access.json.LinkLink.tmp";
  writeBytes(authorityLeft, "half an authority");
  writeBytes(storeLeft, "half a record");
  writeBytes(foreign, "the workspace's own");
  writeBytes(target, "must survive");
  ASSERT_TRUE(QFile::link(target, link));

  const auto next = first.restart();
  EXPECT_EQ(next->c().authorizedSelections(), 1);
  EXPECT_FALSE(QFile::exists(authorityLeft));
  EXPECT_FALSE(QFile::exists(storeLeft));
  EXPECT_TRUE(QFile::exists(foreign));
  // Asks about the link itself, since QFile::exists would follow it and report on the target.
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(bytesOf(target), "must survive");
}

// A staged record is trusted only when the authority names its revision, and only one of this scope;
// the earlier record in place is not vouched for by then, so otherwise nothing is restored.
TEST(FollowPermissions, AStagedRecordIsPutInPlaceOnlyWhenTheAuthorityVouchesForIt) {
  struct Case {
    const char* name;
    std::function<void(SeratoMediaPermissionRecord&)> spoil;
    // 2 means the staged record was used and 0 that nothing was. A 1 would betray that the earlier
    // record, with its single grant, was accepted although the authority names a later revision.
    int restored;
  };
  const Case cases[] = {
      {"vouched for", [](SeratoMediaPermissionRecord&) {}, 2},
      {"another revision",
       [](SeratoMediaPermissionRecord& r) { r.revision = "00000000-0000-0000-0000-000000000000"; }, 0},
      {"another scope", [](SeratoMediaPermissionRecord& r) { r.scope = "revoked-workspace"; }, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    StoredScope first;
    first.c().authorizeSelections({url(first.movie("a.mp4"))});
    // Taken before the second save, because that save replaces the file. These bytes carry the
    // first revision and one grant.
    const QByteArray earlier = bytesOf(first.store());
    first.c().authorizeSelections({url(first.movie("b.mp4"))});
    // As a kill between the authority's write and the record's rename leaves them.
    SeratoMediaPermissionRecord staged = first.record();
    test.spoil(staged);
    // After these two writes the authority names the second revision, which only the unspoiled
    // staged file carries, while the file in place still has the first.
    writeBytes(first.rig.folder + "/.serato-access.json.St4gedXy.tmp", staged.encode());
    writeBytes(first.store(), earlier);

    const auto next = first.restart();
    EXPECT_EQ(next->c().authorizedSelections(), test.restored);
    EXPECT_EQ(temporaryFiles(first.rig.folder), QStringList{});
  }
}

// A DJ's USB stick: an exFAT image on a loop device, mounted through FUSE, pulled and plugged in
// again as another device. exFAT numbers its inodes anew at every mount, in the order its items
// are first looked at. Needs root, FUSE and the exfat-fuse, exfatprogs and losetup commands.
class ExFatStick {
 public:
  ExFatStick(QString image, QString mountPoint)
      : image_(std::move(image)), mountPoint_(std::move(mountPoint)) {}
  // The stick is unmounted and its device released first, then the held devices. Loop devices
  // belong to the system and would outlast the test program, so they have to be given back here.
  ~ExFatStick() {
    unplug();
    for (const QString& held : held_) run("losetup", {"-d", held});
  }

  // Why no stick can be made here, or none.
  static std::optional<QString> unavailable() {
    if (::geteuid() != 0) return QStringLiteral("a loop device and a FUSE mount need root");
    if (!QFile::exists("/dev/fuse") || !QFile::exists("/dev/loop-control"))
      return QStringLiteral("the machine has no FUSE or loop devices");
    for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup"})
      if (tool_(tool).isEmpty())
        return QStringLiteral("%1 is missing (exfatprogs, exfat-fuse, mount)").arg(tool);
    return std::nullopt;
  }

  // Formats the image on the first plug; the reason when the system refuses.
  std::optional<QString> plug() {
    // An existing image is mounted as it is, so files written before an unplug are there again
    // after the next plug. A new image is given 16 << 20 = 16777216 bytes and formatted once.
    if (!QFile::exists(image_)) {
      QFile file(image_);
      if (!file.open(QIODevice::WriteOnly) || !file.resize(16 << 20)) return QStringLiteral("no image file");
      file.close();
      if (const auto failed = run("mkfs.exfat", {"-L", "DJVIDEOS", image_})) return failed;
    }
    QString device;
    if (const auto failed = run("losetup", {"-f", "--show", image_}, &device)) return failed;
    device_ = device.trimmed();
    // When the mount fails, the loop device attached just before is released and device_ cleared.
    // Otherwise it would stay in use, and unplug() would try to unmount something that was not
    // mounted.
    if (const auto failed = run("mount.exfat-fuse", {device_, mountPoint_})) {
      run("losetup", {"-d", device_});
      device_.clear();
      return failed;
    }
    return std::nullopt;
  }
  // Does nothing when no stick is plugged in, so the destructor may call it after a test has
  // unplugged. The unmount comes first because the loop device is in use until then.
  void unplug() {
    if (device_.isEmpty()) return;
    run("umount", {mountPoint_});
    run("losetup", {"-d", device_});
    device_.clear();
  }
  // Occupies a free loop device, so that the next plug is another device number.
  void holdADevice(const QString& blockerImage) {
    QFile file(blockerImage);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(1 << 20)) return;
    file.close();
    QString held;
    if (!run("losetup", {"-f", "--show", blockerImage}, &held)) held_.append(held.trimmed());
  }

 private:
  // Searches the sbin folders explicitly, since the formatting and mounting tools often live there
  // and PATH may leave them out. An empty result means that the tool is missing.
  static QString tool_(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name),
                                          {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
  }
  // The result is the error: nullopt stands for success, so `if (const auto failed = run(...))`
  // enters its branch on failure. A start that fails, a timeout of 60 s, a crash and a nonzero
  // exit code are treated alike. `out` is written on success only.
  static std::optional<QString> run(const char* name, const QStringList& arguments, QString* out = nullptr) {
    QProcess process;
    process.start(tool_(name), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
      return QStringLiteral("%1 failed: %2")
          .arg(name, QString::fromLocal8Bit(process.readAllStandardError()));
    if (out) *out = QString::fromLocal8Bit(process.readAllStandardOutput());
    return std::nullopt;
  }

  QString image_;
  QString mountPoint_;
  // Empty while the stick is unplugged; unplug() relies on this.
  QString device_;
  QStringList held_;
};

// A video folder and a single video granted on the stick are still granted after a re-plug, though
// the stick comes back as another device with other inode numbers, in the running session and
// after a restart.
TEST(FollowPermissions, GrantsOnAnExFatStickSurviveARePlug) {
  if (const auto reason = ExFatStick::unavailable()) GTEST_SKIP() << reason->toStdString();
  QTemporaryDir images;
  StoredScope first;
  const QString mountPoint = first.rig.folder + "/DJVIDEOS";
  ASSERT_TRUE(QDir().mkpath(mountPoint));
  ExFatStick stick(images.filePath("stick.img"), mountPoint);  // unplugged before the folders go
  if (const auto refused = stick.plug())
    GTEST_SKIP() << "the system refused the stick: " << refused->toStdString();

  const QString sets = mountPoint + "/Sets";
  ASSERT_TRUE(QDir().mkpath(sets));
  const QString intro = writeFixture(sets + "/intro.mp4", "intro");
  const QString single = writeFixture(mountPoint + "/single.mp4", "single");
  first.c().authorizeSelections({url(sets), url(single)});
  // Kept to prove later that the re-plug really changed the folder's identity; without that, the
  // checks after it would pass trivially.
  const auto before = platform::fileIdentity(sets);

  stick.unplug();
  stick.holdADevice(images.filePath("blocker.img"));
  ASSERT_EQ(stick.plug(), std::nullopt);
  // Looked at in another order than they were made, the items get other numbers.
  ASSERT_TRUE(platform::fileIdentity(single) && platform::fileIdentity(intro));
  const auto after = platform::fileIdentity(sets);
  ASSERT_TRUE(before && after);
  EXPECT_FALSE(platform::sameFileObject(*before, *after)) << "the re-plug changed nothing the test could see";

  // The same controller is asked again without a restart, so this covers grants held in memory.
  // The restart below covers the stored ones.
  EXPECT_EQ(first.c().access().resolve(intro), url(intro)) << "in the running session";
  EXPECT_EQ(first.c().access().resolve(single), url(single));
  const auto next = first.restart();
  EXPECT_EQ(next->c().authorizedSelections(), 2);
  EXPECT_NE(next->c().accessStatus(), kRenewal);
  EXPECT_EQ(next->c().access().resolve(intro), url(intro));

  // Another file under a granted name is another item.
  ASSERT_TRUE(QFile::remove(single));
  writeFixture(single, "another single");
  const auto third = first.restart();
  EXPECT_EQ(third->c().authorizedSelections(), 1);
  EXPECT_EQ(third->c().access().resolve(single), std::nullopt);
}

TEST(FollowPermissions, ARecordWrittenByTheSeamWithoutItsAuthorityIsNeverTrusted) {
  bool refuse = false;
  int written = 0;
  // This writer puts the record straight in its final place, with no staging. The earlier record
  // is therefore already overwritten when the authority write is refused.
  FollowRigOptions options{.permissionWriter =
                               [&written](const QByteArray& data, const QString& file) {
                                 ++written;
                                 writeBytes(file, data);
                               },
                           .authorityWriteFailure = [&refuse] { return refuse; }};
  StoredScope first(options);
  first.c().authorizeSelections({url(first.movie("a.mp4"))});
  refuse = true;
  EXPECT_THROW(first.c().authorizeSelections({url(first.movie("b.mp4"))}), RizirazavError);
  // One record write for each save: the second took place although its save failed, so the file
  // now carries a revision the authority does not name.
  EXPECT_EQ(written, 2);
  EXPECT_EQ(first.restart()->c().authorizedSelections(), 0) << "neither the new nor the earlier grants";
}

TEST(FollowPermissions, AReplacedFileStopsResolvingAtTheNextRebuild) {
  StoredScope first;
  const QString stays = first.movie("stays.mp4");
  const QString swapped = first.movie("swapped.mov");
  first.c().authorizeSelections({url(stays)});
  first.c().setFallbackVideo(url(swapped));
  const auto second = first.restart();
  SeratoFollowController& c = second->c();
  EXPECT_EQ(c.authorizedSelections(), 2);

  // Renamed rather than deleted: the original keeps its inode, so the new file cannot be given the
  // same number, and the original can come back later.
  ASSERT_EQ(::rename(QFile::encodeName(swapped).constData(), QFile::encodeName(swapped + ".old").constData()),
            0);
  first.movie("swapped.mov");  // the same path, another inode
  c.startAutomaticFollowing(true);
  // Clock and tick are moved by hand, so the rebuild happens at a known moment without waiting in
  // real time.
  second->rig.clock.advance(5.01);
  second->rig.ticks.tick();
  EXPECT_EQ(c.accessStatus(), kRenewal);
  EXPECT_EQ(c.authorizedSelections(), 1);
  EXPECT_TRUE(c.access().resolve(stays));
  EXPECT_FALSE(c.access().resolve(swapped));
  EXPECT_EQ(c.fallbackLabel(), "Saved fallback video unavailable");
  EXPECT_EQ(c.storedBookmarks().size(), 2) << "tried again at every rebuild";

  // The original comes back: the next rebuild grants it again without the operator.
  ASSERT_EQ(::rename(QFile::encodeName(swapped + ".old").constData(), QFile::encodeName(swapped).constData()),
            0);
  second->rig.clock.advance(5.01);
  second->rig.ticks.tick();
  EXPECT_EQ(c.authorizedSelections(), 2);
  EXPECT_EQ(c.fallbackLabel(), "swapped.mov");
}

TEST(FollowPermissions, AScopeChangeRevokesTheOldScopeAndStartsEmpty) {
  StoredScope first;
  first.c().rememberMode("Karaoke");
  first.c().authorizeSelections({url(first.movie("clip.mp4"))});
  // Has to be read before the scope changes, because authority() then gives the new scope's file.
  const QString oldAuthority = first.authority();

  first.c().setScope("revoked-workspace", {}, false);
  // The record is deleted, while the old scope's authority stays on disk marked as revoked. A copy
  // of the record put back later would thus still be refused.
  EXPECT_FALSE(QFile::exists(first.store()));
  EXPECT_TRUE(SeratoMediaAuthority::decode(bytesOf(oldAuthority)).revoked);
  EXPECT_EQ(first.c().authorizedSelections(), 0);
  EXPECT_EQ(first.c().permissionStore(), std::nullopt);

  // The scope change dropped the permission store, so it is set again before a mode can be saved
  // for the new scope.
  EXPECT_EQ(first.c().restorePermissions(first.store(), false), std::nullopt);
  first.c().rememberMode("Follow DJ software");
  EXPECT_NE(first.authority(), oldAuthority);
  EXPECT_TRUE(first.authorityRecord().revoked);
  EXPECT_EQ(first.authorityRecord().preferredMode, "Follow DJ software");
}

TEST(FollowPermissions, TheSelectionLimitsCountGrantsAndLeftoverBookmarks) {
  StoredScope first;
  QList<QUrl> batch;
  // Fills the limit exactly: 128 selections are accepted in one batch, and the next one is
  // refused.
  for (int i = 0; i < 128; ++i) batch.append(url(first.movie(QStringLiteral("clip%1.mp4").arg(i))));
  first.c().authorizeSelections(batch);
  const QByteArray record = bytesOf(first.store());
  try {
    first.c().authorizeSelections({url(first.movie("one-more.mp4"))});
    ADD_FAILURE() << "no error";
  } catch (const RizirazavError& error) {
    EXPECT_EQ(error.localizedDescription(), "Use fewer than128 video access selections");
  }
  EXPECT_EQ(bytesOf(first.store()), record);
  first.c().authorizeSelections({batch.first()});  // the same item again replaces its bookmark
  EXPECT_EQ(first.record().bookmarks.size(), 128);

  // A vanished item stays stored and still counts.
  QFile::remove(batch.last().toLocalFile());
  const auto second = first.restart();
  EXPECT_EQ(second->c().authorizedSelections(), 127);
  EXPECT_EQ(second->c().accessStatus(), kRenewal);
  try {
    second->c().authorizeSelections({url(first.movie("one-more.mp4"))});
    ADD_FAILURE() << "no error";
  } catch (const RizirazavError& error) {
    EXPECT_EQ(error.localizedDescription(), "Clear unavailable video selections before adding more");
  }

  // Switched on before the clearing, to show that clearing access does not leave following off.
  second->c().startAutomaticFollowing(true);
  second->c().clearAccess();
  EXPECT_TRUE(second->c().automaticFollowing()) << "following resumes";
  EXPECT_EQ(second->record().bookmarks.size(), 0);
  EXPECT_FALSE(second->authorityRecord().revoked);
  EXPECT_EQ(second->record().revision, second->authorityRecord().revision);
  second->c().authorizeSelections({url(first.movie("one-more.mp4"))});
  EXPECT_EQ(second->c().authorizedSelections(), 1);

  // 129 stored bookmarks are never restored.
  SeratoMediaPermissionRecord tooMany = second->record();
  const SeratoMediaBookmark one = tooMany.bookmarks.first();
  while (tooMany.bookmarks.size() < 129) tooMany.bookmarks.append(one);
  writeBytes(second->store(), tooMany.encode());
  EXPECT_EQ(second->restart()->c().authorizedSelections(), 0);
}

TEST(FollowPermissions, AModeThatCannotBeSavedClearsTheScopesAccess) {
  bool refuse = false;
  StoredScope first({.authorityWriteFailure = [&refuse] { return refuse; }});
  first.c().authorizeSelections({url(first.movie("clip.mp4"))});
  first.c().startAutomaticFollowing(true);
  refuse = true;
  // Unlike authorizeSelections, this call does not throw when the authority cannot be written. It
  // drops the grants, stops following and reports through accessStatus().
  first.c().rememberMode("Standalone");
  EXPECT_EQ(first.c().authorizedSelections(), 0);
  EXPECT_FALSE(first.c().automaticFollowing());
  EXPECT_EQ(first.c().accessStatus(),
            "Performance mode could not be saved · media access cleared; repair storage before reopening");
  EXPECT_FALSE(QFile::exists(first.store()));

  // Restoring over an authority that cannot be written back restores nothing.
  refuse = false;
  // Makes a valid pair again with working storage, so the restart below has something it could
  // restore.
  first.c().authorizeSelections({url(first.movie("clip.mp4"))});
  // Set before the restart, because the restore runs inside the constructor and must meet the
  // refusal there.
  refuse = true;
  const auto second = first.restart({.authorityWriteFailure = [&refuse] { return refuse; }});
  EXPECT_EQ(second->c().authorizedSelections(), 0);
  EXPECT_EQ(second->c().accessStatus(),
            "Video access cleanup unavailable · repair storage before restoring access");
}

TEST(FollowPermissions, TheOpenPanelsGrantWhatIsChosenAndReportFailures) {
  std::vector<SeratoMediaPanelRequest> asked;
  QList<QUrl> answer;
  // The hook stands in for the file dialog: it logs each request and returns whatever `answer`
  // holds at that moment. The test therefore sets `answer` before each choose call.
  StoredScope scope({.mediaPanel = [&](const SeratoMediaPanelRequest& request) {
    asked.push_back(request);
    return answer;
  }});
  SeratoFollowController& c = scope.c();
  answer = {url(scope.folder("set")), url(scope.movie("single.mp4"))};
  c.chooseMedia();
  // Asserted, not just expected, because the next lines index into the vector.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].directories && asked[0].multiple);
  EXPECT_TRUE(asked[0].message.startsWith("Choose your video folder or individual videos once"));
  EXPECT_EQ(c.authorizedSelections(), 2);

  // A text file is not accepted as a fallback video. The panel call does not throw, so the refusal
  // has to be seen in the status line and the unchanged label.
  answer = {url(scope.movie("notes.txt"))};
  const QString before = c.status();
  c.chooseFallbackVideo();
  EXPECT_FALSE(asked[1].directories || asked[1].multiple);
  EXPECT_NE(c.status(), before) << "the refusal becomes the status line";
  EXPECT_EQ(c.fallbackLabel(), "No fallback video selected");

  // Gone before it was granted: the file system's error names it, and nothing changes.
  answer = {url(scope.folder("set") + QStringLiteral("/gone.mp4"))};
  c.chooseMedia();
  EXPECT_EQ(c.status(), "Could not read \u201cgone.mp4\u201d: No such file or directory");
  EXPECT_EQ(c.authorizedSelections(), 2);

  // An empty list is how a cancelled panel answers; the earlier grants must be left as they are.
  answer = {};  // cancelled
  c.chooseMedia();
  EXPECT_EQ(c.authorizedSelections(), 2);
}

}  // namespace
}  // namespace glowmark::test
