#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "MovieProbe.h"
#include "output/RecordingRecovery.h"
#include "platform/files/FolderHandle.h"

namespace glowmark {
namespace {

// A recording process killed mid-set leaves its hidden file playable up to
// shortly before the kill.
TEST(RecordingCrashTest, AKilledRecordingLeavesAHiddenFileThatPlays) {
  QTemporaryDir dir;
  QProcess child;
  child.start(QStringLiteral(GLOWMARK_RECORDING_SOAK), {QStringLiteral("record"), dir.path()});
  ASSERT_TRUE(child.waitForStarted());
  ASSERT_TRUE(child.waitForReadyRead(15000));
  const QString line = QString::fromUtf8(child.readLine()).trimmed();
  ASSERT_TRUE(line.startsWith(QStringLiteral("hidden .Glowmark-recording-"))) << line.toStdString();
  QThread::msleep(3000);
  child.kill();  // SIGKILL
  ASSERT_TRUE(child.waitForFinished());
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

  const QString hidden = dir.filePath(line.section(QLatin1Char(' '), 1));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("programme.mp4"))));
  const probe::DecodedMovie movie = probe::decode(hidden);
  ASSERT_TRUE(movie.opened);
  EXPECT_GE(movie.videoEnd(), 1.8);
  EXPECT_GE(movie.audioEnd(), 1.8);
  // The pictures are the programme's (dark, with a one-frame flash that a busy
  // encoder may drop), not a blank stream.
  EXPECT_GE(movie.frameTimes.size(), 30u);
  for (const double luma : movie.frameLuma) EXPECT_TRUE(luma < 40 || luma > 200) << luma;

  // The next start gives it back, visible, under the name chosen for it.
  const std::vector<RecoveredRecording> recovered =
      recoverUnfinishedRecordings(dir.path(), [](const QString&) { return QStringLiteral("programme"); });
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].recoveredName, QStringLiteral("programme (recovered).mp4"));
  EXPECT_FALSE(QFile::exists(hidden));
  EXPECT_GE(probe::decode(dir.filePath(recovered[0].recoveredName)).videoEnd(), 1.8);
}

// Where the file system cannot refuse a target in a rename, the move falls
// back to a hard link, which can; it never replaces a file.
TEST(RecordingCrashTest, TheLinkFallbackMovesAndNeverReplaces) {
  QTemporaryDir dir;
  auto write = [&](const QString& name, const QByteArray& content) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  };
  auto read = [&](const QString& name) {
    QFile file(dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  platform::FolderHandle folder(dir.path());
  ASSERT_TRUE(folder.isOpen());
  using Result = platform::FolderHandle::MoveResult;

  write(QStringLiteral(".a"), "movie a");
  EXPECT_EQ(folder.linkThenUnlink(QStringLiteral(".a"), QStringLiteral("a.mp4")).result, Result::moved);
  EXPECT_EQ(read(QStringLiteral("a.mp4")), "movie a");
  EXPECT_FALSE(folder.exists(QStringLiteral(".a")));

  write(QStringLiteral(".b"), "movie b");
  EXPECT_EQ(folder.linkThenUnlink(QStringLiteral(".b"), QStringLiteral("a.mp4")).result,
            Result::destinationExists);
  EXPECT_EQ(folder.moveWithoutReplacing(QStringLiteral(".b"), QStringLiteral("a.mp4")).result,
            Result::destinationExists);
  EXPECT_EQ(read(QStringLiteral("a.mp4")), "movie a");
  EXPECT_EQ(read(QStringLiteral(".b")), "movie b");

  // A dangling symbolic link at the destination counts as a file there.
  ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("c.mp4"))));
  EXPECT_TRUE(folder.exists(QStringLiteral("c.mp4")));
  EXPECT_EQ(folder.moveWithoutReplacing(QStringLiteral(".b"), QStringLiteral("c.mp4")).result,
            Result::destinationExists);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nowhere"))));

  EXPECT_EQ(folder.moveWithoutReplacing(QStringLiteral(".b"), QStringLiteral("b.mp4")).result, Result::moved);
  EXPECT_EQ(read(QStringLiteral("b.mp4")), "movie b");

  // The hidden file is never opened through a link planted under its name.
  ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("target")), dir.filePath(QStringLiteral(".planted"))));
  EXPECT_LT(folder.createExclusive(QStringLiteral(".planted")), 0);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("target"))));
}

}  // namespace
}  // namespace glowmark
