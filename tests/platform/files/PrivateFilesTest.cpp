/*
 * Checks the helpers that keep private data on disk: folders made or narrowed to 0700, files
 * replaced as a whole at 0600 by way of a temporary file beside them, files moved aside without
 * replacing another, and reads with a size limit. Tests work in temporary folders of their own and
 * look at modes, contents and listings, hidden names included, so that a leftover temporary file
 * shows up. Some change state of the whole process, such as the umask, the file size limit or the
 * write observer, and have to put it back before the next test runs. Failures arrive as FileError,
 * whose errno or message is then compared.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <vector>

#include "platform/files/AtomicPrivateFile.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/FileError.h"
#include "platform/files/MoveAside.h"
#include "platform/files/PrivateFolder.h"

namespace glowmark::platform {
namespace {

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// and keeps the permission, setuid, setgid and sticky bits. A failure gives 0, which matches none
// of the modes expected below.
mode_t modeOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The marker keeps a file that cannot be opened apart from an empty one, which matters where empty
// content is the expected result.
QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The mode is set by chmod at the end because the one given at creation passes through the umask.
// A failed ASSERT in here returns from this helper only, and the calling test goes on.
void writePlain(const QString& path, const QByteArray& bytes, mode_t mode) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  ::chmod(QFile::encodeName(path).constData(), mode);
}

// Hidden is needed because the temporary files start with a dot, and System because it also lists
// broken links and FIFOs. Sorting by name lets the tests compare the result with a fixed list.
QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

// The umask belongs to the whole process and can only be read by setting it. The constructor keeps
// the old value and the destructor restores it, also when a failed ASSERT leaves the test early.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(PrivateFolder, CreatesEveryMissingLevelPrivately) {
  QTemporaryDir root;
  // Under this umask a plain mkdir with 0777 would give 0755, so 0700 at all three levels has to
  // be asked for.
  ScopedUmask umask(022);
  const QString deep = root.path() + "/a/b/c";
  PrivateFolder::ensure(deep);
  EXPECT_EQ(modeOf(root.path() + "/a"), 0700u);
  EXPECT_EQ(modeOf(root.path() + "/a/b"), 0700u);
  EXPECT_EQ(modeOf(deep), 0700u);
  PrivateFolder::ensure(deep + "/");  // again, and with a trailing slash: nothing to do
  EXPECT_EQ(modeOf(deep), 0700u);
}

TEST(PrivateFolder, TightensAFolderThatExistedWider) {
  QTemporaryDir root;
  const QString folder = root.path() + "/wide";
  // mkdir's mode is cut by the umask, so the chmod after it is what really opens the folder to
  // 0777.
  ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0777), 0);
  ::chmod(QFile::encodeName(folder).constData(), 0777);
  const mode_t parentBefore = modeOf(root.path());
  PrivateFolder::ensure(folder);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(root.path()), parentBefore);  // parents that existed keep their mode
}

// A plain file stands where a folder level is needed, which gives ENOTDIR. The message has to name
// that blocking level and not the "inner" that was asked for.
TEST(PrivateFolder, RefusesAFileInTheWayWithItsName) {
  QTemporaryDir root;
  writePlain(root.path() + "/Parlovane", "x", 0644);
  try {
    PrivateFolder::ensure(root.path() + "/Parlovane/inner");
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("“Parlovane”")))
        << error.localizedDescription().toStdString();
    EXPECT_EQ(error.errorNumber(), ENOTDIR);
  }
}

TEST(PrivateFolder, RefusesAFolderThatIsASymbolicLink) {
  QTemporaryDir root;
  const QString elsewhere = root.path() + "/elsewhere";
  ASSERT_EQ(::mkdir(QFile::encodeName(elsewhere).constData(), 0755), 0);
  const QString link = root.path() + "/authority";
  ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(link).constData()), 0);
  // With a trailing slash, path resolution follows a final link even in calls such as lstat, which
  // would then report the target folder. The second form therefore fails unless the slash is dealt
  // with before the check.
  for (const QString& asked : {link, link + "/"}) {
    try {
      PrivateFolder::ensure(asked);
      FAIL() << "no error";
    } catch (const FileError& error) {
      EXPECT_EQ(error.errorNumber(), ELOOP);
    }
  }
  EXPECT_EQ(modeOf(elsewhere), 0755u);  // the link's target was not touched
}

TEST(StagedPrivateFile, Is0600BeforeItsBytesAndReplacesOnlyOnCommit) {
  QTemporaryDir root;
  // Nothing is masked, so a temporary file created with a wider mode would show it here.
  ScopedUmask umask(0);
  const QString path = root.path() + "/serato-access.json";
  writePlain(path, "old", 0600);
  {
    StagedPrivateFile staged(path, {QByteArray("new")});
    // Checked between staging and commit, when the new bytes are already on disk but the old name
    // must still lead to the old content.
    EXPECT_EQ(modeOf(staged.temporaryPath()), 0600u);
    EXPECT_EQ(contentOf(path), "old");
    staged.commit();
    // Once renamed, the file has no temporary name left, and the emptied path says that there is
    // nothing more to remove.
    EXPECT_TRUE(staged.temporaryPath().isEmpty());
  }
  EXPECT_EQ(contentOf(path), "new");
  EXPECT_EQ(modeOf(path), 0600u);

  QString temporary;
  {
    StagedPrivateFile abandoned(path, {QByteArray("never")});  // gone with the object
    temporary = abandoned.temporaryPath();
    EXPECT_TRUE(QFile::exists(temporary));
  }
  EXPECT_FALSE(QFile::exists(temporary));
  // This object is still alive when the folder is listed, so it is discard() that must have
  // removed the file and not the destructor.
  StagedPrivateFile discarded(path, {QByteArray("never")});
  discarded.discard();
  EXPECT_EQ(entries(root.path()), QStringList{"serato-access.json"});
  EXPECT_EQ(contentOf(path), "new");
}

TEST(AtomicPrivateFile, NewFileIs0600EvenUnderAStrictUmask) {
  QTemporaryDir root;
  // Creating with 0600 under this umask gives 0600 & ~0277 = 0400, so the right mode has to be set
  // on the file after it is created.
  ScopedUmask umask(0277);  // would leave an ordinary new file read-only
  const QString path = root.path() + "/workspace.json";
  const QByteArray bytes(8 << 20, 'g');  // large enough for several write calls
  writePrivateFileAtomically(path, bytes);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(contentOf(path), bytes);
  EXPECT_EQ(entries(root.path()), QStringList{"workspace.json"});
}

TEST(AtomicPrivateFile, ReplacesAWiderFileAndLeavesNothingBehind) {
  QTemporaryDir root;
  const QString path = root.path() + "/workspace.json";
  // The old file's 0644 must not carry over to the new one.
  writePlain(path, "old", 0644);
  writePrivateFileAtomically(path, "new content");
  EXPECT_EQ(contentOf(path), "new content");
  EXPECT_EQ(modeOf(path), 0600u);
  // Empty content is a valid write: the file must exist and be empty, since contentOf would return
  // its marker if it were gone.
  writePrivateFileAtomically(path, QByteArray());
  EXPECT_EQ(contentOf(path), QByteArray());
  EXPECT_EQ(entries(root.path()), QStringList{"workspace.json"});
}

TEST(AtomicPrivateFile, AFailedRenameKeepsWhatWasThereAndRemovesTheTemporaryFile) {
  QTemporaryDir root;
  const QString path = root.path() + "/workspace.json";
  ASSERT_TRUE(QDir().mkpath(path));  // a non-empty folder cannot be renamed over
  writePlain(path + "/inside", "kept", 0644);
  try {
    writePrivateFileAtomically(path, "new");
    FAIL() << "no error";
  } catch (const FileError& error) {
    // Only the start is compared, because the system's own error text follows it.
    EXPECT_TRUE(
        error.localizedDescription().startsWith(QStringLiteral("Could not replace “workspace.json”: ")))
        << error.localizedDescription().toStdString();
  }
  EXPECT_EQ(contentOf(path + "/inside"), "kept");
  EXPECT_EQ(entries(root.path()), QStringList{"workspace.json"});
}

// The default action of SIGXFSZ ends the process at the limit; with the signal ignored, write()
// returns EFBIG, and that can be reported as a FileError.
TEST(AtomicPrivateFile, AFailedWriteKeepsTheOldFileIntact) {
  QTemporaryDir root;
  const QString path = root.path() + "/workspace.json";
  writePlain(path, "old workspace", 0600);

  // A file size limit makes write() stop short and then fail, as a full disk would.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again without privileges. Of the 100000 bytes, 4096 fit before the writing fails.
  rlimit small = previous;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The text is kept and judged only after the limit is restored. A FAIL() inside the try would
  // return with the limit still on for later tests; if nothing is thrown, the empty message fails
  // the startsWith check instead.
  QString message;
  try {
    writePrivateFileAtomically(path, QByteArray(100000, 'x'));
  } catch (const FileError& error) {
    message = error.localizedDescription();
  }
  ::setrlimit(RLIMIT_FSIZE, &previous);

  EXPECT_TRUE(message.startsWith(QStringLiteral("Could not write “workspace.json”: ")))
      << message.toStdString();
  EXPECT_EQ(contentOf(path), "old workspace");
  EXPECT_EQ(entries(root.path()), QStringList{"workspace.json"});
}

// A kill mid-write leaves the temporary file; the path's first write in a process removes those
// of its own name (plain files of this user) and nothing else, never through a link.
TEST(AtomicPrivateFile, TheFirstWriteOfAPathRemovesWhatKilledWritesOfItLeft) {
  QTemporaryDir root;
  const QString path = root.path() + "/recordings.json";
  const auto at = [&root](const char* name) { return root.path() + "/" + name; };
  // A leftover has eight characters between the file's name and ".tmp". "Ab3dE6gH" fits, "short"
  // has five, and "LinkLink" fits but belongs to a link, so it stays for that reason alone.
  writePlain(at(".recordings.json.Ab3dE6gH.tmp"), "left by a kill", 0600);
  writePlain(at(".recordings.json.short.tmp"), "not the pattern", 0600);
  writePlain(at(".workspace.json.Ab3dE6gH.tmp"), "another file's", 0600);
  writePlain(at("target"), "must survive", 0600);
  ASSERT_TRUE(QFile::link(at("target"), at(".recordings.json.LinkLink.tmp")));
  // The path lies in a fresh temporary folder, so this is the first write to it in this process
  // and the cleaning is due.
  writePrivateFileAtomically(path, "journal");
  EXPECT_EQ(entries(root.path()), (QStringList{".recordings.json.LinkLink.tmp", ".recordings.json.short.tmp",
                                               ".workspace.json.Ab3dE6gH.tmp", "recordings.json", "target"}));
  EXPECT_EQ(contentOf(at("target")), "must survive");
}

// A write cut off after its temporary file was complete is finished with the first leftover the
// caller wants; links, oversized and unwanted leftovers are passed over and left alone.
TEST(AtomicPrivateFile, AnInterruptedWriteIsFinishedOnlyWithAWantedLeftover) {
  QTemporaryDir root;
  const QString path = root.path() + "/serato-access.json";
  const auto at = [&root](const char* name) { return root.path() + "/" + name; };
  // The four leftovers below all have eight-character middles, and their leading digits put the
  // wanted one last by name. The link's content is 22 bytes and would pass the limit of 24, so
  // only its being a link rules it out. The larger file has 31 bytes, and the partial one fails
  // the caller's test.
  writePlain(path, "earlier", 0600);
  writePlain(at("elsewhere"), "wanted, through a link", 0600);
  ASSERT_TRUE(QFile::link(at("elsewhere"), at(".serato-access.json.0LinkLnk.tmp")));
  writePlain(at(".serato-access.json.1Larger0.tmp"), "wanted, but larger than allowed", 0600);
  writePlain(at(".serato-access.json.2Partial.tmp"), "half writ", 0600);
  writePlain(at(".serato-access.json.3Wanted0.tmp"), "wanted", 0600);
  const auto wanted = [](const QByteArray& bytes) { return bytes.startsWith("wanted"); };

  // The content returned is also what now stands under the real name, and its temporary name is
  // gone because the leftover itself became the file.
  EXPECT_EQ(completeInterruptedWrite(path, 24, wanted), QByteArray("wanted"));
  EXPECT_EQ(contentOf(path), "wanted");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_FALSE(QFile::exists(at(".serato-access.json.3Wanted0.tmp")));
  EXPECT_TRUE(QFile::exists(at(".serato-access.json.2Partial.tmp"))) << "removing is the caller's";
  EXPECT_EQ(contentOf(at("elsewhere")), "wanted, through a link");

  // What remains is the link, the oversized file and the partial one, so a second call finds
  // nothing to finish and leaves the file as it is.
  EXPECT_EQ(completeInterruptedWrite(path, 24, wanted), std::nullopt);
  EXPECT_EQ(contentOf(path), "wanted");
}

// The observer lambda captures nothing, so it needs a place outside the test to record into. The
// test clears it first, which keeps a repeated run from seeing old steps.
std::vector<std::pair<PrivateWriteStep, QString>> observedSteps;

TEST(AtomicPrivateFile, TellsTheObserverOfEachStepThatChangesTheDisk) {
  QTemporaryDir root;
  const QString path = root.path() + "/workspace.json";
  observedSteps.clear();
  setPrivateWriteObserver(
      [](PrivateWriteStep step, const QString& file) { observedSteps.emplace_back(step, file); });
  writePrivateFileAtomically(path, "x");
  setPrivateWriteObserver(nullptr);
  writePrivateFileAtomically(path, "y");
  // The order is the guarantee: the bytes are flushed before the rename, so the name never leads
  // to content that is not yet on disk, and the folder is flushed last to make the rename itself
  // last. Each step reports the final path, not the temporary one. The write of "y" adds nothing,
  // as the observer was removed before it.
  const std::vector<std::pair<PrivateWriteStep, QString>> expected{{PrivateWriteStep::temporaryFlushed, path},
                                                                   {PrivateWriteStep::renamed, path},
                                                                   {PrivateWriteStep::folderFlushed, path}};
  EXPECT_EQ(observedSteps, expected);
}

// Writing does not create the folder, and the message names the folder rather than the file.
TEST(AtomicPrivateFile, AMissingFolderIsAClearError) {
  QTemporaryDir root;
  try {
    writePrivateFileAtomically(root.path() + "/Parlovane/workspace.json", "x");
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("Could not open the folder “Parlovane”: ") + qt_error_string(ENOENT));
  }
}

TEST(MoveAside, MovesUnderUniqueNamesInTheSameFolderWithMode0600) {
  QTemporaryDir root;
  const QString path = root.path() + "/workspace.json";
  // A fixed UTC time makes the names predictable. Both moves use the same second, so the second
  // name is taken and gets "-2" before the suffix.
  const QDateTime when(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);

  writePlain(path, "broken one", 0644);
  const QString first = moveAsideUnique(path, when);
  EXPECT_EQ(first, root.path() + "/workspace.kept-20250102T030405Z.json");
  writePlain(path, "broken two", 0644);
  const QString second = moveAsideUnique(path, when);
  EXPECT_EQ(second, root.path() + "/workspace.kept-20250102T030405Z-2.json");

  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(contentOf(first), "broken one");
  EXPECT_EQ(contentOf(second), "broken two");
  EXPECT_EQ(modeOf(first), 0600u);
  EXPECT_EQ(modeOf(second), 0600u);
}

// Names are relative to the open folder, and the result is 0 or an errno. Both ways must answer
// EEXIST for a taken name, where a plain rename() would silently replace the file.
TEST(MoveAside, TheLinkFallbackNeverReplacesEither) {
  QTemporaryDir root;
  writePlain(root.path() + "/a", "a", 0600);
  writePlain(root.path() + "/b", "b", 0600);
  const int folder = ::open(QFile::encodeName(root.path()).constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  EXPECT_EQ(detail::renameNoReplace(folder, "a", "b", /*allowRenameat2=*/false), EEXIST);
  EXPECT_EQ(detail::renameNoReplace(folder, "a", "b", /*allowRenameat2=*/true), EEXIST);
  EXPECT_EQ(contentOf(root.path() + "/a"), "a");
  EXPECT_EQ(contentOf(root.path() + "/b"), "b");
  // Moving by a hard link takes two steps, the new name and then the removal of the old one; the
  // listing shows that "a" did not stay behind.
  EXPECT_EQ(detail::renameNoReplace(folder, "a", "c", /*allowRenameat2=*/false), 0);
  ::close(folder);
  EXPECT_EQ(entries(root.path()), (QStringList{"b", "c"}));
  EXPECT_EQ(contentOf(root.path() + "/c"), "a");
}

TEST(MoveAside, ASymbolicLinkMovesAsItIsAndItsTargetKeepsItsMode) {
  QTemporaryDir root;
  writePlain(root.path() + "/target", "t", 0644);
  // The link's target is relative, so it still resolves after the move because the link stays in
  // the same folder.
  ASSERT_EQ(::symlink("target", QFile::encodeName(root.path() + "/workspace.json").constData()), 0);
  const QString moved = moveAsideUnique(root.path() + "/workspace.json");
  EXPECT_TRUE(QFileInfo(moved).isSymLink());
  // chmod follows links, so the tightening to 0600 seen above must not be applied to a link, or
  // the target would lose its 0644.
  EXPECT_EQ(modeOf(root.path() + "/target"), 0644u);
}

TEST(MoveAside, AMissingFileSaysSo) {
  QTemporaryDir root;
  try {
    moveAsideUnique(root.path() + "/workspace.json");
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_TRUE(error.isMissing());
  }
}

TEST(BoundedRead, ReadsRegularFilesUpToTheLimitAndRefusesEverythingElse) {
  QTemporaryDir root;
  writePlain(root.path() + "/ten", "0123456789", 0600);
  writePlain(root.path() + "/empty", "", 0600);
  // No one ever writes to this pipe, so a read that waited for a writer would hang the test.
  ASSERT_EQ(::mkfifo(QFile::encodeName(root.path() + "/pipe").constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(root.path() + "/folder"));
  ASSERT_EQ(::symlink("ten", QFile::encodeName(root.path() + "/link").constData()), 0);

  // The limit is inclusive: ten bytes pass with a limit of 10 and are refused with 9 in the table
  // below.
  EXPECT_EQ(readFileBounded(root.path() + "/ten", 10), "0123456789");
  // Links are followed here, unlike in the completion of interrupted writes.
  EXPECT_EQ(readFileBounded(root.path() + "/link", 10), "0123456789");
  EXPECT_EQ(readFileBounded(root.path() + "/empty", 0), QByteArray());

  const struct {
    const char* name;
    qint64 max;
    int errorNumber;
  } refused[] = {{"ten", 9, EFBIG}, {"missing", 10, ENOENT}, {"folder", 10, EINVAL}, {"pipe", 10, EINVAL}};
  for (const auto& row : refused) {
    try {
      readFileBounded(root.path() + "/" + row.name, row.max);
      // ADD_FAILURE lets the remaining rows run, where FAIL would return from the test at the
      // first one.
      ADD_FAILURE() << row.name << ": no error";
    } catch (const FileError& error) {
      EXPECT_EQ(error.errorNumber(), row.errorNumber) << row.name;
      // isMissing() must hold for ENOENT and for none of the other errors, so callers can tell an
      // absent file from an unusable one.
      EXPECT_EQ(error.isMissing(), row.errorNumber == ENOENT) << row.name;
      EXPECT_TRUE(error.localizedDescription().contains(QString("“") + row.name + "”"))
          << error.localizedDescription().toStdString();
    }
  }
}

}  // namespace
}  // namespace glowmark::platform
