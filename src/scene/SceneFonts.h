#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

namespace glowmark::scenefonts {

// Fonts for drawing on the programme canvas. Every bitmap of the canvas is made
// at 72 dots per inch, so a font's point size is its size in canvas pixels.

// The first of `families` that is installed, compared exactly (ignoring case),
// never a substitute that font matching would pick for a missing name.
std::optional<QString> installedFamily(const QStringList& families);
bool isInstalled(const QString& family);

// `family` followed by the faces that stand in for it on Debian when it is a
// macOS face ("Helvetica Neue" → "Nimbus Sans", "Liberation Sans"); other names alone.
QStringList withStandIns(const QString& family);

// A font of `family` at `size` canvas pixels with the weight given. Hinting is
// off so that widths scale smoothly with the size (the fitting bisects on them).
QFont canvasFont(const QString& family, double size, QFont::Weight weight = QFont::Normal);

// The interface face of the canvas: a neutral grotesque in every weight, else the
// platform's general font.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal);
// The monospaced interface face, else the platform's fixed font.
QFont monospacedSystemFont(double size, QFont::Weight weight = QFont::Normal);

// A fresh bitmap of the canvas's kind: 8-bit premultiplied RGBA at 72 dpi, fully transparent.
QImage newBitmap(int width, int height);

// A paint device with the canvas's resolution, for measuring text without drawing.
const QImage& metricsDevice();

}  // namespace glowmark::scenefonts
