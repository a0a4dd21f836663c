/*
 * Reads back what an output view shows as values that can be compared: pixel bytes, a digest or
 * one colour. The reads go through the contents of the backdrop layer, so a guest layer has no
 * influence on them.
 */
#include "checks/CheckPictures.h"

#include <QCryptographicHash>
#include <QDir>
#include <cmath>
#include <limits>

#include "output/OutputView.h"

namespace glowmark::checks {

QUrl belowCurrentFolder(const QString& relative) {
  return QUrl::fromLocalFile(QDir::currentPath() + QLatin1Char('/') + relative);
}

QImage shownPicture(const OutputView* view) {
  if (!view) return QImage();
  return view->backdropLayer()->contents();
}

bool showsPicture(const OutputView* view) {
  return !shownPicture(view).isNull();
}

QByteArray pixelBytes(const QImage& picture) {
  if (picture.isNull()) return QByteArray();
  // Row by row: the padding at the end of a scan line is no part of the picture.
  const qsizetype row = qsizetype(picture.width()) * picture.depth() / 8;
  QByteArray bytes;
  // A picture of 960 by 540 with 32 bits per pixel has rows of 3840 bytes and needs 2073600 in
  // all.
  bytes.reserve(row * picture.height());
  for (int y = 0; y < picture.height(); ++y)
    bytes.append(reinterpret_cast<const char*>(picture.constScanLine(y)), row);
  return bytes;
}

std::optional<QByteArray> shownBytes(const OutputView* view) {
  const QImage picture = shownPicture(view);
  if (picture.isNull()) return std::nullopt;
  return pixelBytes(picture);
}

QByteArray pixelDigest(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

std::optional<QColor> colourAt(const OutputView* view, int column, int row) {
  const QImage picture = shownPicture(view);
  // Columns and rows count from 0, so in a picture 960 wide the last valid column is 959.
  if (picture.isNull() || !picture.rect().contains(column, row)) return std::nullopt;
  return picture.pixelColor(column, row).toRgb();
}

QString shortestDecimal(double value) {
  if (std::isnan(value)) return QStringLiteral("nan");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  // 12 becomes 12.0, while 12.5 and texts with an exponent stay as they are. Infinity is handled
  // above because its text would get the suffix too.
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
  return text;
}

}  // namespace glowmark::checks
