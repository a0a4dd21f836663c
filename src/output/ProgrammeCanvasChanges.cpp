/*
 * Compares two scenes field by field and answers separately for backdrop, subject and text. The
 * accent counts for both backdrop and text, so a single edit can report more than one part.
 */
#include "output/ProgrammeCanvasChanges.h"

#include "scene/JsonCodec.h"

namespace glowmark::programmecanvas {

using json::textEqual;

bool backdropChanged(const Scene& a, const Scene& b) {
  const CelebrationStyle sa = a.visualStyle(), sb = b.visualStyle();
  return !textEqual(a.background, b.background) || !textEqual(a.backgroundImagePath, b.backgroundImagePath) ||
         a.posterPNG != b.posterPNG || !textEqual(a.accent, b.accent) ||
         !textEqual(sa.template_, sb.template_) || !textEqual(sa.fit, sb.fit);
}

// The picture's height is compared as layoutGeometry() returns it, not as a stored field.
bool subjectChanged(const Scene& a, const Scene& b) {
  return !textEqual(a.imagePath, b.imagePath) || a.cutoutPNG != b.cutoutPNG || a.useCutout != b.useCutout ||
         !(a.subjectScale == b.subjectScale) || !(a.subjectX == b.subjectX) ||
         !(a.layoutGeometry().imageY == b.layoutGeometry().imageY);
}

// The whole style is compared here, so a new template or fit reports the text as changed along
// with the backdrop.
bool textChanged(const Scene& a, const Scene& b) {
  const OverlayGeometry ga = a.layoutGeometry(), gb = b.layoutGeometry();
  return !textEqual(a.headline, b.headline) || !textEqual(a.name, b.name) ||
         !textEqual(a.subtitle, b.subtitle) || !textEqual(a.font, b.font) || !(a.textScale == b.textScale) ||
         !textEqual(a.textColor, b.textColor) || !textEqual(a.accent, b.accent) ||
         !textEqual(a.placement, b.placement) || !(a.visualStyle() == b.visualStyle()) ||
         !(ga.textX == gb.textX) || !(ga.textY == gb.textY) || !(ga.textBlockScale == gb.textBlockScale);
}

}  // namespace glowmark::programmecanvas
