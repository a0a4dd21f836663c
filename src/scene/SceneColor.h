#pragma once

#include <QColor>
#include <QString>

namespace glowmark::SceneRenderer {

// The one conversion of stored colour text ("#RRGGBB") into a colour, used by
// every drawing part. It never fails: unreadable text gives white.
QColor color(const QString& text);

}  // namespace glowmark::SceneRenderer
