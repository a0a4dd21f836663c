#pragma once

namespace glowmark::platform {

// Has the allocator hand every block of a megabyte or more straight back to the
// system when it is freed. A programme canvas is 8 MB and a photo tens of MB; left
// to its own rules the allocator keeps such blocks in its heap after the first
// one is freed, where they fragment it and the process grows over a night.
// Call once, first thing in main().
void returnLargeBlocksToTheSystem();

}  // namespace glowmark::platform
