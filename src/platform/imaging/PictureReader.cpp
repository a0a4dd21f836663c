#include "platform/imaging/PictureReader.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <cerrno>
#include <new>

#include "platform/files/BoundedRead.h"
#include "platform/files/FileError.h"

namespace glowmark::platform {

namespace {

// Qt's own default, for a process that switched the limit off.
constexpr qint64 kFallbackAllocationMB = 128;

quint8 at(const QByteArray& data, qsizetype i) {
  return quint8(data.at(i));
}

quint16 be16(const QByteArray& data, qsizetype i) {
  return quint16(at(data, i) << 8 | at(data, i + 1));
}

quint16 le16(const QByteArray& data, qsizetype i) {
  return qFromLittleEndian<quint16>(data.constData() + i);
}

quint32 le32(const QByteArray& data, qsizetype i) {
  return qFromLittleEndian<quint32>(data.constData() + i);
}

// Segment by segment to the end-of-image marker; within a scan, up to the next
// marker (a 0xFF that is neither stuffing nor a restart marker). The decoder
// would stop where the data does and fill the rest with grey.
bool jpegComplete(const QByteArray& data) {
  const qsizetype size = data.size();
  qsizetype pos = 2;
  while (pos < size) {
    if (at(data, pos) != 0xFF) return true;  // not a structure this check knows: the decoder judges
    while (pos < size && at(data, pos) == 0xFF) ++pos;  // fill bytes
    if (pos >= size) return false;
    const quint8 marker = at(data, pos++);
    if (marker == 0xD9) return true;                                     // end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (pos + 2 > size) return false;
    const quint16 length = be16(data, pos);
    if (length < 2) return true;
    if (pos + length > size) return false;
    pos += length;
    if (marker != 0xDA) continue;
    // Entropy-coded data up to the next marker.
    for (;;) {
      if (pos + 1 >= size) return false;
      if (at(data, pos) == 0xFF) {
        const quint8 next = at(data, pos + 1);
        if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
        pos += 2;
        continue;
      }
      ++pos;
    }
  }
  return false;
}

// Uncompressed rows must all be there; compressed ones as many bytes as the header says.
bool bmpComplete(const QByteArray& data) {
  if (data.size() < 26) return false;
  const qint64 pixelsAt = le32(data, 10);
  const quint32 headerSize = le32(data, 14);
  qint64 width = 0, height = 0, bits = 0, compression = 0, imageSize = 0;
  if (headerSize == 12) {
    width = le16(data, 18);
    height = le16(data, 20);
    bits = le16(data, 24);
  } else if (headerSize >= 40) {
    if (data.size() < 38) return false;
    width = qint32(le32(data, 18));
    height = qint32(le32(data, 22));
    bits = le16(data, 28);
    compression = le32(data, 30);
    imageSize = le32(data, 34);
  } else {
    return true;
  }
  if (width <= 0 || height == 0 || bits <= 0 || bits > 64) return true;  // the decoder refuses these
  if (height < 0) height = -height;
  qint64 needed;
  if (compression == 0 || compression == 3 || compression == 6) {
    const qint64 stride = (width * bits + 31) / 32 * 4;
    // A hostile header can claim more rows than any file holds; such a picture is never complete.
    qint64 rows = 0;
    if (__builtin_mul_overflow(stride, height, &rows) || __builtin_add_overflow(pixelsAt, rows, &needed))
      return false;
  } else if (imageSize > 0) {
    needed = pixelsAt + imageSize;
  } else {
    return true;
  }
  return data.size() >= needed;
}

// Only the first picture is ever shown: it must be whole, up to its data's end block.
bool gifComplete(const QByteArray& data) {
  const qsizetype size = data.size();
  if (size < 13) return false;
  qsizetype pos = 13;
  const quint8 screen = at(data, 10);
  if (screen & 0x80) pos += 3 * (qsizetype(1) << ((screen & 7) + 1));
  const auto skipBlocks = [&]() {
    for (;;) {
      if (pos >= size) return false;
      const quint8 length = at(data, pos++);
      if (length == 0) return true;
      pos += length;
    }
  };
  while (pos < size) {
    const quint8 kind = at(data, pos++);
    if (kind == 0x21) {  // an extension: its label, then data blocks
      ++pos;
      if (!skipBlocks()) return false;
    } else if (kind == 0x2C) {  // the first picture
      if (pos + 9 > size) return false;
      const quint8 local = at(data, pos + 8);
      pos += 9;
      if (local & 0x80) pos += 3 * (qsizetype(1) << ((local & 7) + 1));
      ++pos;  // the code size
      return skipBlocks();
    } else {
      return true;  // the trailer, or something the decoder will refuse
    }
  }
  return false;
}

PictureRead failed(PictureReadFailure failure) {
  return PictureRead{.picture = QImage(), .failure = failure};
}

}  // namespace

qint64 picturePixelLimit() {
  const int megabytes = QImageReader::allocationLimit();
  return (megabytes > 0 ? qint64(megabytes) : kFallbackAllocationMB) * 1024 * 1024 / 4;
}

qint64 pictureFileLimit() {
  return picturePixelLimit() * 8;  // twice the largest decoded picture: no compressed file comes near it
}

bool pictureDataComplete(const QByteArray& data) {
  if (data.startsWith("\xFF\xD8")) return jpegComplete(data);
  if (data.startsWith("BM")) return bmpComplete(data);
  if (data.startsWith("GIF87a") || data.startsWith("GIF89a")) return gifComplete(data);
  return true;
}

PictureRead readPictureFile(const QString& path, const PictureReadOptions& options) {
  QByteArray bytes;
  try {
    bytes = readFileBounded(path, pictureFileLimit());
  } catch (const FileError& error) {
    return failed(error.errorNumber() == EFBIG ? PictureReadFailure::tooLarge
                                               : PictureReadFailure::unreadable);
  } catch (const std::bad_alloc&) {
    return failed(PictureReadFailure::tooLarge);
  }
  return readPictureData(bytes, options);
}

PictureRead readPictureData(const QByteArray& data, const PictureReadOptions& options) {
  if (data.isEmpty()) return failed(PictureReadFailure::unreadable);
  try {
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return failed(PictureReadFailure::unreadable);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize claimed = reader.size();
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > picturePixelLimit())
      return failed(PictureReadFailure::tooLarge);
    if (!pictureDataComplete(data)) return failed(PictureReadFailure::incomplete);
    if (options.fitWithin && claimed.isValid() &&
        (claimed.width() > options.fitWithin->width() || claimed.height() > options.fitWithin->height()))
      reader.setScaledSize(claimed.scaled(*options.fitWithin, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage picture = reader.read();
    // A header that names no size leaves the refusal of a huge picture to the decoder's own limit.
    if (picture.isNull()) return failed(PictureReadFailure::unreadable);
    if (options.fitWithin &&
        (picture.width() > options.fitWithin->width() || picture.height() > options.fitWithin->height()))
      picture = picture.scaled(*options.fitWithin, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (picture.isNull()) return failed(PictureReadFailure::tooLarge);
    return PictureRead{.picture = std::move(picture), .failure = std::nullopt};
  } catch (const std::bad_alloc&) {
    return failed(PictureReadFailure::tooLarge);
  }
}

}  // namespace glowmark::platform
