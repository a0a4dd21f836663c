#pragma once

#include "workspace/ProcessModes.h"

namespace glowmark::AsyncCompositionTests {

// The follow engine's asynchronous composition: an offline controller that
// renders its programme on the compositor's queue, driven with the owned deck
// movies and synthetic snapshots. Prints one PASS line per check and "follow
// async composition: <n> checks passed"; the first failed check ends the
// process with status 1; otherwise calls `finish` with 0.
void run(FinishRun finish);

}  // namespace glowmark::AsyncCompositionTests
