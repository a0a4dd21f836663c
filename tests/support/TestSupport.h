#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>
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

// Starts a helper program (a loopback emulator) and waits for its first line, which must begin with
// `readyPrefix`: answers the rest of that line, or sets `failure` and answers nothing.
std::optional<QByteArray> startHelper(QProcess& process, const QString& program, const QStringList& arguments,
                                      const QByteArray& readyPrefix, QString& failure);
// Asks a helper program to end, and kills it when it does not within ten seconds.
void stopHelper(QProcess& process);

}  // namespace glowmark::test
