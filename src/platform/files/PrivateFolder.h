#pragma once

#include <QString>

namespace glowmark::platform {

// A folder that only its owner may enter (mode 0700).
class PrivateFolder {
 public:
  // Creates `path` and any missing parent folders with mode 0700, then sets
  // `path` itself to 0700, also when it existed with wider permissions.
  // Parent folders that already existed keep their mode. A `path` that is a
  // symbolic link is refused (ELOOP). Throws FileError.
  static void ensure(const QString& path);
};

}  // namespace glowmark::platform
