#pragma once

#include <cstdint>

namespace glowmark::platform {

// Whether a plane of `srcWidth`×`srcHeight` shrinks to `dstWidth`×`dstHeight` by exactly two
// thirds each way (1080p to 720p, and its 4:2:0 chroma alike).
bool shrinksByTwoThirds(int srcWidth, int srcHeight, int dstWidth, int dstHeight);

// The bilinear two-thirds shrink of one 8-bit plane, sampled at the same places and with the
// same rounding as libyuv's bilinear scaler, at a fraction of its cost: every three source
// pixels give two, weighted 3:1 and 1:3, so no per-pixel positions are computed. Needs
// shrinksByTwoThirds(); `rows` is scratch of at least `srcWidth` bytes.
void shrinkPlaneByTwoThirds(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst,
                            int dstStride, uint8_t* rows);

}  // namespace glowmark::platform
