#include "scene/DeckTransitionRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "scene/DeckTransitionPixels.h"

namespace glowmark::DeckTransitionRenderer {
namespace {

using deck_pixels::Pixel;
using deck_pixels::Weight;

constexpr double kLevelFloor = 1e-6;
constexpr Pixel kTransparent = 0;
constexpr Pixel kOpaqueBlack = deck_pixels::kOpaqueAlpha;
constexpr double kZoomRange = 0.12;
constexpr double kFeatherShare = 0.025;
constexpr double kMinFeather = 1.0;
// Brightening beyond this only matters for channels of 0, which stay 0.
constexpr double kMaxGain = 256.0;

enum class Side { left, right };

QImage readable(const QImage& image) {
  if (image.isNull()) return image;
  const QImage::Format format = image.format();
  if (format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32) return image;
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The output image, written row by row.
class Target {
 public:
  explicit Target(QImage& image)
      : bits_(reinterpret_cast<Pixel*>(image.bits())),
        stride_(image.bytesPerLine() / static_cast<qsizetype>(sizeof(Pixel))),
        width_(image.width()),
        height_(image.height()) {}
  Pixel* row(int y) const { return bits_ + stride_ * y; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  Pixel* bits_;
  qsizetype stride_;
  int width_;
  int height_;
};

// The columns [begin, end) of one output row that a picture covers; pixels[0]
// is the picture's pixel at column `begin`.
struct Span {
  const Pixel* pixels = nullptr;
  int begin = 0;
  int end = 0;
  bool empty() const { return begin >= end; }
};

// A picture moved by whole pixels and seen from the output grid. This is the
// one place where the y-up plane meets the top-down scan lines: output row 0 is
// the highest row of the bounds, a picture's y-up row j is its scan line h−1−j,
// and a positive dy moves the picture up on screen.
class PlacedPicture {
 public:
  PlacedPicture(const QImage& image, const QRect& bounds, qint64 dx = 0, qint64 dy = 0)
      : image_(image),
        width_(image.isNull() ? 0 : image.width()),
        height_(image.isNull() ? 0 : image.height()),
        outWidth_(bounds.width()),
        // Picture column of output column 0, and picture y-up row of output row 0.
        column0_(static_cast<qint64>(bounds.x()) - dx),
        row0_(static_cast<qint64>(bounds.y()) + bounds.height() - 1 - dy) {}

  Span span(int outRow) const {
    const qint64 j = row0_ - outRow;
    if (j < 0 || j >= height_) return {};
    const qint64 begin = std::max<qint64>(0, -column0_);
    const qint64 end = std::min<qint64>(outWidth_, width_ - column0_);
    if (begin >= end) return {};
    const auto* line =
        reinterpret_cast<const Pixel*>(image_.constScanLine(static_cast<int>(height_ - 1 - j)));
    return {line + (column0_ + begin), static_cast<int>(begin), static_cast<int>(end)};
  }

  // The whole output row, transparent outside the picture. Points into the
  // picture when it covers the row, else is built in `scratch`.
  const Pixel* row(int outRow, Pixel* scratch) const {
    const Span s = span(outRow);
    if (s.begin == 0 && s.end == outWidth_) return s.pixels;
    if (s.empty()) {
      deck_pixels::fill(scratch, outWidth_, kTransparent);
      return scratch;
    }
    deck_pixels::fill(scratch, s.begin, kTransparent);
    std::copy(s.pixels, s.pixels + (s.end - s.begin), scratch + s.begin);
    deck_pixels::fill(scratch + s.end, outWidth_ - s.end, kTransparent);
    return scratch;
  }

 private:
  const QImage& image_;
  qint64 width_;
  qint64 height_;
  qint64 outWidth_;
  qint64 column0_;
  qint64 row0_;
};

// A picture scaled about the centre of the bounds, sampled bilinearly at the
// output pixel centres; outside the picture counts as transparent. Sampling is
// split: each scan line is first resampled horizontally to the output width
// (the taps depend only on the column and are worked out once), and since the
// zoom only magnifies, consecutive output rows share their scan lines, so two
// cached lines serve a whole row and the vertical step happens in the mix.
class ZoomedPicture {
 public:
  // The two resampled lines around an output row, and the upper one's weight (0 to 255).
  struct Rows {
    const Pixel* lower;
    const Pixel* upper;
    int weight;
  };

  ZoomedPicture(const QImage& image, const QRect& bounds, double scale)
      : image_(image),
        width_(image.isNull() ? 0 : image.width()),
        height_(image.isNull() ? 0 : image.height()),
        outWidth_(bounds.width()),
        scale_(scale),
        centreY_(bounds.y() + bounds.height() / 2.0),
        topY_(static_cast<double>(bounds.y()) + bounds.height() - 1),
        tapIndex_(static_cast<size_t>(outWidth_)),
        tapWeight_(static_cast<size_t>(outWidth_)),
        // Three output-wide lines: all transparent, and the two cache slots.
        lines_(static_cast<size_t>(outWidth_) * 3, kTransparent) {
    const double centreX = bounds.x() + bounds.width() / 2.0;
    for (int x = 0; x < outWidth_; ++x) {
      const double source = (bounds.x() + x + 0.5 - centreX) / scale_ + centreX - 0.5;
      const auto [index, weight] = taps(source);
      // A lower tap of −1 or an upper tap of `width` reads transparency.
      if (index < -1 || index > width_ - 1) continue;
      if (firstColumn_ < 0) firstColumn_ = x;
      endColumn_ = x + 1;
      tapIndex_[static_cast<size_t>(x)] = static_cast<int>(index);
      tapWeight_[static_cast<size_t>(x)] = static_cast<quint32>(weight) * 0x10001u;
    }
    // Whole groups of columns whose taps the vector path may read; the columns
    // around them (the picture's borders) are sampled one by one.
    if (firstColumn_ >= 0) {
      constexpr int kGroup = deck_pixels::kResampleGroup;
      int x = firstColumn_;
      while (x < endColumn_ && tapIndex_[static_cast<size_t>(x)] < 1) ++x;
      groupBegin_ = groupEnd_ = x;
      while (groupEnd_ + kGroup <= endColumn_ &&
             tapIndex_[static_cast<size_t>(groupEnd_)] + kGroup <= width_ - 1 &&
             deck_pixels::magnifiedGroup(tapIndex_.data() + groupEnd_)) {
        const int first = tapIndex_[static_cast<size_t>(groupEnd_)];
        groupTaps_.first.push_back(first);
        for (int k = 0; k < kGroup; ++k) {
          const size_t column = static_cast<size_t>(groupEnd_ + k);
          groupTaps_.back.push_back(tapIndex_[column] != first + k ? ~0u : 0u);
          groupTaps_.weight.push_back(tapWeight_[column]);
        }
        groupEnd_ += kGroup;
      }
    }
  }

  Rows rows(int outRow) {
    const double source = (topY_ - outRow + 0.5 - centreY_) / scale_ + centreY_ - 0.5;
    const auto [lower, weight] = taps(source);
    const Pixel* below = line(lower, lower + 1);
    const Pixel* above = line(lower + 1, lower);
    return {below, above, weight};
  }

 private:
  struct Taps {
    qint64 index;  // the lower tap
    int weight;    // of the upper tap, 0 to 255
  };

  // Pixel centres sit at k + 0.5; `position` is already shifted by that half.
  static Taps taps(double position) {
    constexpr double kFar = 1e15;
    if (!(std::abs(position) < kFar)) return {std::numeric_limits<qint64>::min() / 2, 0};
    const double lower = std::floor(position);
    auto index = static_cast<qint64>(lower);
    int weight = static_cast<int>(std::lround((position - lower) * 256.0));
    if (weight >= 256) {
      ++index;
      weight = 0;
    }
    return {index, weight};
  }

  Pixel* slot(int i) { return lines_.data() + static_cast<size_t>(outWidth_) * static_cast<size_t>(1 + i); }

  // The picture's y-up row `yUp` resampled to the output width; `keep` is the
  // other row still needed, whose slot must not be reused.
  const Pixel* line(qint64 yUp, qint64 keep) {
    if (yUp < 0 || yUp >= height_ || firstColumn_ < 0) return lines_.data();
    for (int i = 0; i < 2; ++i) {
      if (cached_[i] == yUp) return slot(i);
    }
    const int i = cached_[0] == keep ? 1 : 0;
    cached_[i] = yUp;
    Pixel* dst = slot(i);
    const auto* src =
        reinterpret_cast<const Pixel*>(image_.constScanLine(static_cast<int>(height_ - 1 - yUp)));
    const auto edge = [&](int x) {
      const int index = tapIndex_[static_cast<size_t>(x)];
      const Pixel a = index >= 0 ? src[index] : kTransparent;
      const Pixel b = index + 1 < width_ ? src[index + 1] : kTransparent;
      dst[x] = deck_pixels::lerp(a, b, static_cast<int>(tapWeight_[static_cast<size_t>(x)] & 0xffffu));
    };
    for (int x = firstColumn_; x < groupBegin_; ++x) edge(x);
    deck_pixels::resampleMagnified(dst + groupBegin_, src, groupTaps_);
    for (int x = groupEnd_; x < endColumn_; ++x) edge(x);
    prefetchLine(yUp - 1);
    return dst;
  }

  // The next row down is needed soon. Its scan line starts a new memory page
  // or two, where the processor's own prefetching would stall first.
  void prefetchLine(qint64 yUp) const {
    if (yUp < 0 || yUp >= height_) return;
    const auto* bytes = image_.constScanLine(static_cast<int>(height_ - 1 - yUp));
    const qsizetype length = static_cast<qsizetype>(width_) * static_cast<qsizetype>(sizeof(Pixel));
    constexpr qsizetype kCacheLine = 64;
    for (qsizetype offset = 0; offset < length; offset += kCacheLine) __builtin_prefetch(bytes + offset);
  }

  const QImage& image_;
  int width_;
  int height_;
  int outWidth_;
  double scale_;
  double centreY_;
  double topY_;
  std::vector<int> tapIndex_;
  std::vector<quint32> tapWeight_;  // the upper tap's weight in both 16-bit halves
  std::vector<Pixel> lines_;
  qint64 cached_[2] = {-1, -1};
  int firstColumn_ = -1;  // columns [first, end) see the picture; the rest stay transparent
  int endColumn_ = -1;
  deck_pixels::MagnifiedTaps groupTaps_;
  int groupBegin_ = 0;  // columns [groupBegin, groupEnd) take the vector path
  int groupEnd_ = 0;
};

// Colour weight folded with the final dim (alpha is never dimmed).
Weight dimmed(int weight, Weight post) {
  return {(weight * post.rgb + 128) >> 8, weight};
}

quint32 brightGain(double gain) {
  return static_cast<quint32>(std::lround(std::min(gain, kMaxGain) * 256.0));
}

// dst = src · gain with alpha kept, for any gain, then OR `orMask`.
void dimRow(Pixel* dst, const Pixel* src, int count, double gain, Pixel orMask = 0) {
  if (gain > 1.0) {
    deck_pixels::brighten(dst, src, count, brightGain(gain));
    if (orMask != 0) deck_pixels::scale(dst, dst, count, Weight{}, orMask);
  } else {
    deck_pixels::scale(dst, src, count, Weight{deck_pixels::fixedWeight(gain), 256}, orMask);
  }
}

// A picture on its own, dimmed by `gain`, transparent outside it; every pixel ORed with `orMask`.
void drawPicture(const Target& out, const QImage& image, const QRect& bounds, double gain, Pixel orMask = 0) {
  const PlacedPicture picture(image, bounds);
  const Pixel outside = kTransparent | orMask;
  for (int y = 0; y < out.height(); ++y) {
    Pixel* dst = out.row(y);
    const Span s = picture.span(y);
    if (s.empty()) {
      deck_pixels::fill(dst, out.width(), outside);
      continue;
    }
    deck_pixels::fill(dst, s.begin, outside);
    dimRow(dst + s.begin, s.pixels, s.end - s.begin, gain, orMask);
    deck_pixels::fill(dst + s.end, out.width() - s.end, outside);
  }
}

// dissolve(dim(left, leftGain), dim(right, rightGain), t), every pixel ORed with `orMask`.
void drawDissolve(const Target& out, const QImage& left, const QImage& right, const QRect& bounds, double t,
                  double leftGain, double rightGain, Pixel orMask = 0) {
  const PlacedPicture a(left, bounds);
  const PlacedPicture b(right, bounds);
  const int tb = deck_pixels::fixedWeight(t);
  const int ta = 256 - tb;
  const int w = out.width();
  std::vector<Pixel> scratch(static_cast<size_t>(w) * 2);
  Pixel* sa = scratch.data();
  Pixel* sb = sa + w;
  if (leftGain <= 1.0 && rightGain <= 1.0) {
    // Both dims fold into the dissolve's weights: one pass.
    const Weight wa{std::min(ta, (deck_pixels::fixedWeight(leftGain) * ta + 128) >> 8), ta};
    const Weight wb{std::min(tb, (deck_pixels::fixedWeight(rightGain) * tb + 128) >> 8), tb};
    for (int y = 0; y < out.height(); ++y) {
      deck_pixels::blend(out.row(y), a.row(y, sa), b.row(y, sb), w, wa, wb, orMask);
    }
    return;
  }
  for (int y = 0; y < out.height(); ++y) {
    const Pixel* ra = a.row(y, sa);
    const Pixel* rb = b.row(y, sb);
    dimRow(sa, ra, w, leftGain);
    dimRow(sb, rb, w, rightGain);
    deck_pixels::blend(out.row(y), sa, sb, w, Weight{ta, ta}, Weight{tb, tb}, orMask);
  }
}

// The feather band of a wipe: the right picture's weight for every column, and
// the columns where only one picture shows.
struct WipeMask {
  std::vector<quint16> rightWeight;
  int bandBegin = 0;  // columns before it show one picture, from `bandEnd` the other
  int bandEnd = 0;
};

WipeMask wipeMask(const QRect& bounds, double p, bool fromLeft) {
  const int w = bounds.width();
  const double f = fromLeft ? p : 1.0 - p;
  const double edge = bounds.x() + w * f;
  const double feather = std::max(kFeatherShare * w, kMinFeather);
  const double start = edge - feather;
  WipeMask mask;
  mask.rightWeight.resize(static_cast<size_t>(w));
  mask.bandBegin = w;
  mask.bandEnd = 0;
  for (int x = 0; x < w; ++x) {
    // The gradient runs from colour 0 at `start` to colour 1 at edge + feather,
    // evaluated at the pixel centre; the mask is white where the right picture shows.
    const double u = std::clamp((bounds.x() + x + 0.5 - start) / (2.0 * feather), 0.0, 1.0);
    const double white = fromLeft ? 1.0 - u : u;
    const int weight = deck_pixels::fixedWeight(white);
    mask.rightWeight[static_cast<size_t>(x)] = static_cast<quint16>(weight);
    if (weight != 0 && weight != 256) {
      mask.bandBegin = std::min(mask.bandBegin, x);
      mask.bandEnd = x + 1;
    }
  }
  if (mask.bandBegin > mask.bandEnd) {
    // No partial column: the band is empty at the first column that changes side.
    int x = 1;
    while (x < w && mask.rightWeight[static_cast<size_t>(x)] == mask.rightWeight[0]) ++x;
    mask.bandBegin = mask.bandEnd = x;
  }
  return mask;
}

void drawWipe(const Target& out, const QImage& left, const QImage& right, const QRect& bounds, double p,
              bool fromLeft, Weight post) {
  const PlacedPicture a(left, bounds);
  const PlacedPicture b(right, bounds);
  const WipeMask mask = wipeMask(bounds, p, fromLeft);
  const int w = out.width();
  std::vector<Pixel> scratch(static_cast<size_t>(w) * 2);
  Pixel* sa = scratch.data();
  Pixel* sb = sa + w;
  const quint16* weights = mask.rightWeight.data();
  for (int y = 0; y < out.height(); ++y) {
    Pixel* dst = out.row(y);
    const Pixel* ra = a.row(y, sa);
    const Pixel* rb = b.row(y, sb);
    // The columns before the band and after it each show one picture whole.
    const Pixel* head = weights[0] == 256 ? rb : ra;
    const Pixel* tail = weights[w - 1] == 256 ? rb : ra;
    deck_pixels::scale(dst, head, mask.bandBegin, post);
    deck_pixels::blendMasked(dst + mask.bandBegin, ra + mask.bandBegin, rb + mask.bandBegin,
                             weights + mask.bandBegin, mask.bandEnd - mask.bandBegin, post);
    deck_pixels::scale(dst + mask.bandEnd, tail + mask.bandEnd, w - mask.bandEnd, post);
  }
}

// The right picture over the left one over opaque black, both moved by whole
// pixels (y-up translations). Rounding keeps both pictures sharp and makes
// their seams meet without a gap.
void drawPush(const Target& out, const QImage& left, const QImage& right, const QRect& bounds, qint64 leftDx,
              qint64 leftDy, qint64 rightDx, qint64 rightDy, Weight post) {
  const PlacedPicture a(left, bounds, leftDx, leftDy);
  const PlacedPicture b(right, bounds, rightDx, rightDy);
  const int w = out.width();
  const Pixel black = deck_pixels::scalePixel(kOpaqueBlack, post);
  for (int y = 0; y < out.height(); ++y) {
    Pixel* dst = out.row(y);
    const Span sa = a.span(y);
    const Span sb = b.span(y);
    // Over opaque black a premultiplied pixel keeps its colour and becomes opaque.
    int x = 0;
    while (x < w) {
      const bool inA = !sa.empty() && x >= sa.begin && x < sa.end;
      const bool inB = !sb.empty() && x >= sb.begin && x < sb.end;
      int next = w;
      for (int edge : {sa.begin, sa.end, sb.begin, sb.end}) {
        if (edge > x && edge < next) next = edge;
      }
      const int count = next - x;
      if (inA && inB) {
        for (int i = x; i < next; ++i) {
          const Pixel under = sa.pixels[i - sa.begin] | kOpaqueBlack;
          dst[i] = deck_pixels::scalePixel(deck_pixels::over(sb.pixels[i - sb.begin], under), post);
        }
      } else if (inB) {
        deck_pixels::scale(dst + x, sb.pixels + (x - sb.begin), count, post, kOpaqueBlack);
      } else if (inA) {
        deck_pixels::scale(dst + x, sa.pixels + (x - sa.begin), count, post, kOpaqueBlack);
      } else {
        deck_pixels::fill(dst + x, count, black);
      }
      x = next;
    }
  }
}

// The two scaled pictures are dissolved while the vertical half of their
// bilinear sampling is done: one pass over four resampled lines per row.
void drawZoom(const Target& out, const QImage& left, const QImage& right, const QRect& bounds, double p,
              Weight post) {
  const double s = kZoomRange * p;
  ZoomedPicture a(left, bounds, 1.0 + s);
  ZoomedPicture b(right, bounds, 1.0 + kZoomRange - s);
  const int tb = deck_pixels::fixedWeight(p);
  const int ta = 256 - tb;
  for (int y = 0; y < out.height(); ++y) {
    const ZoomedPicture::Rows ra = a.rows(y);
    const ZoomedPicture::Rows rb = b.rows(y);
    const int a1 = (ra.weight * ta + 128) >> 8;
    const int b1 = (rb.weight * tb + 128) >> 8;
    deck_pixels::blend4(out.row(y), ra.lower, ra.upper, rb.lower, rb.upper, out.width(),
                        {dimmed(ta - a1, post), dimmed(a1, post), dimmed(tb - b1, post), dimmed(b1, post)});
  }
}

// One picture dimmed by `k` (0 to 1) and then by the final dim.
void drawDip(const Target& out, const QImage& image, const QRect& bounds, double k, Weight post) {
  const PlacedPicture picture(image, bounds);
  const Weight weight{(deck_pixels::fixedWeight(k) * post.rgb + 128) >> 8, 256};
  std::vector<Pixel> scratch(static_cast<size_t>(out.width()));
  for (int y = 0; y < out.height(); ++y) {
    deck_pixels::scale(out.row(y), picture.row(y, scratch.data()), out.width(), weight);
  }
}

// dissolve(picture, white, t) when the picture comes first, dissolve(white, picture, t) otherwise.
void drawDipWhite(const Target& out, const QImage& image, const QRect& bounds, double t, bool pictureFirst,
                  Pixel white, Weight post) {
  const PlacedPicture picture(image, bounds);
  const int tb = deck_pixels::fixedWeight(t);
  const int ta = 256 - tb;
  const Weight pictureWeight = dimmed(pictureFirst ? ta : tb, post);
  const Weight whiteWeight = dimmed(pictureFirst ? tb : ta, post);
  std::vector<Pixel> scratch(static_cast<size_t>(out.width()));
  for (int y = 0; y < out.height(); ++y) {
    deck_pixels::blendConstant(out.row(y), picture.row(y, scratch.data()), out.width(), pictureWeight, white,
                               whiteWeight);
  }
}

Pixel whitePixel(double whiteLevel) {
  const double level = std::isnan(whiteLevel) ? 1.0 : std::clamp(whiteLevel, 0.0, 1.0);
  const auto grey = static_cast<Pixel>(std::lround(level * 255.0));
  return kOpaqueBlack | (grey << 16) | (grey << 8) | grey;
}

// Which picture `compose` answers whole, if any.
std::optional<Side> wholePicture(double cross) {
  if (!std::isfinite(cross)) return Side::left;
  const double p = std::max(cross, 0.0);
  if (p >= 1.0) return Side::right;
  if (p <= 0.0) return Side::left;
  return std::nullopt;
}

// compose, then dimmed by `gain` (1 for compose itself; the mix level for composeMix).
void drawCompose(const Target& out, const QImage& left, const QImage& right, double cross,
                 DeckTransitionEffect effect, const QRect& bounds, double whiteLevel, double gain) {
  if (const auto side = wholePicture(cross)) {
    drawPicture(out, *side == Side::left ? left : right, bounds, gain);
    return;
  }
  // A brightening dim saturates, so it cannot be folded into the weights: it runs afterwards.
  const bool brightens = gain > 1.0;
  const Weight post{brightens ? 256 : deck_pixels::fixedWeight(gain), 256};
  const double p = cross;
  const int w = bounds.width();
  const int h = bounds.height();
  switch (effect) {
    case DeckTransitionEffect::dissolve: {
      const double k = brightens ? 1.0 : gain;
      drawDissolve(out, left, right, bounds, p, k, k);
      break;
    }
    case DeckTransitionEffect::wipeLeft:
    case DeckTransitionEffect::wipeRight:
      drawWipe(out, left, right, bounds, p, effect == DeckTransitionEffect::wipeLeft, post);
      break;
    case DeckTransitionEffect::pushLeft: {
      const qint64 moved = std::llround(p * w);
      drawPush(out, left, right, bounds, -moved, 0, w - moved, 0, post);
      break;
    }
    case DeckTransitionEffect::pushUp: {
      const qint64 moved = std::llround(p * h);
      drawPush(out, left, right, bounds, 0, moved, 0, -(h - moved), post);
      break;
    }
    case DeckTransitionEffect::zoom:
      drawZoom(out, left, right, bounds, p, post);
      break;
    case DeckTransitionEffect::dipBlack:
      if (p < 0.5) {
        drawDip(out, left, bounds, 1.0 - 2.0 * p, post);
      } else {
        drawDip(out, right, bounds, 2.0 * p - 1.0, post);
      }
      break;
    case DeckTransitionEffect::dipWhite:
      if (p < 0.5) {
        drawDipWhite(out, left, bounds, 2.0 * p, true, whitePixel(whiteLevel), post);
      } else {
        drawDipWhite(out, right, bounds, 2.0 * p - 1.0, false, whitePixel(whiteLevel), post);
      }
      break;
  }
  if (brightens) {
    for (int y = 0; y < out.height(); ++y) {
      deck_pixels::brighten(out.row(y), out.row(y), out.width(), brightGain(gain));
    }
  }
}

// The image to draw into: the recycled one when it fits and is not shared.
QImage targetImage(const QRect& bounds, QImage recycle) {
  if (bounds.width() <= 0 || bounds.height() <= 0) return QImage();
  if (recycle.size() == bounds.size() && recycle.format() == QImage::Format_ARGB32_Premultiplied &&
      recycle.isDetached()) {
    return recycle;
  }
  recycle = QImage();
  return QImage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
}

// A picture answered whole and undimmed can be handed back as it is when it
// already has the output's size and place, in the output format or opaque.
bool usableAsIs(const QImage& picture, const QRect& bounds) {
  return (picture.format() == QImage::Format_ARGB32_Premultiplied ||
          picture.format() == QImage::Format_RGB32) &&
         bounds.topLeft() == QPoint(0, 0) && picture.size() == bounds.size();
}

// The pictures composed by `effect` at `progress` with `gain`; a whole picture at full gain that
// already fits the bounds is handed back as it is.
QImage composeAt(const QImage& left, const QImage& right, double progress, DeckTransitionEffect effect,
                 const QRect& bounds, double whiteLevel, double gain, QImage recycle) {
  if (const auto side = wholePicture(progress); side && gain == 1.0) {
    const QImage& picture = *side == Side::left ? left : right;
    if (usableAsIs(picture, bounds)) return picture;
  }
  const QImage a = readable(left);
  const QImage b = readable(right);
  QImage result = targetImage(bounds, std::move(recycle));
  if (result.isNull()) return result;
  drawCompose(Target(result), a, b, progress, effect, bounds, whiteLevel, gain);
  return result;
}

// A premultiplied colour over black is that colour at full alpha: the mix over black, in place.
void putOverBlack(QImage& image) {
  const Target out(image);
  for (int y = 0; y < out.height(); ++y)
    deck_pixels::scale(out.row(y), out.row(y), out.width(), Weight{}, kOpaqueBlack);
  image.reinterpretAsFormat(QImage::Format_RGB32);
}

}  // namespace

MixPosition mixPosition(double cross, double leftLevel, double rightLevel) {
  const double level = (1.0 - cross) * leftLevel + cross * rightLevel;
  if (level > kLevelFloor) return {cross * rightLevel / level, level};
  return {std::nullopt, level};
}

QImage compose(const QImage& left, const QImage& right, double cross, DeckTransitionEffect effect,
               const QRect& bounds, double whiteLevel, QImage recycle) {
  if (bounds.width() <= 0 || bounds.height() <= 0) return QImage();
  return composeAt(left, right, cross, effect, bounds, whiteLevel, 1.0, std::move(recycle));
}

QImage composeMix(const QImage& left, const QImage& right, double cross, double leftLevel, double rightLevel,
                  DeckTransitionEffect effect, const QRect& bounds, QImage recycle, bool overBlack) {
  if (bounds.width() <= 0 || bounds.height() <= 0) return QImage();
  if (effect == DeckTransitionEffect::dissolve) {
    const auto side = wholePicture(cross);
    if (side) {
      const bool isLeft = *side == Side::left;
      const QImage& picture = isLeft ? left : right;
      if ((isLeft ? leftLevel : rightLevel) == 1.0 && usableAsIs(picture, bounds)) return picture;
    }
    const QImage a = readable(left);
    const QImage b = readable(right);
    QImage result = targetImage(bounds, std::move(recycle));
    if (result.isNull()) return result;
    // The dissolve is the mix drawn most: over black it becomes opaque in the same pass.
    const Pixel backdrop = overBlack ? kOpaqueBlack : kTransparent;
    const Target out(result);
    if (side) {
      const bool isLeft = *side == Side::left;
      drawPicture(out, isLeft ? a : b, bounds, isLeft ? leftLevel : rightLevel, backdrop);
    } else {
      drawDissolve(out, a, b, bounds, cross, leftLevel, rightLevel, backdrop);
    }
    if (overBlack) result.reinterpretAsFormat(QImage::Format_RGB32);
    return result;
  }
  const MixPosition mix = mixPosition(cross, leftLevel, rightLevel);
  if (!mix.progress) {
    QImage result = targetImage(bounds, std::move(recycle));
    if (!result.isNull()) result.fill(kOpaqueBlack);
    if (overBlack) result.reinterpretAsFormat(QImage::Format_RGB32);
    return result;
  }
  QImage result = composeAt(left, right, *mix.progress, effect, bounds, 1.0, mix.level, std::move(recycle));
  const bool handedBack = result.cacheKey() == left.cacheKey() || result.cacheKey() == right.cacheKey();
  if (overBlack && !result.isNull() && !handedBack) putOverBlack(result);
  return result;
}

}  // namespace glowmark::DeckTransitionRenderer
