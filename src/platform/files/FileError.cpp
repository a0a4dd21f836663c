/*
 * Builds errors from an action, the system's text and the error number, which is kept so that
 * callers can tell cases apart.
 */
#include "platform/files/FileError.h"

#include <QFileInfo>
#include <cerrno>

namespace glowmark::platform {

FileError::FileError(QString message, int errorNumber)
    : std::runtime_error(message.toStdString()), message_(std::move(message)), errorNumber_(errorNumber) {}

FileError FileError::fromErrno(const QString& action, int errorNumber) {
  return FileError(action + QStringLiteral(": ") + qt_error_string(errorNumber), errorNumber);
}

bool FileError::isMissing() const noexcept {
  return errorNumber_ == ENOENT;
}

QString displayName(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  // The root and paths ending in a slash have no file name, so they are shown whole.
  return name.isEmpty() ? path : name;
}

}  // namespace glowmark::platform
