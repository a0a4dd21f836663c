#pragma once

#include <QtGlobal>

// What each drawing cache may hold, in bytes. Every cache drops its least recently
// used entries to stay within its share (keeping at least the newest one), so that a
// night of hundreds of names, designs and photos needs no more memory than its first
// hour. Together the shares come to about 185 MB at most, most of it only with photos.
// (The fitted message layouts are a few hundred small records and are counted, not weighed.)
namespace glowmark::cache_budget {

inline constexpr qsizetype kMiB = qsizetype(1) << 20;
inline constexpr qsizetype kCanvasBytes = qsizetype(1920) * 1080 * 4;

// Rasterised texts and their shadows, reused while a text moves.
inline constexpr qsizetype kTextSprites = 32 * kMiB;
// Marquee strips, up to 13,000 × 230 pixels each.
inline constexpr qsizetype kMarqueeStrips = 24 * kMiB;
// Opaque backdrop layers and the layers below the text of recent scenes.
inline constexpr qsizetype kBackdropLayers = 2 * kCanvasBytes;
inline constexpr qsizetype kStillLayers = 3 * kCanvasBytes;
// Photos and backdrop pictures scaled down to the size they are drawn at.
inline constexpr qsizetype kReducedPictures = 3 * kCanvasBytes;
// Decoded photos, backdrop pictures and cut-outs: a 12-megapixel photo is 48 MB.
inline constexpr qsizetype kDecodedPictures = 64 * kMiB;

}  // namespace glowmark::cache_budget
