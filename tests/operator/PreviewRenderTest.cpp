/*
 * Checks the operator console's preview picture at two levels: one test fills a Workspace in this
 * process and renders it, the others start the built application with --render-preview. The first
 * fixes the demo content and then samples pixels of the picture. RenderRun gives the binary a
 * throwaway home and keeps its exit code and output for the tests to read. Both levels expect the
 * same 640 by 290 picture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "operator/OperatorPreviewRender.h"
#include "scene/AppBrand.h"
#include "workspace/Workspace.h"

namespace glowmark {
namespace {

TEST(OperatorPreview, TenDemoCelebrationsWithTheFirstPreparedAsTheDraft) {
  WorkspaceComponents parts;
  parts.thumbnail = [](const Scene&) { return QImage(1, 1, QImage::Format_RGB32); };
  Workspace workspace(false, std::move(parts));
  operator_preview::fillDemoWorkspace(workspace);

  // The loop below indexes the library up to 9, so a wrong count has to end the test here.
  ASSERT_EQ(workspace.library().size(), 10u);
  const QStringList templates{"Spotlight", "Editorial", "Neon", "Classic"};
  for (int n = 1; n <= 10; ++n) {
    const SavedCelebration& saved = workspace.library()[size_t(n - 1)];
    EXPECT_EQ(saved.title, "Demo · celebration " + QString::number(n));
    EXPECT_EQ(saved.scene.name, n == 1 ? QString("Ottilie") : "Celebration " + QString::number(n));
    EXPECT_EQ(saved.scene.headline, "A NIGHT TO REMEMBER");
    EXPECT_EQ(saved.scene.subtitle, "HAPPY BIRTHDAY · THIS IS YOUR MOMENT");
    // The four styles repeat in order: n = 5 gives (5 - 1) % 4 = 0, Spotlight again, and n = 10
    // gives 9 % 4 = 1, Editorial.
    EXPECT_EQ(saved.scene.visualStyle().template_, templates[(n - 1) % 4]) << n;
  }
  EXPECT_EQ(workspace.selectedSceneID(), workspace.library().front().id);
  EXPECT_EQ(workspace.draft().name, "Ottilie");
  EXPECT_EQ(workspace.draft().visualStyle().template_, "Spotlight");
  EXPECT_EQ(workspace.draft().visualStyle().motion, "Float");
  EXPECT_EQ(workspace.status(),
            "Ten screenshot-only demo celebrations. Prepare privately, then Take the moment.");
  EXPECT_FALSE(workspace.outputOpen());

  // The console at its preview size, on the brand's background.
  const std::optional<QImage> picture = operator_preview::renderConsole(workspace);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), QSize(640, 290));
  EXPECT_EQ(QColor(picture->pixel(320, 2)), AppBrand::charcoal);
  EXPECT_EQ(QColor(picture->pixel(2, 286)), AppBrand::charcoal);
}

// The application itself in a scratch folder, with its own home.
struct RenderRun {
  QTemporaryDir home;
  QProcess process;
  int status = -1;

  // The whole run happens in the constructor, so a test sees only the finished process. The build
  // folder is optional because the picture is written there, and its absence is a case of its own.
  explicit RenderRun(bool withBuildFolder) {
    // Qt warns on standard error about a runtime folder that others can enter, and that would
    // spoil the exact comparison of the error text.
    QDir(home.path()).mkpath("runtime");
    ::chmod(QFile::encodeName(home.filePath("runtime")).constData(), 0700);
    if (withBuildFolder) QDir(home.path()).mkpath(".build");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The application has to choose its platform plugin itself instead of inheriting the test
    // runner's.
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home.path());
    process.start(GLOWMARK_APP, {"--render-preview"});
    EXPECT_TRUE(process.waitForFinished(60000));
    status = process.exitCode();
  }
  // Reading empties the channel, so a second call returns an empty string; a test that needs the
  // text twice keeps it in a variable.
  QString out() { return QString::fromUtf8(process.readAllStandardOutput()); }
  QString err() { return QString::fromUtf8(process.readAllStandardError()); }
};

TEST(OperatorPreviewBinary, WritesTheConsoleIntoTheBuildFolder) {
  RenderRun run(true);
  const QString path = QDir(run.home.path()).absoluteFilePath(".build/operator-preview.png");
  EXPECT_EQ(run.status, 0) << run.err().toStdString();
  EXPECT_EQ(run.out(), "Rendered operator UI without opening an audience output: " + path + "\n");
  const QImage png(path, "PNG");
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(640, 290));
  EXPECT_EQ(QColor(png.pixel(320, 2)), AppBrand::charcoal);
  // Nothing of a workspace is read or written.
  EXPECT_FALSE(QDir(run.home.filePath("data")).exists());
}

TEST(OperatorPreviewBinary, WithoutABuildFolderTheRenderFails) {
  RenderRun run(false);
  EXPECT_EQ(run.status, 1);
  const QString err = run.err();
  EXPECT_EQ(err,
            "Render failed: Could not write \u201coperator-preview.png\u201d: No such file or directory\n");
  EXPECT_TRUE(run.out().isEmpty());
  EXPECT_FALSE(QDir(run.home.filePath(".build")).exists());
}

}  // namespace
}  // namespace glowmark
