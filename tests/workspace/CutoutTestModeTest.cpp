/*
 * Exercises the cut-out test mode by its exit status, its two output streams and the picture it
 * leaves in the .build folder. Some tests start the built application in a scratch folder, which
 * also covers its handling of the switch; others call the mode in-process with string-backed
 * streams, which is quicker. Success gives status 0 and one line on the output stream, failure
 * gives status 2 and one line on the error stream.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include "support/TestSupport.h"
#include "workspace/CutoutTestMode.h"

namespace {

const QString kPortrait = glowmark::test::sharedFixture("photos/astronaut.png");

// The status starts at -1, which neither a success (0) nor a reported failure (2) uses.
struct ModeRun {
  int status = -1;
  QString out;
  QString err;
};

ModeRun runInProcess(const QString& image, const QString& directory) {
  ModeRun run;
  QTextStream out(&run.out), err(&run.err);
  run.status = glowmark::CutoutTestMode::run(image, directory, out, err);
  return run;
}

// The application itself, started in `directory` as a user would.
ModeRun runApplication(const QStringList& arguments, const QString& directory) {
  QProcess app;
  app.setWorkingDirectory(directory);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The offscreen platform lets the application run on a machine without a display.
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  app.setProcessEnvironment(environment);
  app.start(QStringLiteral(GLOWMARK_APP), arguments);
  EXPECT_TRUE(app.waitForFinished(120000));
  ModeRun run;
  // The exit code means nothing after a crash, so a crash is turned into -1.
  run.status = app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1;
  run.out = QString::fromUtf8(app.readAllStandardOutput());
  run.err = QString::fromUtf8(app.readAllStandardError());
  return run;
}

// Resolves symbolic links in the scratch folder's path, because the application's message is
// compared character by character and a temporary folder may be reached through a link. The folder
// must exist, as canonicalFilePath returns an empty string otherwise.
QString outputPath(const QTemporaryDir& dir) {
  return QDir(QFileInfo(dir.path()).canonicalFilePath()).filePath(".build/cutout-test.png");
}

TEST(CutoutTestModeTest, WritesTheCutoutAndNamesIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(".build"));
  const ModeRun run = runApplication({"--cutout-test", kPortrait}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(run.out, "CUTOUT SUCCEEDED: " + outputPath(dir) + "\n");
  EXPECT_EQ(run.err, QString());

  const QImage cut(outputPath(dir));
  // Stops the test on a wrong size, so the pixel reads below stay inside the picture.
  ASSERT_EQ(cut.size(), QSize(512, 512));
  // The two upper corners are background and must be fully transparent; 503 mirrors 8 in a width
  // of 512 (511 - 8). The other two points lie on the subject and must be fully opaque.
  EXPECT_EQ(qAlpha(cut.pixel(8, 8)), 0);
  EXPECT_EQ(qAlpha(cut.pixel(503, 8)), 0);
  EXPECT_EQ(qAlpha(cut.pixel(225, 120)), 255);
  EXPECT_EQ(qAlpha(cut.pixel(120, 400)), 255);
}

TEST(CutoutTestModeTest, MissingBuildFolderFailsWithStatusTwo) {
  QTemporaryDir dir;
  const ModeRun run = runApplication({"--cutout-test", kPortrait}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, QString());
  EXPECT_TRUE(run.err.startsWith("CUTOUT UNAVAILABLE: ")) << run.err.toStdString();
  EXPECT_TRUE(run.err.endsWith("\n"));
  // Together with the ending checked above, a single newline means that the message is exactly one
  // line.
  EXPECT_EQ(run.err.count('\n'), 1);
  EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(".build")));
}

TEST(CutoutTestModeTest, CutoutFailuresPrintTheirSentence) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(".build"));
  // One even colour leaves nothing to tell a subject from its background. The second case names a
  // file that is never written, so loading fails first.
  QImage flat(200, 200, QImage::Format_RGB32);
  flat.fill(Qt::darkCyan);
  ASSERT_TRUE(flat.save(dir.filePath("flat.png")));
  const struct {
    QString image;
    QString line;
  } cases[] = {
      {dir.filePath("flat.png"),
       "CUTOUT UNAVAILABLE: No foreground subject was found. Try a clearer portrait.\n"},
      {dir.filePath("nothing.png"), "CUTOUT UNAVAILABLE: This image could not be decoded.\n"},
  };
  for (const auto& c : cases) {
    const ModeRun run = runInProcess(c.image, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.line);
    EXPECT_EQ(run.out, QString());
  }
  EXPECT_FALSE(QFileInfo::exists(outputPath(dir)));
}

TEST(CutoutTestModeTest, ReplacesAnEarlierResult) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath(".build"));
  QFile stale(outputPath(dir));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  // Far larger than the finished picture. Writing over it without truncating would leave the old
  // tail and keep the size at 5,000,000, which the last check catches even if the image still
  // loads.
  stale.write(QByteArray(5'000'000, 'x'));
  stale.close();
  const ModeRun run = runInProcess(kPortrait, dir.path());
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(QImage(outputPath(dir)).size(), QSize(512, 512));
  EXPECT_LT(QFileInfo(outputPath(dir)).size(), 5'000'000);
}

TEST(CutoutTestModeTest, SwitchWithoutItsImageStartsTheWindowedApplication) {
  QTemporaryDir dir;
  QProcess app;
  app.setWorkingDirectory(dir.path());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // The windowed application stores its workspace and remembered mode; keep them out of the real home.
  QTemporaryDir home;
  environment.insert(QStringLiteral("HOME"), home.path());
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  app.setProcessEnvironment(environment);
  app.start(QStringLiteral(GLOWMARK_APP), {"--cutout-test"});
  ASSERT_TRUE(app.waitForStarted());
  // The cut-out mode would have ended at once; the window stays until it is closed.
  EXPECT_FALSE(app.waitForFinished(1500));
  // The application does not end by itself here. It has to be gone before the test returns,
  // because the temporary home is destroyed before the QProcess object.
  app.kill();
  app.waitForFinished();
  EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(".build")));
}

}  // namespace
