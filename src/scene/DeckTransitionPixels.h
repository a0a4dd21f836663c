#pragma once

// Span kernels of the deck-transition compositor. Pixels are premultiplied
// ARGB held as 32-bit words 0xAARRGGBB (QImage::Format_ARGB32_Premultiplied,
// whose word layout does not depend on byte order). Weights are fixed point
// with 256 meaning 1. The span kernels use the compiler's generic vector types:
// 128-bit vectors (SSE2 on x86-64, NEON on ARM) everywhere, and on x86-64 a
// 256-bit build as well, chosen at run time when the processor has AVX2. They
// stay fast in a build without auto-vectorisation.

#include <QtGlobal>
#include <array>
#include <vector>

namespace glowmark::deck_pixels {

using Pixel = quint32;

constexpr Pixel kOpaqueAlpha = 0xff000000u;

// A weight for the colour channels and one for alpha, each 0 to 256.
struct Weight {
  int rgb = 256;
  int alpha = 256;
};

// Whether the 256-bit kernels may run where the processor has AVX2 (they may
// by default). Turning it off lets the tests check the 128-bit kernels on any
// machine.
void allowWideVectors(bool allowed);

// A weight from a factor in 0 to 1 for colour and for alpha; non-finite or
// negative factors give 0, factors above 1 give 256.
int fixedWeight(double factor);

void fill(Pixel* dst, int count, Pixel value);

// dst = src · w, then OR `orMask` (used to set alpha after compositing over black).
// With w ≤ 256 the result stays a valid premultiplied pixel.
void scale(Pixel* dst, const Pixel* src, int count, Weight w, Pixel orMask = 0);

// dst = a · wa + b · wb, then OR `orMask`; the caller keeps wa + wb ≤ 256 in every channel.
void blend(Pixel* dst, const Pixel* a, const Pixel* b, int count, Weight wa, Weight wb, Pixel orMask = 0);

// dst = Σ sources[i] · weights[i] over four sources; the weights sum to ≤ 256 in every channel.
void blend4(Pixel* dst, const Pixel* s0, const Pixel* s1, const Pixel* s2, const Pixel* s3, int count,
            const std::array<Weight, 4>& weights);

// dst = a · wa + c · wc for one constant pixel c; wa + wc ≤ 256 in every channel.
void blendConstant(Pixel* dst, const Pixel* a, int count, Weight wa, Pixel c, Weight wc);

// dst = a · (256 − wb[i]) + b · wb[i] per pixel, then · post.
void blendMasked(Pixel* dst, const Pixel* a, const Pixel* b, const quint16* weightsB, int count, Weight post);

// Colour multiplied by factor (fixed point, 256 = 1, may exceed 256), alpha
// kept, each colour channel saturating at the pixel's alpha so that the result
// is still valid premultiplied data (the unpremultiplied colour saturates at 1).
void brighten(Pixel* dst, const Pixel* src, int count, quint32 factor);

// Horizontal resampling for a slight magnification, where the lower tap
// advances by one pixel per column except for an occasional repeat. Columns
// go in groups of kResampleGroup with at most one repeat each (see
// `magnifiedGroup`); a group reads the source from one pixel before its first
// lower tap to one after its last upper tap.
constexpr int kResampleGroup = 8;

struct MagnifiedTaps {
  std::vector<int> first;       // per group: the lower tap of its first column
  std::vector<quint32> back;    // per column: all ones after the group's repeat, else 0
  std::vector<quint32> weight;  // per column: the upper tap's weight (0 to 255) in both 16-bit halves
};

// dst[x] = source[tap(x)] · (256 − w(x)) + source[tap(x) + 1] · w(x) for the
// groups' columns, in order.
void resampleMagnified(Pixel* dst, const Pixel* source, const MagnifiedTaps& taps);

// Whether the kResampleGroup columns from `index` qualify for resampleMagnified.
inline bool magnifiedGroup(const int* index) {
  int repeats = 0;
  for (int k = 1; k < kResampleGroup; ++k) {
    const int step = index[k] - index[k - 1];
    if (step != 0 && step != 1) return false;
    repeats += step == 0;
  }
  return repeats <= 1;
}

// --- single pixels: the four channels of one pixel in 16-bit fields (B, R, G, A)

namespace detail {
constexpr quint32 kLowChannels = 0x00ff00ffu;
constexpr quint64 kFieldMask = 0x00ff00ff00ff00ffull;
constexpr quint64 kFieldHalf = 0x0080008000800080ull;

inline quint64 spread(Pixel p) {
  return (p & kLowChannels) | (static_cast<quint64>(p & ~kLowChannels) << 24);
}
inline Pixel gather(quint64 fields) {
  return static_cast<Pixel>(fields | (fields >> 24));
}
}  // namespace detail

// `top` composited over `bottom` (source over, premultiplied).
inline Pixel over(Pixel top, Pixel bottom) {
  const quint32 rest = 255u - (top >> 24);
  if (rest == 0) return top;
  // bottom · rest / 255 per channel, rounded.
  quint64 t = detail::spread(bottom) * rest + detail::kFieldHalf;
  t = ((t + ((t >> 8) & detail::kFieldMask)) >> 8) & detail::kFieldMask;
  return top + detail::gather(t);
}

// a · (256 − wb) + b · wb.
inline Pixel lerp(Pixel a, Pixel b, int wb) {
  const auto w = static_cast<quint64>(wb);
  const quint64 mixed = (detail::spread(a) * (256 - w) + detail::spread(b) * w + detail::kFieldHalf) >> 8;
  return detail::gather(mixed & detail::kFieldMask);
}

// Colour · w.rgb, alpha · w.alpha.
inline Pixel scalePixel(Pixel p, Weight w) {
  const quint64 colour =
      ((detail::spread(p) * static_cast<quint64>(w.rgb) + detail::kFieldHalf) >> 8) & detail::kFieldMask;
  const quint32 alpha = static_cast<quint32>(((p >> 24) * static_cast<quint32>(w.alpha) + 128) >> 8);
  return (detail::gather(colour) & ~kOpaqueAlpha) | (alpha << 24);
}

}  // namespace glowmark::deck_pixels
