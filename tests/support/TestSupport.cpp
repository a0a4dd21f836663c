/*
 * Shared test helpers that build fixture paths from the source folder set at build time, encode
 * and compare pictures, hash files and run helper processes. encodedAs does the writing for pngOf
 * and jpegOf, whereas pngClaiming assembles its bytes by hand so that the header can disagree with
 * the image data. startHelper and stopHelper work on the same caller-owned QProcess: the first
 * blocks until the ready line arrives, the second ends the process before the caller destroys it.
 */
#include "TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QtEndian>
#include <csignal>
#include <cstdlib>

namespace glowmark::test {

QString sharedFixture(const QString& relative) {
  return QStringLiteral(GLOWMARK_SOURCE_DIR "/../shared/fixtures/") + relative;
}

QString projectFixture(const QString& relative) {
  return QStringLiteral(GLOWMARK_SOURCE_DIR "/tests/fixtures/") + relative;
}

// QImage counts rows from the top, so the row is flipped: in an image 10 pixels high, yUp 0 reads
// row 9 and yUp 9 reads row 0.
QColor pixelYUp(const QImage& image, int x, int yUp) {
  return image.pixelColor(x, image.height() - 1 - yUp);
}

bool nearColor(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QByteArray encodedAs(const QImage& image, const char* format, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

QByteArray pngOf(const QImage& image) {
  return encodedAs(image, "PNG");
}

QByteArray jpegOf(const QImage& image, int quality) {
  return encodedAs(image, "JPEG", quality);
}

QByteArray pngClaiming(quint32 width, quint32 height) {
  const auto crc = [](const QByteArray& data) {
    quint32 c = 0xFFFFFFFFu;
    for (char byte : data) {
      c ^= quint8(byte);
      // The mask 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the
      // polynomial is applied only when a one is shifted out.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  const auto chunk = [&crc](const char* type, const QByteArray& body) {
    QByteArray out(4, '\0');
    qToBigEndian(quint32(body.size()), out.data());
    // The checksum covers the type and the body but not the length, so these two are joined before
    // the sum is taken.
    const QByteArray typed = QByteArray(type) + body;
    out += typed;
    QByteArray sum(4, '\0');
    qToBigEndian(crc(typed), sum.data());
    return out + sum;
  };
  QByteArray header(13, '\0');
  // PNG stores numbers big-endian: the width takes bytes 0 to 3 and the height bytes 4 to 7. Bytes
  // 10 to 12 stay zero, the standard compression and filter methods without interlacing.
  qToBigEndian(width, header.data());
  qToBigEndian(height, header.data() + 4);
  header[8] = 8;                                                    // bit depth
  header[9] = 6;                                                    // RGBA
  const QByteArray idat = QByteArray::fromHex("789c030000000001");  // an empty zlib stream
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", idat) +
         chunk("IEND", QByteArray());
}

std::string fileDigest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result().toHex().toStdString();
}

std::optional<QByteArray> startHelper(QProcess& process, const QString& program, const QStringList& arguments,
                                      const QByteArray& readyPrefix, QString& failure) {
  // Errors go to the test's own stderr, so standard output carries nothing but what the helper
  // prints there, and the prefix check sees no stray messages.
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) {
    failure = QFileInfo(program).fileName() + QStringLiteral(" did not start: ") + process.errorString();
    return std::nullopt;
  }
  QByteArray line;
  QElapsedTimer clock;
  clock.start();
  while (!line.contains('\n') && clock.elapsed() < 20000) {
    // A second without output is not the end: the wait goes on while the process runs, up to 20
    // seconds in all, and stops early once it has exited.
    if (!process.waitForReadyRead(1000) && process.state() != QProcess::Running) break;
    line += process.readAllStandardOutput();
  }
  if (!line.startsWith(readyPrefix)) {
    failure = QStringLiteral("the emulator did not start listening");
    return std::nullopt;
  }
  // With the prefix "LISTENING ", the output "LISTENING 40123\n" gives "40123".
  return line.mid(readyPrefix.size()).trimmed();
}

void stopHelper(QProcess& process) {
  // A process that is not running has process id 0, and kill() with 0 would signal the test's
  // whole process group.
  if (process.state() == QProcess::NotRunning) return;
  ::kill(pid_t(process.processId()), SIGTERM);
  if (!process.waitForFinished(10000)) {
    ::kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished(10000);
  }
}

}  // namespace glowmark::test
