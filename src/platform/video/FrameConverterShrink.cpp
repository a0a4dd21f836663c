#include "platform/video/FrameConverterShrink.h"

#include <libyuv/planar_functions.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GLOWMARK_SHRINK_SSSE3 1
#endif

namespace glowmark::platform {

namespace {

// One row of `width` source pixels into width·2/3: from each three, (3a+b+2)/4 and (b+3c+2)/4.
void shrinkRowPortable(const uint8_t* src, uint8_t* dst, int width, int from) {
  for (int x = from; x + 2 < width; x += 3) {
    const int a = src[x], b = src[x + 1], c = src[x + 2];
    *dst++ = uint8_t((3 * a + b + 2) >> 2);
    *dst++ = uint8_t((b + 3 * c + 2) >> 2);
  }
}

#ifdef GLOWMARK_SHRINK_SSSE3
// Sixteen pixels out of every 24 in: each 16-byte load holds four groups of three, spread into
// the pairs (a,b) (b,c) that one multiply-add weights into the outputs in their order.
__attribute__((target("ssse3"))) void shrinkRowSsse3(const uint8_t* src, uint8_t* dst, int width) {
  const __m128i spread = _mm_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
  const __m128i weights = _mm_setr_epi8(3, 1, 1, 3, 3, 1, 1, 3, 3, 1, 1, 3, 3, 1, 1, 3);
  const __m128i two = _mm_set1_epi16(2);
  int x = 0;
  // The second load reads four bytes past the 24 it uses: stay that far inside the row.
  for (; x + 28 <= width; x += 24, dst += 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 12));
    __m128i low = _mm_maddubs_epi16(_mm_shuffle_epi8(first, spread), weights);
    __m128i high = _mm_maddubs_epi16(_mm_shuffle_epi8(second, spread), weights);
    low = _mm_srli_epi16(_mm_add_epi16(low, two), 2);
    high = _mm_srli_epi16(_mm_add_epi16(high, two), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(low, high));
  }
  shrinkRowPortable(src, dst, width, x);
}

const bool hasSsse3 = __builtin_cpu_supports("ssse3");
#endif

void shrinkRow(const uint8_t* src, uint8_t* dst, int width) {
#ifdef GLOWMARK_SHRINK_SSSE3
  if (hasSsse3) return shrinkRowSsse3(src, dst, width);
#endif
  shrinkRowPortable(src, dst, width, 0);
}

}  // namespace

bool shrinksByTwoThirds(int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
  return srcWidth > 0 && srcHeight > 0 && dstWidth * 3 == srcWidth * 2 && dstHeight * 3 == srcHeight * 2;
}

void shrinkPlaneByTwoThirds(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst,
                            int dstStride, uint8_t* rows) {
  for (int y = 0; y + 2 < srcHeight; y += 3, dst += 2 * dstStride) {
    const uint8_t* r0 = src + ptrdiff_t(y) * srcStride;
    const uint8_t* r1 = r0 + srcStride;
    const uint8_t* r2 = r1 + srcStride;
    // The decoder wrote these rows on another core, frames ago: ask for the next three rows
    // while these are filtered, since the hardware does not follow a walk down a plane.
    if (y + 5 < srcHeight)
      for (int row = 3; row < 6; ++row)
        for (int x = 0; x < srcWidth; x += 64) __builtin_prefetch(r0 + ptrdiff_t(row) * srcStride + x);
    // A quarter of the way from each outer row toward the middle one, as the bilinear scaler
    // samples rows 0.25 and 1.75 of every three.
    libyuv::InterpolatePlane(r0, 0, r1, 0, rows, 0, srcWidth, 1, 64);
    shrinkRow(rows, dst, srcWidth);
    libyuv::InterpolatePlane(r2, 0, r1, 0, rows, 0, srcWidth, 1, 64);
    shrinkRow(rows, dst + dstStride, srcWidth);
  }
}

}  // namespace glowmark::platform
