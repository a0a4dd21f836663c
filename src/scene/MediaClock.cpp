/*
 * Turns the system's monotonic clock reading into seconds as one double.
 */
#include "scene/MediaClock.h"

#include <time.h>

namespace glowmark {

double mediaClockNow() {
  timespec now{};
  // Unlike CLOCK_REALTIME, this does not jump when the date is set.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace glowmark
