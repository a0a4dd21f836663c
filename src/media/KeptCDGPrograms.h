#pragma once

// CD+G programs read once and kept while their file is unchanged, so that the file a karaoke pair
// was prepared from (off the main thread) is not read again when the pair goes on air. At most
// two programs are kept: the one being prepared and the one on air.

#include <QString>
#include <memory>

#include "media/CDGProgram.h"

namespace glowmark::kept_cdg {

// Reads and checks the file as CDGProgram::fromFile does (and throws as it does), and keeps the
// program while the file's device, inode, size and times stay those it had while it was read.
// Reads up to 19 MB: call it off the main thread. Any thread.
std::shared_ptr<const CDGProgram> load(const QString& path);

// The kept program of the file when it has not changed since it was read; none otherwise (the
// caller reads it with load()). A file status query only; any thread.
std::shared_ptr<const CDGProgram> find(const QString& path);

}  // namespace glowmark::kept_cdg
