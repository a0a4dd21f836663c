/*
 * Checks how recordings left unfinished by a crash are named and given back. One test pins the
 * patterns for hidden, finishing and recovered names. The other fills a temporary folder with a
 * file for each situation, holds locks on two of them as a running recording would, and calls
 * recoverUnfinishedRecordings with a callback that supplies the visible base name. The locks must
 * last until that call returns; afterwards names, contents and modes are compared.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "output/RecordingRecovery.h"

namespace glowmark {
namespace {

const QString kA = QStringLiteral(".Glowmark-recording-0A1B2C3D-0000-4000-8000-00000000000A.mp4");
const QString kB = QStringLiteral(".Glowmark-recording-0A1B2C3D-0000-4000-8000-00000000000B.mp4");
const QString kBusy = QStringLiteral(".Glowmark-recording-0A1B2C3D-0000-4000-8000-00000000000C.mp4");
const QString kLink = QStringLiteral(".Glowmark-recording-0A1B2C3D-0000-4000-8000-00000000000D.mp4");
// Carries the same id as kA, as kFinishingBusy does with kBusy: a recording and the copy being
// made of it differ in the prefix alone.
const QString kFinishing = QStringLiteral(".Glowmark-finishing-0A1B2C3D-0000-4000-8000-00000000000A.mp4");
const QString kFinishingBusy = QStringLiteral(".Glowmark-finishing-0A1B2C3D-0000-4000-8000-00000000000C.mp4");

mode_t umaskNow() {
  // umask can be read only by setting it, so the old mask is put back at once. It belongs to the
  // whole process, so no other thread should be creating files meanwhile.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

TEST(RecordingRecovery, NamesAreTheRecordingsOwn) {
  // Lower case and in braces, while the file names hold upper-case digits without braces.
  const QUuid id = QUuid::fromString(QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000000a}"));
  EXPECT_EQ(recording_files::hiddenName(id), kA);
  EXPECT_EQ(recording_files::finishingName(id), kFinishing);
  EXPECT_TRUE(recording_files::isHiddenName(kA));
  EXPECT_FALSE(recording_files::isHiddenName(kFinishing));
  EXPECT_TRUE(recording_files::isFinishingName(kFinishing));
  // Near misses of kA: lower-case digits, no id, no leading dot, and something after the
  // extension.
  for (const char* other :
       {".Glowmark-recording-0a1b2c3d-0000-4000-8000-00000000000a.mp4", ".Glowmark-recording-X.mp4",
        "Glowmark-recording-0A1B2C3D-0000-4000-8000-00000000000A.mp4",
        ".Glowmark-recording-0A1B2C3D-0000-4000-8000-00000000000A.mp4.part"})
    EXPECT_FALSE(recording_files::isHiddenName(QString::fromUtf8(other))) << other;
  // The first recovery carries no number; later attempts do, as 3 gives "(recovered 3)".
  EXPECT_EQ(recording_files::recoveredName(QStringLiteral("set"), 1), QStringLiteral("set (recovered).mp4"));
  EXPECT_EQ(recording_files::recoveredName(QStringLiteral("set"), 3),
            QStringLiteral("set (recovered 3).mp4"));
}

// What a crash left comes back under a visible name that takes no other file's
// place, with the mode the umask gives; a file still in use, another user's, a link
// and names of other patterns are left alone; half-made regular copies go.
TEST(RecordingRecovery, GivesBackWhatACrashLeftAndNothingElse) {
  QTemporaryDir dir;
  const auto path = [&dir](const QString& name) { return dir.filePath(name); };
  // Files start as 0600, so the mode check further down can tell whether recovery changed it. A
  // failed ASSERT in here leaves this lambda, not the test.
  const auto write = [&path](const QString& name, const QByteArray& bytes) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ::chmod(QFile::encodeName(path(name)).constData(), 0600);
  };
  write(kA, "movie a");
  write(kB, "movie b");
  write(kBusy, "being recorded");
  write(kFinishing, "half a copy");
  write(kFinishingBusy, "being finished");
  // Occupies the first name for the base "set", which pushes kA on to "(recovered 2)".
  write(QStringLiteral("set (recovered).mp4"), "an older recovery");
  write(QStringLiteral("target.mp4"), "someone's movie");
  write(QStringLiteral(".Glowmark-recording-unrelated.mp4"), "not ours");
  // The link's name fits the hidden pattern but leads to an ordinary movie, which must keep its
  // place and contents.
  ASSERT_TRUE(QFile::link(path(QStringLiteral("target.mp4")), path(kLink)));
  // Giving a file to another user takes root, so that situation is tried only then.
  const bool root = ::geteuid() == 0;
  const QString kOther = QStringLiteral(".Glowmark-recording-0A1B2C3D-0000-4000-8000-00000000000E.mp4");
  if (root) {
    write(kOther, "another user's");
    ASSERT_EQ(::chown(QFile::encodeName(path(kOther)).constData(), 65534, 65534), 0);
  }
  // A running recording (here: this test) holds its files locked.
  const int busy = ::open(QFile::encodeName(path(kBusy)).constData(), O_RDONLY);
  const int finishingBusy = ::open(QFile::encodeName(path(kFinishingBusy)).constData(), O_RDONLY);
  // An flock belongs to the open file, not to the process, so it also conflicts with a lock sought
  // through a second open in this same test.
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);
  ASSERT_EQ(::flock(finishingBusy, LOCK_EX), 0);

  const std::vector<RecoveredRecording> recovered =
      recoverUnfinishedRecordings(dir.path(), [](const QString& hidden) {
        return hidden == kA ? QStringLiteral("set") : QStringLiteral("Glowmark-set");
      });
  ::close(busy);
  ::close(finishingBusy);

  // Stops the test on a mismatch, because the entries are indexed next.
  ASSERT_EQ(recovered.size(), 2u);
  EXPECT_EQ(recovered[0].hiddenName, kA);
  EXPECT_EQ(recovered[0].recoveredName, QStringLiteral("set (recovered 2).mp4"));
  EXPECT_EQ(recovered[1].hiddenName, kB);
  EXPECT_EQ(recovered[1].recoveredName, QStringLiteral("Glowmark-set (recovered).mp4"));
  const auto read = [&path](const QString& name) {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  EXPECT_EQ(read(QStringLiteral("set (recovered 2).mp4")), "movie a");
  EXPECT_EQ(read(QStringLiteral("Glowmark-set (recovered).mp4")), "movie b");
  EXPECT_EQ(read(QStringLiteral("set (recovered).mp4")), "an older recovery");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path(QStringLiteral("set (recovered 2).mp4"))).constData(), &st), 0);
  // With a umask of 022 this expects 0644, not the 0600 the file was written with.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~umaskNow());

  EXPECT_FALSE(QFile::exists(path(kA)));
  EXPECT_FALSE(QFile::exists(path(kFinishing)));
  EXPECT_EQ(read(kBusy), "being recorded");
  EXPECT_EQ(read(kFinishingBusy), "being finished");
  EXPECT_TRUE(QFileInfo(path(kLink)).isSymLink());
  EXPECT_EQ(read(QStringLiteral("target.mp4")), "someone's movie");
  EXPECT_EQ(read(QStringLiteral(".Glowmark-recording-unrelated.mp4")), "not ours");
  if (root) {
    EXPECT_EQ(read(kOther), "another user's");
  }
  // A folder that does not exist yields an empty list.
  EXPECT_TRUE(recoverUnfinishedRecordings(dir.filePath(QStringLiteral("missing")), [](const QString&) {
                return QStringLiteral("x");
              }).empty());
}

}  // namespace
}  // namespace glowmark
