#pragma once

#include <QString>
#include <cstdint>

namespace glowmark::platform {

// Copies the tracks of the movie read from `inputFd` (a fragmented MP4 as
// MovieWriter makes it) into a regular MP4 written to `outputFd`, whose index
// lies at the front, right after the file type: editors and players then know
// its length and can seek in it without reading it all. Nothing is decoded or
// encoded. One pass: room for the index is kept at the front, sized for
// `expectedPackets` (the packets of every track, a little over is fine), and
// what the index leaves of it is padding. Neither descriptor is closed; the
// output is flushed to the device. Throws MovieWriterError (io) with a message
// naming `displayName` when the movie cannot be read or the copy written.
void remuxToRegularMovie(int inputFd, int outputFd, const QString& displayName, int64_t expectedPackets);

}  // namespace glowmark::platform
