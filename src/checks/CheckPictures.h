#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QUrl>
#include <optional>

namespace glowmark {
class OutputView;
}

// What the check runs read of their fixtures and canvases.
namespace glowmark::checks {

// A file URL of `relative` below the process's current folder.
QUrl belowCurrentFolder(const QString& relative);

// The picture a canvas shows: the contents of its backdrop layer; null when
// the layer has none (or there is no canvas).
QImage shownPicture(const OutputView* view);
bool showsPicture(const OutputView* view);

// A picture's pixel bytes as its rows hold them; empty for no picture. Two
// pictures are the same only when these bytes are equal.
QByteArray pixelBytes(const QImage& picture);
// The bytes of the picture a canvas shows; none when it shows none.
std::optional<QByteArray> shownBytes(const OutputView* view);

// The lower-case hexadecimal SHA-256 digest of pixel bytes.
QByteArray pixelDigest(const QByteArray& bytes);

// The colour of one pixel of a canvas's picture in device RGB; none without a
// picture or outside it.
std::optional<QColor> colourAt(const OutputView* view, int column, int row);

// The shortest decimal text that reads back to the same number (0.0, 12.5, inf, -inf, nan).
QString shortestDecimal(double value);

}  // namespace glowmark::checks
