#pragma once

#include <QColor>
#include <QString>
#include <optional>

#include "operator/Binding.h"

namespace glowmark {

// The stored form of a colour: "#" and two upper-case hex digits each for red,
// green and blue, each component times 255 truncated toward zero (red 1,
// green 0.5, blue 0 gives "#FF7F00"). None for a colour that has no RGB form.
std::optional<QString> hexText(const QColor& color);

// A colour binding over a binding to hex colour text. Reading goes through the
// scene's own colour reading (unreadable text is white); writing stores
// hexText() of the pick and leaves the text alone when there is none.
Binding<QColor> colorBinding(Binding<QString> hex);

}  // namespace glowmark
