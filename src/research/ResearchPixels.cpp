/*
 * Reads the picture in a canvas's backdrop, copies its bytes and hashes them.
 */
#include "research/ResearchPixels.h"

#include <QCryptographicHash>

#include "output/OutputView.h"

namespace glowmark::research_pixels {

QImage backdropPicture(const OutputView& view) {
  return view.backdropLayer()->contents();
}

QByteArray copyBytes(const QImage& picture) {
  if (picture.isNull()) return {};
  // This constructor copies the bytes, so the result stays valid after the picture is changed or
  // freed.
  return QByteArray(reinterpret_cast<const char*>(picture.constBits()), qsizetype(picture.sizeInBytes()));
}

QByteArray sha256(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

}  // namespace glowmark::research_pixels
