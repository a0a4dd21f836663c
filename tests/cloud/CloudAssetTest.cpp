/*
 * Checks the two gates of a cloud asset: validate() on its metadata alone, and verify() on its
 * bytes against that metadata. Helpers build the inputs, from pictures encoded by Qt to hand-made
 * PNG files that claim large sizes without holding them, and refusal() turns a CloudFailure into
 * its text. The tables compare that text with the exact message, so a case refused for the wrong
 * reason fails too.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include "cloud/CloudAsset.h"
#include "requests/CloudFailure.h"

namespace glowmark {
namespace {

const QString kID = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

// The CRC that PNG chunks carry, worked out bit by bit: it starts at all ones and is inverted at
// the end.
quint32 crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    // Without the cast, a byte such as 0x89 would sign-extend where char is signed and disturb the
    // upper 24 bits.
    crc ^= quint8(byte);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// One PNG chunk: big-endian length, kind, data, CRC. The length counts the data only, while the
// CRC covers kind and data, so an empty IEND has length 0 and still a CRC over its four letters.
QByteArray chunk(const QByteArray& kind, const QByteArray& data) {
  QByteArray out(4, 0);
  qToBigEndian(quint32(data.size()), out.data());
  QByteArray crc(4, 0);
  qToBigEndian(crc32(kind + data), crc.data());
  return out + kind + data + crc;
}

// A PNG whose header claims the size; its pixel data is never read by the check.
QByteArray pngClaiming(quint32 width, quint32 height) {
  // IHDR holds 13 bytes: width at 0, height at 4, then five single bytes. The last three stay 0,
  // for the standard compression and filter methods and no interlacing.
  QByteArray header(13, 0);
  qToBigEndian(width, header.data());
  qToBigEndian(height, header.data() + 4);
  header[8] = 8;  // bit depth
  header[9] = 2;  // truecolour
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", QByteArray(16, 0)) +
         chunk("IEND", {});
}

QByteArray encoded(const char* format) {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // A Qt installation without a plugin for the format, such as WebP, shows up here under the
  // format's name.
  EXPECT_TRUE(writer.write(image)) << format;
  return bytes;
}

// Size and digest come from the bytes themselves, so a refusal must be about the type or the
// picture unless the test alters the record afterwards.
CloudAsset recordFor(const QByteArray& bytes, const QString& mime) {
  return {kID, QStringLiteral("photo"), mime, bytes.size(), sha256Hex(bytes), std::nullopt};
}

// Answers the failure's message, or none when the check passes. Exceptions of other types are not
// caught here.
std::optional<QString> refusal(const std::function<void()>& check) {
  try {
    check();
    return std::nullopt;
  } catch (const CloudFailure& failure) {
    return failure.errorDescription();
  }
}

TEST(CloudAsset, MetadataRules) {
  // The baseline passes, so a refusal in the table comes from that case's single change. Its
  // digest belongs to no real bytes, which is fine because validate() is given none.
  const CloudAsset good{kID, QStringLiteral("a.png"), QStringLiteral("image/png"),
                        1,   QString(64, 'a'),        std::nullopt};
  const QString refused = QStringLiteral("Invalid or unsupported asset metadata");
  EXPECT_FALSE(refusal([&] { good.validate(); }));
  struct Case {
    const char* what;
    std::function<void(CloudAsset&)> change;
    bool valid;
  } cases[] = {
      {"largest size", [](CloudAsset& a) { a.size = 104'857'600; }, true},
      {"size over 100 MiB", [](CloudAsset& a) { a.size = 104'857'601; }, false},
      {"size 0", [](CloudAsset& a) { a.size = 0; }, false},
      {"upper-case digest", [](CloudAsset& a) { a.sha256 = QString(64, 'A'); }, false},
      {"63 digits", [](CloudAsset& a) { a.sha256 = QString(63, 'a'); }, false},
      {"65 digits", [](CloudAsset& a) { a.sha256 = QString(65, 'a'); }, false},
      {"unknown type", [](CloudAsset& a) { a.mime = QStringLiteral("image/gif"); }, false},
      {"type in capitals", [](CloudAsset& a) { a.mime = QStringLiteral("IMAGE/PNG"); }, false},
      {"type with a parameter", [](CloudAsset& a) { a.mime = QStringLiteral("image/png; q=1"); }, false},
      {"name of 255", [](CloudAsset& a) { a.name = QString(255, 'n'); }, true},
      {"name of 256", [](CloudAsset& a) { a.name = QString(256, 'n'); }, false},
      {"source not an id", [](CloudAsset& a) { a.sourceAssetId = QStringLiteral("photo-1"); }, false},
      {"source an id", [&](CloudAsset& a) { a.sourceAssetId = kID; }, true},
      {"id not an id", [](CloudAsset& a) { a.id = QStringLiteral("x"); }, false},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps the changes from piling up.
    CloudAsset asset = good;
    c.change(asset);
    EXPECT_EQ(refusal([&] { asset.validate(); }), c.valid ? std::nullopt : std::optional(refused)) << c.what;
  }
  const std::pair<const char*, const char*> extensions[] = {{"image/png", "png"},       {"image/jpeg", "jpg"},
                                                            {"image/webp", "webp"},     {"video/mp4", "mp4"},
                                                            {"video/quicktime", "mov"}, {"image/PNG", ""}};
  // The last pair shows that the match is case-sensitive and that an unknown type gives an empty
  // extension.
  for (const auto& [mime, ext] : extensions) {
    CloudAsset asset = good;
    asset.mime = QString::fromLatin1(mime);
    EXPECT_EQ(asset.ext(), QString::fromLatin1(ext)) << mime;
  }
}

TEST(CloudAsset, VerifiesBytesAgainstTheRecord) {
  const QString mismatch = QStringLiteral("Asset digest or size mismatch");
  const QString wrongType = QStringLiteral("Asset content does not match its media type");
  const QString limits = QStringLiteral("Image exceeds decode limits");
  const QByteArray png = encoded("png");
  const QByteArray jpeg = encoded("jpeg");
  const QByteArray webp = encoded("webp");
  // The explicit length 4 matters: read as a C string, the literal would end at its first zero.
  // The two movies differ only in the four letters at offset 4.
  const QByteArray movie = QByteArray("\0\0\0\x18", 4) + "ftypisom" + QByteArray(20, 'x');
  const QByteArray notMovie = QByteArray("\0\0\0\x18", 4) + "moovisom" + QByteArray(20, 'x');

  // The claimed PNG sizes probe area and side separately. 8000 x 5000 is 40,000,000 pixels and
  // passes, while 8000 x 5001 is 40,008,000 and does not. 12000 x 3333 is 39,996,000 and passes,
  // but 12001 x 1 is refused for its side alone.
  struct Case {
    const char* what;
    QByteArray bytes;
    QString mime;
    std::optional<QString> expected;
  } cases[] = {
      {"png", png, "image/png", std::nullopt},
      {"jpeg", jpeg, "image/jpeg", std::nullopt},
      {"webp", webp, "image/webp", std::nullopt},
      {"mp4", movie, "video/mp4", std::nullopt},
      {"quicktime", movie, "video/quicktime", std::nullopt},
      {"quicktime without ftyp", notMovie, "video/quicktime", wrongType},
      {"jpeg bytes called png", jpeg, "image/png", wrongType},
      {"webp of 11 bytes", QByteArray("RIFF\0\0\0\0WEB", 11), "image/webp", wrongType},
      {"jpeg that does not decode", QByteArray("\xff\xd8\xff", 3) + QByteArray(40, '\x01'), "image/jpeg",
       limits},
      {"8000 x 5000", pngClaiming(8000, 5000), "image/png", std::nullopt},
      {"8000 x 5001", pngClaiming(8000, 5001), "image/png", limits},
      {"12000 x 3333", pngClaiming(12000, 3333), "image/png", std::nullopt},
      {"12001 x 1", pngClaiming(12001, 1), "image/png", limits},
  };
  for (const Case& c : cases) {
    const CloudAsset asset = recordFor(c.bytes, c.mime);
    EXPECT_EQ(refusal([&] { asset.verify(c.bytes); }), c.expected) << c.what;
  }

  CloudAsset shortRecord = recordFor(png, "image/png");
  EXPECT_EQ(refusal([&] { shortRecord.verify(png.left(png.size() - 1)); }), mismatch);
  CloudAsset otherDigest = recordFor(png, "image/png");
  // The size still agrees, so only the digest can cause this refusal.
  otherDigest.sha256 = sha256Hex("something else");
  EXPECT_EQ(refusal([&] { otherDigest.verify(png); }), mismatch);
  CloudAsset broken = recordFor(png, "image/png");
  // Size 0 also disagrees with the bytes, yet the metadata message is expected: verify() must
  // apply the metadata rules before it compares.
  broken.size = 0;
  EXPECT_EQ(refusal([&] { broken.verify(png); }), QStringLiteral("Invalid or unsupported asset metadata"));
}

}  // namespace
}  // namespace glowmark
