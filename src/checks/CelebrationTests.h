#pragma once

#include "workspace/ProcessModes.h"

// The check runs over the celebration programme. Each is one task on the main
// thread while the event loop turns; it prints one PASS line per assertion and
// a summary line, ends the process with status 1 at its first failed
// assertion, and otherwise calls `finish` with 0. Their fixture movies lie in
// ".build/fixtures" below the current folder (tools/check_fixtures makes them).
namespace glowmark::CelebrationTests {

// Standalone playback: a movie scene through a workspace that does not
// persist, its Show, Take, Blackout and Return to DJ on the real audience
// output, which stays hidden.
void runPlayback(FinishRun finish);

// The offline follow checks: every assertion of the follow engine's offline
// run in its order, then "<n> offline Follow assertions passed. …".
void runFollowOffline(FinishRun finish);

// The owned full-HD follow check: one owned 1080p25 movie followed at rate 1
// for ten seconds and then paused, "<n> owned 1080p25 Follow checks passed. …".
void runOwned1080Follow(FinishRun finish);

}  // namespace glowmark::CelebrationTests
