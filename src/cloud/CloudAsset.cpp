/*
 * Describes a media asset by its metadata and checks bytes against that description. Reading from
 * JSON only fills the fields; validate judges their values, and verify repeats that before it
 * looks at the content. One table of media types decides what is supported, which file extension a
 * type has and which decoder reads its header.
 */
#include "cloud/CloudAsset.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>

#include "cloud/CloudRecords.h"
#include "requests/CloudFailure.h"
#include "scene/JsonCodec.h"

namespace glowmark {

namespace {

struct MediaType {
  const char* mime;
  const char* ext;
  const char* decoder;  // the image format the header is read with; none for movies
};

constexpr MediaType kMediaTypes[] = {
    {"image/png", "png", "png"},   {"image/jpeg", "jpg", "jpeg"},       {"image/webp", "webp", "webp"},
    {"video/mp4", "mp4", nullptr}, {"video/quicktime", "mov", nullptr},
};

// Matches the whole text exactly, case included. The result points into the constant table and is
// null for an unsupported type.
const MediaType* mediaType(const QString& mime) {
  for (const MediaType& type : kMediaTypes) {
    if (mime == QLatin1String(type.mime)) return &type;
  }
  return nullptr;
}

// Both limits apply: 8000x5000 is exactly 40,000,000 pixels and passes, while 12,000x12,000 keeps
// within the sides but has 144,000,000 and is refused.
constexpr int kMaxSide = 12'000;
constexpr qint64 kMaxPixels = 40'000'000;

// Capital letters are refused because verify compares the digest as text with the lowercase form
// from sha256Hex. 64 digits stand for 32 bytes.
bool isLowerHexDigest(const QString& text) {
  if (text.size() != 64) return false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f'))) return false;
  }
  return true;
}

// Four bytes at `at` equal the ASCII text (a byte above 127 never matches).
bool asciiAt(const QByteArray& header, int at, const char (&text)[5]) {
  if (header.size() < at + 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (static_cast<unsigned char>(header.at(at + i)) > 127 || header.at(at + i) != text[i]) return false;
  }
  return true;
}

bool bytesAt(const QByteArray& header, const QByteArray& expected) {
  return header.startsWith(expected);
}

bool signatureMatches(const QString& mime, const QByteArray& header) {
  if (mime == QLatin1String("image/png")) return bytesAt(header, QByteArray("\x89PNG\r\n\x1a\n", 8));
  if (mime == QLatin1String("image/jpeg")) return bytesAt(header, QByteArray("\xff\xd8\xff", 3));
  if (header.size() < 12) return false;
  // Bytes 4 to 7 between the two marks hold the length of the file's data and are not compared.
  if (mime == QLatin1String("image/webp")) return asciiAt(header, 0, "RIFF") && asciiAt(header, 8, "WEBP");
  return asciiAt(header, 4, "ftyp");  // both movie types
}

bool withinDecodeLimits(const QByteArray& bytes, const char* format) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&buffer, format);
  // Keeps the reader to the format of the declared media type, so that content of another image
  // format is not accepted in its place.
  reader.setDecideFormatFromContent(false);
  if (!reader.canRead()) return false;
  const QSize size = reader.size();  // from the header; no pixel is decoded
  if (!size.isValid()) return false;
  const qint64 width = size.width();
  const qint64 height = size.height();
  return width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide && width * height <= kMaxPixels;
}

}  // namespace

QString sha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString CloudAsset::ext() const {
  const MediaType* type = mediaType(mime);
  return type ? QString::fromLatin1(type->ext) : QString();
}

// An empty extension means that the type is not in the table. A size of 0 is refused, and a
// missing source asset id is allowed.
void CloudAsset::validate() const {
  const bool valid = validID(id) && !exceedsCharacters(name, 255) && !ext().isEmpty() && size >= 1 &&
                     size <= kMaxSize && isLowerHexDigest(sha256) &&
                     (!sourceAssetId || validID(*sourceAssetId));
  if (!valid) throw CloudFailure::invalid(QStringLiteral("Invalid or unsupported asset metadata"));
}

void CloudAsset::verify(const QByteArray& bytes) const {
  validate();
  // The size is compared first, so bytes of the wrong length are never hashed.
  if (bytes.size() != size || sha256Hex(bytes) != sha256)
    throw CloudFailure::invalid(QStringLiteral("Asset digest or size mismatch"));
  // 32 bytes are enough, since the signatures lie within the first 12.
  if (!signatureMatches(mime, bytes.left(32)))
    throw CloudFailure::invalid(QStringLiteral("Asset content does not match its media type"));
  // Not null here, because validate has refused types outside the table. Movies have no decoder,
  // so the image test must stay in front of the limit check.
  const MediaType* type = mediaType(mime);
  if (mime.startsWith(QLatin1String("image/")) && !withinDecodeLimits(bytes, type->decoder))
    throw CloudFailure::invalid(QStringLiteral("Image exceeds decode limits"));
}

// Values are taken as they come; a caller has to run validate or verify before relying on them.
CloudAsset CloudAsset::fromJson(const QJsonObject& object) {
  CloudAsset asset;
  asset.id = json::requiredString(object, "id");
  asset.name = json::requiredString(object, "name");
  asset.mime = json::requiredString(object, "mime");
  asset.size = json::requiredInteger(object, "size");
  asset.sha256 = json::requiredString(object, "sha256");
  asset.sourceAssetId = json::optionalString(object, "sourceAssetId");
  return asset;
}

}  // namespace glowmark
