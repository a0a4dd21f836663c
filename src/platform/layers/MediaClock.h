#pragma once

namespace glowmark::platform {

// Host time in seconds on the monotonic clock: the media clock that animation
// begin times, banner start times and player frames are all measured on. It never
// jumps with the wall clock, so it is the only time base the layer tree knows.
double currentMediaTime();

}  // namespace glowmark::platform
