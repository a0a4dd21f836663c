#include "follow/PlaybackSystemInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

namespace glowmark::playback_system {

namespace {

constexpr qint64 kModelBytes = 127;

// One line of printable text: a firmware or release field must not add lines to a report whose
// lines are read back by key.
QString firstLine(const QByteArray& bytes) {
  qsizetype end = 0;
  while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r' && bytes[end] != '\0') ++end;
  QString line = QString::fromUtf8(bytes.left(end));
  for (QChar& c : line)
    if (c.category() == QChar::Other_Control) c = u' ';
  return line.trimmed();
}

}  // namespace

QString applicationVersion() {
  const QString version = QCoreApplication::applicationVersion();
  return version.isEmpty() ? QStringLiteral("fixture") : version;
}

QString applicationBuild() {
  return applicationVersion();
}

QString operatingSystem() {
  return firstLine(QSysInfo::prettyProductName().toUtf8());
}

QString machineModel(const QString& file) {
  QFile model(file);
  if (!model.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return {};
  return firstLine(model.read(kModelBytes));
}

}  // namespace glowmark::playback_system
