/*
 * Joins the monotonic clock's seconds and nanoseconds into one double: 2 s and 500,000,000 ns give
 * 2.5.
 */
#include "platform/layers/MediaClock.h"

#include <time.h>

namespace glowmark::platform {

double currentMediaTime() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1'000'000'000.0;
}

}  // namespace glowmark::platform
