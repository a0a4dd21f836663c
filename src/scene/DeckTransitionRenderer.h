#pragma once

#include <QImage>
#include <QRect>
#include <optional>

#include "scene/DeckTransitionEffect.h"

// The mixed programme picture of the two decks, on the CPU.
//
// Coordinates are y-up with the origin at the bottom left, as the canvas and
// the effects' geometry are described: a picture of w × h pixels covers the
// rectangle (0, 0, w, h), and `bounds` is the output rectangle in the same
// plane (x and y are its bottom-left corner). The returned image is exactly
// bounds-sized, Format_ARGB32_Premultiplied, its first scan line being the
// highest row of the bounds; a picture that is the whole result, undimmed, and
// already bounds-sized at the origin comes back as it is (an opaque
// Format_RGB32 picture included), without a copy. Outside a picture there is transparency, so a
// picture smaller than the bounds sits at their bottom left; one larger is cut
// to them. Pictures in Format_ARGB32_Premultiplied or Format_RGB32 are read
// directly, any other format is converted first (a cost on every call).
// Mixing works on the stored 8-bit values, not on linear light.
//
// Every function may be given the previous result to recycle: when that image
// is bounds-sized, in the output format and not shared, its pixels are
// overwritten instead of allocating a new image; otherwise it is just released.
// An empty bounds rectangle, or one too large to allocate, gives a null image.
namespace glowmark::DeckTransitionRenderer {

// Where the mix stands once the channel levels are weighed in.
struct MixPosition {
  std::optional<double> progress;  // none when both weighted levels vanish
  double level = 0.0;
};

// level = (1 − cross)·leftLevel + cross·rightLevel; progress = cross·rightLevel / level
// when level > 1e-6 (and none when level is not a number).
MixPosition mixPosition(double cross, double leftLevel, double rightLevel);

// One effect at one progress, without channel levels. A non-finite cross gives
// the left picture; cross ≤ 0 the left, ≥ 1 the right. whiteLevel (clamped to
// 0…1; not a number counts as 1) is the grey of the dip-to-white picture.
QImage compose(const QImage& left, const QImage& right, double cross, DeckTransitionEffect effect,
               const QRect& bounds, double whiteLevel = 1.0, QImage recycle = QImage());

// The programme frame of the follow mode. Dissolve dims each picture by its own
// channel level and cross-dissolves them by the crossfader itself; every other
// effect runs at the mix position and the result is dimmed by the mix level,
// or is opaque black when there is no mix position. With `overBlack` the drawn mix is shown over
// opaque black and comes back as Format_RGB32 (a picture handed back as it is stays as it is).
QImage composeMix(const QImage& left, const QImage& right, double cross, double leftLevel, double rightLevel,
                  DeckTransitionEffect effect, const QRect& bounds, QImage recycle = QImage(),
                  bool overBlack = false);

}  // namespace glowmark::DeckTransitionRenderer
