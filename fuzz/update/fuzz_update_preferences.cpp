// The update preferences file sits in the user's folders, where anything may be
// written to it: any bytes are either read as the switch or refused with an
// UpdateError, never past the file's size limit.
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/update/UpdateError.h"
#include "platform/update/UpdatePreferences.h"

namespace {

QString& preferencesFile() {
  static QString path;
  return path;
}

void removeFolder() {
  QFile::remove(preferencesFile());
  QDir().rmdir(QFileInfo(preferencesFile()).path());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QByteArray folder = QDir::tempPath().toLocal8Bit() + "/glowmark-fuzz-XXXXXX";
  if (!::mkdtemp(folder.data())) std::abort();
  preferencesFile() = QString::fromLocal8Bit(folder) + QStringLiteral("/update-preferences.json");
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace glowmark::platform;
  {
    QFile file(preferencesFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    if (file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) std::abort();
  }
  try {
    const bool on = readAutomaticChecks(preferencesFile());
    if (size > 4096) std::abort();  // past the limit nothing is read
    (void)on;
  } catch (const UpdateError&) {
  }
  return 0;
}
