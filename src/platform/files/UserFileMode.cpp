#include "platform/files/UserFileMode.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <mutex>

namespace glowmark::platform {

namespace {

// The kernel reports the umask without changing it; setting it to read it back
// would change it for every thread meanwhile, so that is only the fallback.
mode_t currentUmask() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (!line.startsWith("Umask:")) continue;
      bool ok = false;
      const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
      if (ok) return mode_t(mask & 0777);
    }
  }
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

}  // namespace

mode_t userFileMode() {
  return 0666 & ~currentUmask();
}

}  // namespace glowmark::platform
