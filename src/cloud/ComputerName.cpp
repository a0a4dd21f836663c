/*
 * Tries the display name in the machine-info file first and falls back to the system host name
 * when that yields nothing.
 */
#include "cloud/ComputerName.h"

#include <QFile>
#include <QSysInfo>

namespace glowmark {

namespace {

// PRETTY_HOSTNAME of the machine-info file, unquoted; empty when there is none.
QString prettyHostName() {
  QFile file(QStringLiteral("/etc/machine-info"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray content = file.read(64 * 1024);
  for (const QByteArray& line : content.split('\n')) {
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.startsWith("PRETTY_HOSTNAME=")) continue;
    QByteArray value = trimmed.mid(int(sizeof("PRETTY_HOSTNAME=") - 1));
    // Only a matching pair of quotes comes off; a lone quote is too short to be a pair and stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.mid(1, value.size() - 2);
    // The first matching line decides, even when its value is empty.
    return QString::fromUtf8(value).trimmed();
  }
  return {};
}

}  // namespace

QString computerName() {
  const QString pretty = prettyHostName();
  if (!pretty.isEmpty()) return pretty;
  return QSysInfo::machineHostName().trimmed();
}

}  // namespace glowmark
