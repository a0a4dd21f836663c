#pragma once

#include <QString>

namespace glowmark::platform {

// A folder that only its owner may enter (mode 0700).
class PrivateFolder {
 public:
  // Creates `path` and any missing parent folders with mode 0700, then sets
  // `path` itself to 0700, also when it existed with wider permissions.
  // Parent folders that already existed keep their mode. Throws FileError.
  static void ensure(const QString& path);

  // The same for a folder that private files are then written into, below a
  // place the caller does not own (a temporary folder): missing parents are
  // made 0700, existing ones keep their mode; `path` itself must be a real
  // folder, never a symbolic link (refused with ELOOP), and its mode is set
  // through the opened folder, so nothing a link points at is ever changed.
  static void ensureReal(const QString& path);
};

}  // namespace glowmark::platform
