#include "TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <cstdlib>

namespace glowmark::test {

QString sharedFixture(const QString& relative) {
  return QStringLiteral(GLOWMARK_SOURCE_DIR "/../shared/fixtures/") + relative;
}

QString projectFixture(const QString& relative) {
  return QStringLiteral(GLOWMARK_SOURCE_DIR "/tests/fixtures/") + relative;
}

QColor pixelYUp(const QImage& image, int x, int yUp) {
  return image.pixelColor(x, image.height() - 1 - yUp);
}

bool nearColor(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QByteArray pngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

std::string fileDigest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result().toHex().toStdString();
}

}  // namespace glowmark::test
