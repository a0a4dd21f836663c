#pragma once

namespace glowmark::SelfTest {

// The built-in self-test, run without the event loop: the scene records and
// their JSON form, the renderers, the deck transitions, a workspace that keeps
// its file in a private temporary folder, and the process entry's mode table.
// Prints one PASS line per check and "self-test: <n> checks passed"; the
// first failed check ends the process with status 1. Returns 0.
int run();

}  // namespace glowmark::SelfTest
