#pragma once

#include "workspace/ProcessModes.h"

namespace glowmark::PlaybackMeasurementTests {

// The follow engine's private timing measurement, driven with short times into a temporary
// folder over a synthetic two-deck playback report: a refused start, a whole measurement and
// its private report, a cancelled one and a failed one. Prints one PASS line per check and
// "playback measurement: <n> checks passed"; the first failed check ends the process with
// status 1; otherwise calls `finish` with 0.
void run(FinishRun finish);

}  // namespace glowmark::PlaybackMeasurementTests
