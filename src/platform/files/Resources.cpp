/*
 * Locates resource files: a folder named by the environment wins, then an existing one beside the
 * executable, then the installed one, which is returned without checking that it exists.
 */
#include "platform/files/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace glowmark::platform {

QString resourcesFolder() {
  const QString chosen = qEnvironmentVariable("GLOWMARK_RESOURCES");
  if (!chosen.isEmpty()) return chosen;
  const QString appDir = QCoreApplication::applicationDirPath();
  const QString beside = appDir + QStringLiteral("/resources");
  if (QFileInfo(beside).isDir()) return beside;
  // An executable in /usr/bin gives /usr/share/glowmark/resources.
  return QDir::cleanPath(appDir + QStringLiteral("/../share/glowmark/resources"));
}

std::optional<QString> resourcePath(const QString& name, const QString& extension) {
  const QString path = resourcesFolder() + QLatin1Char('/') + name + QLatin1Char('.') + extension;
  if (!QFileInfo(path).isFile()) return std::nullopt;
  return path;
}

}  // namespace glowmark::platform
