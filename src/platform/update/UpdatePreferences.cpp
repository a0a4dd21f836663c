/*
 * Keeps the automatic-check switch as a single JSON boolean. Reading accepts only a small file
 * holding that boolean, and writing replaces the whole file, so other keys in it are not kept.
 */
#include "platform/update/UpdatePreferences.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/files/AtomicPrivateFile.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/FileError.h"
#include "platform/files/PrivateFolder.h"
#include "platform/update/UpdateError.h"

namespace glowmark::platform {

namespace {
const QString kKey = QStringLiteral("automaticallyChecks");
}

bool readAutomaticChecks(const QString& file) {
  QByteArray bytes;
  try {
    bytes = readFileBounded(file, 4096);
  } catch (const FileError& error) {
    if (error.isMissing()) return false;
    throw UpdateError(error.localizedDescription());
  }
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  // A failed parse gives an empty object, so the one test below covers bad JSON, a missing key and
  // a non-boolean such as 1.
  const QJsonValue value = document.object().value(kKey);
  if (!document.isObject() || !value.isBool()) {
    throw UpdateError(QStringLiteral("“%1” is not a valid update preferences file").arg(displayName(file)));
  }
  return value.toBool();
}

void writeAutomaticChecks(const QString& file, bool on) {
  // The folder has to exist before the file can be written into it.
  PrivateFolder::ensure(QFileInfo(file).path());
  writePrivateFileAtomically(file, QJsonDocument(QJsonObject{{kKey, on}}).toJson(QJsonDocument::Compact));
}

}  // namespace glowmark::platform
