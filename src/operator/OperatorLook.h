#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace glowmark {

// The brand's look for every operator window: charcoal background, ivory text,
// the violet accent, Space Grotesk headings and Inter body text on a dark
// scheme. Sizes are the operator's points, one to a logical pixel, so that
// text keeps its proportion to the panel sizes whatever the screen's DPI.
namespace operator_look {

// The accent every operator view holds (the brand's gold, a violet).
QColor amber();
// The secondary foreground: ivory dimmed over charcoal.
QColor secondary();
// The colour of a warning caption (overflow notice).
QColor orange();
QColor green();
// Unselected tint of bordered controls.
QColor gray();

QFont body(int size, QFont::Weight weight = QFont::Normal);
QFont heading(int size, QFont::Weight weight = QFont::DemiBold);
// The small bold tracked caption of section headings.
QFont eyebrow();
// The caption text style (11 points) and the smaller caption-2 style (10 points).
QFont caption(QFont::Weight weight = QFont::Normal);
QFont caption2(QFont::Weight weight = QFont::Normal);

// Readies a top-level operator window; the first call gives the application
// the dark palette, the panels' body font (Inter, 12) and the small style
// sheet of the operator windows. A part that wants another size (the console's
// 11) sets it on its own widgets: under a style sheet fonts do not pass from a
// window to its children.
void apply(QWidget* window);

// "#RRGGBBAA"-free CSS colour text for style sheets: rgba(r, g, b, a).
QString css(const QColor& color);

}  // namespace operator_look

}  // namespace glowmark
