#pragma once

#include "scene/Scene.h"

// Which parts of the programme canvas a new scene touches. Texts and data compare by
// value, numbers by plain equality (so a NaN always counts as a change), and the media
// fields (movie, CD+G pair, karaoke flags, looping) play no part: the canvas never draws them.
namespace glowmark::programmecanvas {

// Preset background, backdrop picture, poster, accent, template or fit.
bool backdropChanged(const Scene& before, const Scene& after);

// Photo, cut-out and its switch, subject scale and offset, the picture's height in the geometry.
bool subjectChanged(const Scene& before, const Scene& after);

// The three texts, font, text scale and colour, accent, placement, the whole style, and the
// text block's position and scale in the geometry.
bool textChanged(const Scene& before, const Scene& after);

}  // namespace glowmark::programmecanvas
