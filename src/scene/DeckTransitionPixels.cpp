#include "scene/DeckTransitionPixels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace glowmark::deck_pixels {
namespace {

// Pixels as 32-bit lanes, and the same bits seen as 16-bit lanes. Splitting a
// pixel into (B, R) and (G, A) halves leaves 8 spare bits above each channel,
// enough for channel · weight ≤ 255 · 256 plus rounding. Each kernel body is
// written once for a vector shape and built for two: four pixels (128-bit,
// any target) and eight pixels (256-bit, only inside functions built for AVX2).
struct Narrow {
  typedef quint32 U32 __attribute__((vector_size(16)));
  typedef quint16 U16 __attribute__((vector_size(16)));
  static constexpr int kLanes = 4;
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GLOWMARK_WIDE_VECTORS 1
#define GLOWMARK_WIDE_TARGET __attribute__((target("avx2")))

struct Wide {
  typedef quint32 U32 __attribute__((vector_size(32)));
  typedef quint16 U16 __attribute__((vector_size(32)));
  static constexpr int kLanes = 8;
};

std::atomic<bool> wideAllowed{true};

bool hasWideVectors() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has && wideAllowed.load(std::memory_order_relaxed);
}
#endif

// The helpers and bodies must melt into each build of a kernel: called out of
// line they would run without AVX2 even from the AVX2 build. And 256-bit
// vectors never pass a function boundary by value, since their calling
// convention differs with and without AVX; helpers take and fill references.
#define GLOWMARK_VECTOR_INLINE inline __attribute__((always_inline))
#define GLOWMARK_VECTOR_LAMBDA __attribute__((always_inline))
// Loops over a handful of vectors must unroll, or the vectors go through memory.
#define GLOWMARK_UNROLL _Pragma("GCC unroll 4")

using detail::kLowChannels;

// The (B, R) and (G, A) halves of a vector of pixels, or factors for them.
template <class V>
struct Halves {
  typename V::U16 rb;
  typename V::U16 ag;
};

template <class V>
GLOWMARK_VECTOR_INLINE void splat(typename V::U32& v, quint32 word) {
  v = typename V::U32{} + word;
}

template <class V>
GLOWMARK_VECTOR_INLINE void load(typename V::U32& v, const Pixel* p) {
  std::memcpy(&v, p, sizeof v);
}

template <class V>
GLOWMARK_VECTOR_INLINE void store(Pixel* p, const typename V::U32& v) {
  std::memcpy(p, &v, sizeof v);
}

template <class V>
GLOWMARK_VECTOR_INLINE void split(Halves<V>& h, const typename V::U32& p) {
  h.rb = reinterpret_cast<typename V::U16>(p & kLowChannels);
  h.ag = reinterpret_cast<typename V::U16>((p >> 8) & kLowChannels);
}

// Each half must hold values of at most 255.
template <class V>
GLOWMARK_VECTOR_INLINE void join(typename V::U32& out, const Halves<V>& h) {
  out = reinterpret_cast<typename V::U32>(h.rb) | (reinterpret_cast<typename V::U32>(h.ag) << 8);
}

// Factors matching the halves, built as 32-bit words so that the lane order
// follows the pixel word on either byte order.
template <class V>
GLOWMARK_VECTOR_INLINE void factors(Halves<V>& f, Weight w) {
  const auto rgb = static_cast<quint32>(w.rgb);
  const auto alpha = static_cast<quint32>(w.alpha);
  typename V::U32 word;
  splat<V>(word, rgb | (rgb << 16));
  f.rb = reinterpret_cast<typename V::U16>(word);
  splat<V>(word, rgb | (alpha << 16));
  f.ag = reinterpret_cast<typename V::U16>(word);
}

// Runs `op(out, in)` on whole vectors of pixels of every source, and on the
// remainder through small padded copies, so that the tail is computed by
// exactly the same arithmetic.
template <class V, size_t N, typename Op>
GLOWMARK_VECTOR_INLINE void forEachVector(Pixel* dst, int count, const std::array<const Pixel*, N>& sources,
                                          Op op) {
  typename V::U32 in[N];
  typename V::U32 out;
  int i = 0;
  for (; i + V::kLanes <= count; i += V::kLanes) {
    GLOWMARK_UNROLL for (size_t s = 0; s < N; ++s) load<V>(in[s], sources[s] + i);
    op(out, in);
    store<V>(dst + i, out);
  }
  if (i < count) {
    const size_t rest = sizeof(Pixel) * static_cast<size_t>(count - i);
    Pixel padded[V::kLanes] = {};
    for (size_t s = 0; s < N; ++s) {
      std::memcpy(padded, sources[s] + i, rest);
      load<V>(in[s], padded);
    }
    op(out, in);
    store<V>(padded, out);
    std::memcpy(dst + i, padded, rest);
  }
}

template <class V>
GLOWMARK_VECTOR_INLINE void scaleBody(Pixel* dst, const Pixel* src, int count, Weight w, Pixel orMask) {
  using U32 = typename V::U32;
  Halves<V> f;
  factors<V>(f, w);
  U32 orBits;
  splat<V>(orBits, orMask);
  forEachVector<V, 1>(dst, count, {src}, [&](U32& out, const U32(&in)[1]) GLOWMARK_VECTOR_LAMBDA {
    Halves<V> h;
    split<V>(h, in[0]);
    h.rb = (h.rb * f.rb + 128) >> 8;
    h.ag = (h.ag * f.ag + 128) >> 8;
    join<V>(out, h);
    out |= orBits;
  });
}

template <class V>
GLOWMARK_VECTOR_INLINE void blendBody(Pixel* dst, const Pixel* a, const Pixel* b, int count, Weight wa,
                                      Weight wb, Pixel orMask) {
  using U32 = typename V::U32;
  Halves<V> fa, fb;
  factors<V>(fa, wa);
  factors<V>(fb, wb);
  U32 orBits;
  splat<V>(orBits, orMask);
  forEachVector<V, 2>(dst, count, {a, b}, [&](U32& out, const U32(&in)[2]) GLOWMARK_VECTOR_LAMBDA {
    Halves<V> ha, hb;
    split<V>(ha, in[0]);
    split<V>(hb, in[1]);
    ha.rb = (ha.rb * fa.rb + hb.rb * fb.rb + 128) >> 8;
    ha.ag = (ha.ag * fa.ag + hb.ag * fb.ag + 128) >> 8;
    join<V>(out, ha);
    out |= orBits;
  });
}

template <class V>
GLOWMARK_VECTOR_INLINE void blend4Body(Pixel* dst, const Pixel* s0, const Pixel* s1, const Pixel* s2,
                                       const Pixel* s3, int count, const std::array<Weight, 4>& weights) {
  using U32 = typename V::U32;
  Halves<V> f[4];
  GLOWMARK_UNROLL for (size_t k = 0; k < 4; ++k) factors<V>(f[k], weights[k]);
  forEachVector<V, 4>(dst, count, {s0, s1, s2, s3}, [&](U32& out, const U32(&in)[4]) GLOWMARK_VECTOR_LAMBDA {
    Halves<V> h[4];
    GLOWMARK_UNROLL for (size_t k = 0; k < 4; ++k) split<V>(h[k], in[k]);
    Halves<V> sum;
    sum.rb = (h[0].rb * f[0].rb + h[1].rb * f[1].rb + h[2].rb * f[2].rb + h[3].rb * f[3].rb + 128) >> 8;
    sum.ag = (h[0].ag * f[0].ag + h[1].ag * f[1].ag + h[2].ag * f[2].ag + h[3].ag * f[3].ag + 128) >> 8;
    join<V>(out, sum);
  });
}

template <class V>
GLOWMARK_VECTOR_INLINE void blendConstantBody(Pixel* dst, const Pixel* a, int count, Weight wa, Pixel c,
                                              Weight wc) {
  using U32 = typename V::U32;
  Halves<V> fa, fc, constant;
  factors<V>(fa, wa);
  factors<V>(fc, wc);
  U32 word;
  splat<V>(word, c);
  split<V>(constant, word);
  constant.rb = constant.rb * fc.rb + 128;
  constant.ag = constant.ag * fc.ag + 128;
  forEachVector<V, 1>(dst, count, {a}, [&](U32& out, const U32(&in)[1]) GLOWMARK_VECTOR_LAMBDA {
    Halves<V> h;
    split<V>(h, in[0]);
    h.rb = (h.rb * fa.rb + constant.rb) >> 8;
    h.ag = (h.ag * fa.ag + constant.ag) >> 8;
    join<V>(out, h);
  });
}

template <class V>
GLOWMARK_VECTOR_INLINE void resampleBody(Pixel* dst, const Pixel* source, const MagnifiedTaps& taps) {
  using U32 = typename V::U32;
  using U16 = typename V::U16;
  static_assert(kResampleGroup % V::kLanes == 0);
  U32 full;
  splat<V>(full, 256u | (256u << 16));
  // Plain pointers: the stores to dst could otherwise alias the vectors' own fields.
  const size_t groups = taps.first.size();
  const int* firsts = taps.first.data();
  const quint32* backs = taps.back.data();
  const quint32* weights = taps.weight.data();
  for (size_t g = 0; g < groups; ++g) {
    GLOWMARK_UNROLL for (int part = 0; part < kResampleGroup; part += V::kLanes) {
      const size_t x = g * kResampleGroup + static_cast<size_t>(part);
      // Column k of the group reads at[k], or at[k − 1] once past the repeated tap.
      const Pixel* at = source + firsts[g] + part;
      U32 back, previous, current, next, weight;
      load<V>(back, backs + x);
      load<V>(previous, at - 1);
      load<V>(current, at);
      load<V>(next, at + 1);
      load<V>(weight, weights + x);
      Halves<V> lower, upper;
      split<V>(lower, (previous & back) | (current & ~back));
      split<V>(upper, (current & back) | (next & ~back));
      const U16 wu = reinterpret_cast<U16>(weight);
      const U16 wl = reinterpret_cast<U16>(full) - wu;
      lower.rb = (lower.rb * wl + upper.rb * wu + 128) >> 8;
      lower.ag = (lower.ag * wl + upper.ag * wu + 128) >> 8;
      U32 out;
      join<V>(out, lower);
      store<V>(dst + x, out);
    }
  }
}

#ifdef GLOWMARK_WIDE_VECTORS
GLOWMARK_WIDE_TARGET void scaleWide(Pixel* dst, const Pixel* src, int count, Weight w, Pixel orMask) {
  scaleBody<Wide>(dst, src, count, w, orMask);
}
GLOWMARK_WIDE_TARGET void blendWide(Pixel* dst, const Pixel* a, const Pixel* b, int count, Weight wa,
                                    Weight wb, Pixel orMask) {
  blendBody<Wide>(dst, a, b, count, wa, wb, orMask);
}
GLOWMARK_WIDE_TARGET void blend4Wide(Pixel* dst, const Pixel* s0, const Pixel* s1, const Pixel* s2,
                                     const Pixel* s3, int count, const std::array<Weight, 4>& weights) {
  blend4Body<Wide>(dst, s0, s1, s2, s3, count, weights);
}
GLOWMARK_WIDE_TARGET void blendConstantWide(Pixel* dst, const Pixel* a, int count, Weight wa, Pixel c,
                                            Weight wc) {
  blendConstantBody<Wide>(dst, a, count, wa, c, wc);
}
GLOWMARK_WIDE_TARGET void resampleWide(Pixel* dst, const Pixel* source, const MagnifiedTaps& taps) {
  resampleBody<Wide>(dst, source, taps);
}
#endif

}  // namespace

void allowWideVectors([[maybe_unused]] bool allowed) {
#ifdef GLOWMARK_WIDE_VECTORS
  wideAllowed.store(allowed, std::memory_order_relaxed);
#endif
}

int fixedWeight(double factor) {
  if (!(factor > 0.0)) return 0;  // also NaN
  if (factor >= 1.0) return 256;
  return static_cast<int>(std::lround(factor * 256.0));
}

void fill(Pixel* dst, int count, Pixel value) {
  std::fill_n(dst, std::max(count, 0), value);
}

void scale(Pixel* dst, const Pixel* src, int count, Weight w, Pixel orMask) {
  if (count <= 0) return;
  if (w.rgb == 256 && w.alpha == 256 && orMask == 0) {
    if (dst != src) std::memmove(dst, src, sizeof(Pixel) * static_cast<size_t>(count));
    return;
  }
#ifdef GLOWMARK_WIDE_VECTORS
  if (hasWideVectors()) return scaleWide(dst, src, count, w, orMask);
#endif
  scaleBody<Narrow>(dst, src, count, w, orMask);
}

void blend(Pixel* dst, const Pixel* a, const Pixel* b, int count, Weight wa, Weight wb, Pixel orMask) {
  if (count <= 0) return;
#ifdef GLOWMARK_WIDE_VECTORS
  if (hasWideVectors()) return blendWide(dst, a, b, count, wa, wb, orMask);
#endif
  blendBody<Narrow>(dst, a, b, count, wa, wb, orMask);
}

void blend4(Pixel* dst, const Pixel* s0, const Pixel* s1, const Pixel* s2, const Pixel* s3, int count,
            const std::array<Weight, 4>& weights) {
  if (count <= 0) return;
#ifdef GLOWMARK_WIDE_VECTORS
  if (hasWideVectors()) return blend4Wide(dst, s0, s1, s2, s3, count, weights);
#endif
  blend4Body<Narrow>(dst, s0, s1, s2, s3, count, weights);
}

void blendConstant(Pixel* dst, const Pixel* a, int count, Weight wa, Pixel c, Weight wc) {
  if (count <= 0) return;
#ifdef GLOWMARK_WIDE_VECTORS
  if (hasWideVectors()) return blendConstantWide(dst, a, count, wa, c, wc);
#endif
  blendConstantBody<Narrow>(dst, a, count, wa, c, wc);
}

void resampleMagnified(Pixel* dst, const Pixel* source, const MagnifiedTaps& taps) {
#ifdef GLOWMARK_WIDE_VECTORS
  if (hasWideVectors()) return resampleWide(dst, source, taps);
#endif
  resampleBody<Narrow>(dst, source, taps);
}

void blendMasked(Pixel* dst, const Pixel* a, const Pixel* b, const quint16* weightsB, int count,
                 Weight post) {
  const bool dimmed = post.rgb != 256 || post.alpha != 256;
  for (int i = 0; i < count; ++i) {
    const Pixel mixed = lerp(a[i], b[i], weightsB[i]);
    dst[i] = dimmed ? scalePixel(mixed, post) : mixed;
  }
}

void brighten(Pixel* dst, const Pixel* src, int count, quint32 factor) {
  for (int i = 0; i < count; ++i) {
    const Pixel p = src[i];
    const quint32 alpha = p >> 24;
    Pixel out = p & kOpaqueAlpha;
    for (int shift = 0; shift < 24; shift += 8) {
      const quint64 channel = (p >> shift) & 0xffu;
      const quint64 scaled = (channel * factor + 128) >> 8;
      out |= static_cast<Pixel>(std::min<quint64>(scaled, alpha)) << shift;
    }
    dst[i] = out;
  }
}

}  // namespace glowmark::deck_pixels
