#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace glowmark {

// The small line symbols of the operator windows, drawn here so that no icon
// theme is needed: "film", "hourglass", "info.circle", "checkmark",
// "questionmark.circle", "rectangle.on.rectangle", "rectangle.compress.vertical",
// "rectangle.expand.vertical", "pin", "pin.fill", "play.rectangle.fill",
// "ellipsis", "rectangle.stack.badge.plus". An unknown name draws nothing (a
// transparent picture).
namespace operator_symbols {

QPixmap symbol(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);

}  // namespace operator_symbols

}  // namespace glowmark
