#include "scene/DeckTransitionPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The vector helpers below never cross this file, so the note that 32-byte
// vectors are passed differently with and without AVX concerns no caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace glowmark::deck_pixels {
namespace {

// Eight pixels as 32-bit lanes, and the same bits seen as sixteen 16-bit lanes.
// Splitting a pixel into (B, R) and (G, A) halves leaves 8 spare bits above
// each channel, enough for channel · weight ≤ 255 · 256 plus rounding. Without
// AVX2 the compiler runs each operation as two SSE2 (or NEON) halves; on x86-64
// the span kernels are also built for AVX2 and chosen when the processor has it.
typedef quint32 V32 __attribute__((vector_size(32)));
typedef quint16 V16 __attribute__((vector_size(32)));

constexpr int kLanes = 8;

#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define GLOWMARK_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef GLOWMARK_VECTOR_CLONES
#define GLOWMARK_VECTOR_CLONES
#endif
using detail::kLowChannels;

inline V32 broadcast(quint32 word) {
  return V32{} + word;
}

inline V32 load(const Pixel* p) {
  V32 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store(Pixel* p, const V32& v) {
  std::memcpy(p, &v, sizeof v);
}

// Factor vectors matching the (B, R) and (G, A) halves. Built as 32-bit words
// so that the lane order follows the pixel word on either byte order.
struct Factors {
  V16 rb;
  V16 ag;
};

inline Factors factors(Weight w) {
  const auto rgb = static_cast<quint32>(w.rgb);
  const auto alpha = static_cast<quint32>(w.alpha);
  return {reinterpret_cast<V16>(broadcast(rgb | (rgb << 16))),
          reinterpret_cast<V16>(broadcast(rgb | (alpha << 16)))};
}

inline V16 lowHalf(const V32& p) {
  return reinterpret_cast<V16>(p & kLowChannels);
}
inline V16 highHalf(const V32& p) {
  return reinterpret_cast<V16>((p >> 8) & kLowChannels);
}

inline V32 join(const V16& rb, const V16& ag) {
  return reinterpret_cast<V32>(rb) | (reinterpret_cast<V32>(ag) << 8);
}

// Runs `op` on whole groups of eight pixels, and on the remainder through a
// small padded copy, so the tail is computed by exactly the same arithmetic.
// The operations hand their result back through a reference: GCC warns,
// without a location to silence it, about lambdas returning AVX-sized vectors.
template <typename Op>
inline void map1(Pixel* dst, const Pixel* a, int count, Op op) {
  int i = 0;
  V32 out;
  for (; i + kLanes <= count; i += kLanes) {
    op(out, load(a + i));
    store(dst + i, out);
  }
  if (i < count) {
    Pixel ta[kLanes] = {}, td[kLanes];
    const int rest = count - i;
    std::memcpy(ta, a + i, sizeof(Pixel) * rest);
    op(out, load(ta));
    store(td, out);
    std::memcpy(dst + i, td, sizeof(Pixel) * rest);
  }
}

template <typename Op>
inline void map2(Pixel* dst, const Pixel* a, const Pixel* b, int count, Op op) {
  int i = 0;
  V32 out;
  for (; i + kLanes <= count; i += kLanes) {
    op(out, load(a + i), load(b + i));
    store(dst + i, out);
  }
  if (i < count) {
    Pixel ta[kLanes] = {}, tb[kLanes] = {}, td[kLanes];
    const int rest = count - i;
    std::memcpy(ta, a + i, sizeof(Pixel) * rest);
    std::memcpy(tb, b + i, sizeof(Pixel) * rest);
    op(out, load(ta), load(tb));
    store(td, out);
    std::memcpy(dst + i, td, sizeof(Pixel) * rest);
  }
}

}  // namespace

int fixedWeight(double factor) {
  if (!(factor > 0.0)) return 0;  // also NaN
  if (factor >= 1.0) return 256;
  return static_cast<int>(std::lround(factor * 256.0));
}

void fill(Pixel* dst, int count, Pixel value) {
  std::fill_n(dst, std::max(count, 0), value);
}

GLOWMARK_VECTOR_CLONES void scale(Pixel* dst, const Pixel* src, int count, Weight w, Pixel orMask) {
  if (count <= 0) return;
  if (w.rgb == 256 && w.alpha == 256 && orMask == 0) {
    if (dst != src) std::memmove(dst, src, sizeof(Pixel) * count);
    return;
  }
  const Factors f = factors(w);
  const V32 orBits = broadcast(orMask);
  map1(dst, src, count, [&](V32& out, const V32& a) {
    const V16 rb = (lowHalf(a) * f.rb + 128) >> 8;
    const V16 ag = (highHalf(a) * f.ag + 128) >> 8;
    out = join(rb, ag) | orBits;
  });
}

GLOWMARK_VECTOR_CLONES void blend(Pixel* dst, const Pixel* a, const Pixel* b, int count, Weight wa,
                                  Weight wb) {
  if (count <= 0) return;
  const Factors fa = factors(wa);
  const Factors fb = factors(wb);
  map2(dst, a, b, count, [&](V32& out, const V32& pa, const V32& pb) {
    const V16 rb = (lowHalf(pa) * fa.rb + lowHalf(pb) * fb.rb + 128) >> 8;
    const V16 ag = (highHalf(pa) * fa.ag + highHalf(pb) * fb.ag + 128) >> 8;
    out = join(rb, ag);
  });
}

GLOWMARK_VECTOR_CLONES void blend4(Pixel* dst, const Pixel* s0, const Pixel* s1, const Pixel* s2,
                                   const Pixel* s3, int count, const std::array<Weight, 4>& weights) {
  if (count <= 0) return;
  const Factors f0 = factors(weights[0]);
  const Factors f1 = factors(weights[1]);
  const Factors f2 = factors(weights[2]);
  const Factors f3 = factors(weights[3]);
  const auto mix = [&](V32& out, const V32& p0, const V32& p1, const V32& p2, const V32& p3) {
    const V16 rb =
        (lowHalf(p0) * f0.rb + lowHalf(p1) * f1.rb + lowHalf(p2) * f2.rb + lowHalf(p3) * f3.rb + 128) >> 8;
    const V16 ag =
        (highHalf(p0) * f0.ag + highHalf(p1) * f1.ag + highHalf(p2) * f2.ag + highHalf(p3) * f3.ag + 128) >>
        8;
    out = join(rb, ag);
  };
  int i = 0;
  V32 out;
  for (; i + kLanes <= count; i += kLanes) {
    mix(out, load(s0 + i), load(s1 + i), load(s2 + i), load(s3 + i));
    store(dst + i, out);
  }
  if (i < count) {
    Pixel t0[kLanes] = {}, t1[kLanes] = {}, t2[kLanes] = {}, t3[kLanes] = {}, td[kLanes];
    const size_t rest = sizeof(Pixel) * static_cast<size_t>(count - i);
    std::memcpy(t0, s0 + i, rest);
    std::memcpy(t1, s1 + i, rest);
    std::memcpy(t2, s2 + i, rest);
    std::memcpy(t3, s3 + i, rest);
    mix(out, load(t0), load(t1), load(t2), load(t3));
    store(td, out);
    std::memcpy(dst + i, td, rest);
  }
}

GLOWMARK_VECTOR_CLONES void blendConstant(Pixel* dst, const Pixel* a, int count, Weight wa, Pixel c,
                                          Weight wc) {
  if (count <= 0) return;
  const Factors fa = factors(wa);
  const Factors fc = factors(wc);
  const V32 constant = broadcast(c);
  const V16 crb = lowHalf(constant) * fc.rb + 128;
  const V16 cag = highHalf(constant) * fc.ag + 128;
  map1(dst, a, count, [&](V32& out, const V32& pa) {
    const V16 rb = (lowHalf(pa) * fa.rb + crb) >> 8;
    const V16 ag = (highHalf(pa) * fa.ag + cag) >> 8;
    out = join(rb, ag);
  });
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

GLOWMARK_VECTOR_CLONES void resampleMagnified(Pixel* dst, const Pixel* source, const MagnifiedTaps& taps) {
  static_assert(kResampleGroup == kLanes);
  const V16 full = reinterpret_cast<V16>(broadcast(256u | (256u << 16)));
  const size_t groups = taps.first.size();
  for (size_t g = 0; g < groups; ++g) {
    const size_t x = g * kLanes;
    const Pixel* at = source + taps.first[g];
    // Lanes after the repeated tap read one pixel further back than a plain run would.
    const V32 back = load(taps.back.data() + x);
    const V32 previous = load(at - 1);
    const V32 current = load(at);
    const V32 next = load(at + 1);
    const V32 lower = (previous & back) | (current & ~back);
    const V32 upper = (current & back) | (next & ~back);
    const V16 wu = reinterpret_cast<V16>(load(taps.weight.data() + x));
    const V16 wl = full - wu;
    const V16 rb = (lowHalf(lower) * wl + lowHalf(upper) * wu + 128) >> 8;
    const V16 ag = (highHalf(lower) * wl + highHalf(upper) * wu + 128) >> 8;
    store(dst + x, join(rb, ag));
  }
}

}  // namespace glowmark::deck_pixels
