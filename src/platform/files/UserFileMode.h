#pragma once

#include <sys/types.h>

namespace glowmark::platform {

// The mode a new document of the user gets: read and write for everyone, less
// what the process's umask takes away (0644 under the usual 022).
mode_t userFileMode();

}  // namespace glowmark::platform
