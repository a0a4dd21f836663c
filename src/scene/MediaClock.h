#pragma once

namespace glowmark {

// The media clock: monotonic seconds since an arbitrary origin, the time base that
// banners, layer animations and recorded frames share.
double mediaClockNow();

}  // namespace glowmark
