#pragma once

#include <mutex>

namespace glowmark::platform {

// The one lock of all layer trees (a layer can move from one tree to another, so a
// lock per tree would not cover the move).
std::recursive_mutex& layerTreeMutex();

}  // namespace glowmark::platform
