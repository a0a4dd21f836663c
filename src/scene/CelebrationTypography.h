#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <optional>

#include "scene/Scene.h"
#include "scene/SceneText.h"

// The text of a celebration on the 1920×1080 programme canvas (y up): headline,
// main message (the scene's name, fitted by shrinking and wrapping), subtitle,
// flourish, the template's ornaments, the text motions and the marquee strip.
// Stateless; every drawing function draws through the painter it is given,
// whose coordinates are the canvas's (in Qt's y-down orientation).
namespace glowmark::CelebrationTypography {

using TextAttributes = scenetext::TextAttributes;

// The result of fitting the main message.
struct MainMessageLayout {
  QFont font;
  QRectF rect;  // canvas coordinates, y up: x and y of the lower-left corner, width, height
  int lineCount = 0;
  bool wrapped = false;
  bool overflow = false;
  double headlineY = 0;  // lower edge of the headline's line box
  double subtitleY = 0;  // lower edge of the subtitle's line box
  double flourishY = 0;
};

// The part of the picture that text may use: the title-safe area (5 % in from
// every edge), or for "Neon" the inside of its inner frame line, whose corners
// are rounded.
struct SafeArea {
  QRectF rect;  // canvas coordinates, y up
  double cornerRadius = 0;

  // The box lies inside, corners included.
  bool contains(const QRectF& box) const;
};

// One text of the block as it is drawn at rest.
struct TextBlock {
  QString text;               // as drawn: cut to 180 characters, the headline in upper case
  TextAttributes attributes;  // full colour; motions change only the opacity
  QRectF rect;                // canvas coordinates (y up) inside the block, before the placement
};

// Where the headline, message, subtitle and flourish go, from the fitted
// message and the fonts' real metrics, and how the block is placed on the
// picture: every text (each line of it) and the flourish stay inside the safe
// area and clear of each other. The scene's geometry is followed as far as that
// allows: a block that would leave the safe area is moved in, never scaled.
struct TextPlacement {
  MainMessageLayout layout;           // as fitted; its rect may be moved with the block
  std::optional<TextBlock> headline;  // each absent when its text is empty
  std::optional<TextBlock> message;
  std::optional<TextBlock> subtitle;
  double flourishY = 0;            // canvas coordinates inside the block
  std::optional<QRectF> flourish;  // the flourish's box, with the flair on
  OverlayGeometry geometry;        // the placement in force: textX, textY, textBlockScale
  // False when the blocks cannot be fitted so (too tall or too wide for the
  // safe area); the overflow notice then refuses the scene.
  bool fits = true;
};

// The safe area of the scene's template.
SafeArea safeArea(const Scene& scene);

// The placement of the scene's text at rest (recent answers are kept).
TextPlacement textPlacement(const Scene& scene);

// The canvas points of a block placed with a geometry (the block scaled about the
// canvas centre, then moved), in Qt's y-down orientation: what draw() applies.
QTransform placementTransform(const OverlayGeometry& geometry);

// "Spotlight", "Editorial", "Neon", "Classic".
const QStringList& templates();

// f: the scene's textScale within 0.45…1.6, 0.45 when it is not a number.
double textFactor(const Scene& scene);

// The font of the scene's type style at a size.
QFont font(const Scene& scene, double size);

// The resting vertical centre of the main message: 790 "Top", 290 "Bottom", else 545.
double centerY(const Scene& scene);

// The shared text style: centred with tail truncation (or, not centred, left
// aligned and clipped), the canvas's text shadow, kerning equal to the tracking.
TextAttributes attributes(const QFont& font, const QColor& color, double tracking, bool centered);
// The shared text style, centred and wrapped at word boundaries, with line
// spacing max(0.025 × the point size, 2).
TextAttributes wrappingAttributes(const QFont& font, const QColor& color, double tracking);

// Fits the main message; without a factor, f is used.
MainMessageLayout mainMessageLayout(const Scene& scene, std::optional<double> factor = std::nullopt);

// The notice the workspace shows when the main message, or the block of texts
// around it, cannot be fitted; nothing with the motion "Marquee".
std::optional<QString> overflowNotice(const Scene& scene);

// Draws the template's ornaments into a canvas rectangle (y up).
void backdrop(QPainter& painter, const Scene& scene, const QRectF& rect);

// Draws headline, message, subtitle and flourish with the scene's motion at
// `time` seconds.
void draw(QPainter& painter, const Scene& scene, double time);

// The whole text as one horizontal strip, 230 pixels high, for the marquee.
QImage marqueeStrip(const Scene& scene);

}  // namespace glowmark::CelebrationTypography
