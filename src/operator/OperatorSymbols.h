#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace glowmark {

// The small line symbols of the operator windows, drawn here so that no icon
// theme is needed: "film", "hourglass", "info.circle", "checkmark". An unknown
// name draws nothing (a transparent picture).
namespace operator_symbols {

QPixmap symbol(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);

}  // namespace operator_symbols

}  // namespace glowmark
