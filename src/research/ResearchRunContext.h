#pragma once

// What a research run is given besides its request. The process entry gives nothing, so each
// field takes its default: a new live follow controller, the follow engine's monotonic clock,
// waits that turn the event loop, the process's standard streams and the system's displays.
// Tests give their own.

#include <cstdio>
#include <functional>
#include <memory>

#include "follow/SeratoFollowCalibration.h"
#include "research/ResearchFollowEngine.h"

namespace glowmark {

namespace platform {
class DisplayProvider;
}

struct ResearchRunContext {
  // Makes the run's follow engine with the run's own calibration.
  std::function<std::unique_ptr<ResearchFollowEngine>(const SeratoFollowCalibration&)> makeEngine;
  // Monotonic seconds.
  std::function<double()> clock;
  // Suspends the run for that many seconds while the follow engine works.
  std::function<void(double seconds)> wait;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  // Where the private window looks for the primary display (not owned).
  platform::DisplayProvider* displays = nullptr;

  // This context with every missing field given its default.
  ResearchRunContext completed() const;
};

// A follow controller made with `parameters`, for a run.
std::unique_ptr<ResearchFollowEngine> makeResearchFollowEngine(SeratoFollowParameters parameters);
// The live follow controller that a run connects to the DJ software's shared state.
std::unique_ptr<ResearchFollowEngine> makeLiveResearchFollowEngine(
    const SeratoFollowCalibration& calibration);

// Turns the event loop for `seconds` (the follow engine's ticks, loads and deliveries run
// meanwhile).
void waitTurningEvents(double seconds);

}  // namespace glowmark
