#pragma once

#include <QString>
#include <stdexcept>

namespace glowmark::platform {

// A file operation that failed. The message names the file (not its whole
// path) and the system's reason, ready to follow a caller's own prefix such as
// "Could not save workspace: ". The error number tells callers apart the cases
// they treat differently, a missing file above all.
class FileError : public std::runtime_error {
 public:
  FileError(QString message, int errorNumber);

  // `action` is a phrase such as "Could not write “x”"; the system's text for
  // `errorNumber` follows it after a colon.
  static FileError fromErrno(const QString& action, int errorNumber);

  const QString& localizedDescription() const noexcept { return message_; }
  int errorNumber() const noexcept { return errorNumber_; }
  bool isMissing() const noexcept;

 private:
  QString message_;
  int errorNumber_ = 0;
};

// The last component of a path, as messages show it.
QString displayName(const QString& path);

}  // namespace glowmark::platform
