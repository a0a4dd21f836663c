#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <string>

namespace glowmark::test {

// A file of the shared fixture set (photos and the like), beside the checkout.
QString sharedFixture(const QString& relative);

// A file checked in under tests/fixtures/.
QString projectFixture(const QString& relative);

// The colour of a pixel given in the canvas's y-up coordinates.
QColor pixelYUp(const QImage& image, int x, int yUp);

// True when two colours differ by at most `tolerance` in every channel.
bool nearColor(const QColor& a, const QColor& b, int tolerance = 2);

// The file of a picture in a format Qt writes ("PNG", "BMP"…), at the format's quality.
QByteArray encodedAs(const QImage& image, const char* format, int quality = -1);
// The PNG file of a picture, as a scene or a logo holds it.
QByteArray pngOf(const QImage& image);
// The JPEG file of a picture.
QByteArray jpegOf(const QImage& image, int quality = 90);
// A well-formed PNG whose header claims width × height RGBA pixels, with a few bytes of
// image data: a hostile file that is small on disk.
QByteArray pngClaiming(quint32 width, quint32 height);

// The SHA-256 of a file's bytes in lower-case hexadecimal; empty when it cannot be read.
std::string fileDigest(const QString& path);

}  // namespace glowmark::test
