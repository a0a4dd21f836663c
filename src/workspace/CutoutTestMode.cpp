#include "workspace/CutoutTestMode.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <cstdio>

#include "scene/RizirazavError.h"
#include "scene/SceneRenderer.h"

namespace glowmark {

namespace {

// Written as it is: no atomic replace, and the ".build" folder is not created.
void writeFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  const auto refuse = [&] {
    return RizirazavError::message(
        QStringLiteral("The file “%1” could not be saved in the folder “%2”: %3.")
            .arg(QFileInfo(path).fileName(), QFileInfo(path).dir().dirName(), file.errorString()));
  };
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw refuse();
  if (file.write(data) != data.size() || !file.flush()) throw refuse();
  file.close();
  if (file.error() != QFileDevice::NoError) throw refuse();
}

}  // namespace

int CutoutTestMode::run(const QString& imagePath, const QString& workingDirectory, QTextStream& out,
                        QTextStream& err) {
  const QString output = QDir(workingDirectory).absoluteFilePath(QStringLiteral(".build/cutout-test.png"));
  try {
    writeFile(output, SceneRenderer::cutout(imagePath));
  } catch (const RizirazavError& error) {
    err << "CUTOUT UNAVAILABLE: " << error.localizedDescription() << '\n';
    err.flush();
    return 2;
  }
  out << "CUTOUT SUCCEEDED: " << output << '\n';
  out.flush();
  return 0;
}

int CutoutTestMode::run(const QString& imagePath) {
  // The mode's standard error holds its own line only, not the image plug-ins' remarks on the
  // files they read (such as libpng's about colour profiles).
  QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
  QTextStream out(stdout);
  QTextStream err(stderr);
  return run(imagePath, QDir::currentPath(), out, err);
}

}  // namespace glowmark
