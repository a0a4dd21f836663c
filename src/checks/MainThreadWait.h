#pragma once

#include <functional>

// The waits of the check runs. A check run is one task on the main thread;
// while it waits, the event loop turns, so the components it drives do their
// own main-thread work (loading, decoding, delivering pictures) in the
// meantime. Nothing here ever ends a run: a wait that has nothing to wait for
// any more simply returns.
namespace glowmark::checks {

// Lets the event loop turn for `milliseconds` (a precise timer).
void pauseFor(int milliseconds);

// Tests `condition` up to `attempts` times, pausing `pauseMilliseconds` after
// each test that is false (the last one too, so that work started by it may
// still land). Answers whether a test held.
bool waitUntil(const std::function<bool()>& condition, int attempts, int pauseMilliseconds);

// Starts `operation` with a callback that ends the wait, and turns the event
// loop until the operation calls it (at once or later; a second call changes
// nothing).
void awaitCallback(const std::function<void(std::function<void()> done)>& operation);

}  // namespace glowmark::checks
