/*
 * Turns an image into PNG bytes by filtering and compressing bands of rows in parallel, then
 * joining the results in order. encode() brings the picture to a 32-bit format and cuts it into
 * bands, which the calling thread and its helpers claim through a shared counter. compressBand()
 * unpacks, filters and deflates a band's rows and records a checksum of the filtered bytes. After
 * all helpers are joined, the checksums are combined, the deflate data is wrapped as one zlib
 * stream, and that stream is written out as PNG chunks. A single failed band makes the whole
 * result empty.
 */
#include "platform/imaging/PngEncoder.h"

#include <zlib.h>

#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace glowmark::platform {

namespace {

// Rows are compressed in bands of this many rows, each band an independent deflate stream that
// ends on a byte boundary; concatenated they form the one zlib stream that PNG wants.
constexpr int kRowsPerBand = 96;
// zlib's fast levels: with PNG's row filters in front they compress photos nearly as well as the
// default level at a fraction of the time.
constexpr int kCompressionLevel = 2;

// The work order and result of one band. Only the thread that claimed the band writes to it until
// the helpers are joined; ok stays false unless compression ran to its end.
struct Band {
  int firstRow = 0;
  int rowCount = 0;
  std::vector<uchar> deflated;
  // 1 is the Adler-32 of no data, so the first row can be added directly.
  uLong adler = 1;
  // Filtered bytes before compression, which adler32_combine() needs to join this band's checksum
  // to those before it.
  uLong length = 0;
  bool ok = false;
};

void appendBigEndian(QByteArray& out, quint32 value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  out.append(bytes, 4);
}

// Writes length, type, data and CRC. The CRC covers the type and the data but not the length.
void appendChunk(QByteArray& out, const char (&type)[5], const uchar* data, size_t size) {
  appendBigEndian(out, quint32(size));
  out.append(type, 4);
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
  // An empty chunk must skip the second crc32() call: given a null pointer, zlib returns its
  // starting value and the type's CRC would be lost.
  if (size) {
    out.append(reinterpret_cast<const char*>(data), qsizetype(size));
    crc = crc32(crc, data, uInt(size));
  }
  appendBigEndian(out, quint32(crc));
}

// One row of the picture in PNG's byte order (R, G, B[, A]) from a 32-bit QImage row.
void unpackRow(const QImage& picture, int y, bool withAlpha, uchar* out) {
  const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
  const int width = picture.width();
  if (withAlpha) {
    for (int x = 0; x < width; ++x, out += 4) {
      out[0] = uchar(qRed(in[x]));
      out[1] = uchar(qGreen(in[x]));
      out[2] = uchar(qBlue(in[x]));
      out[3] = uchar(qAlpha(in[x]));
    }
  } else {
    for (int x = 0; x < width; ++x, out += 3) {
      out[0] = uchar(qRed(in[x]));
      out[1] = uchar(qGreen(in[x]));
      out[2] = uchar(qBlue(in[x]));
    }
  }
}

// The order of the comparisons is part of PNG: ties go to a, then b, then c, and a decoder must
// choose alike. With a=10, b=20, c=15, p is 15, the distances are 5, 5 and 0, and c is returned.
inline int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Writes the filter byte and the filtered row into `out`, choosing per row the filter whose
// output has the smallest sum of magnitudes (the usual heuristic, as libpng does).
void filterRow(const uchar* row, const uchar* previous, int length, int bpp, uchar* out) {
  quint64 cost[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < length; ++i) {
    const int x = row[i];
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = previous ? previous[i] : 0;
    const int c = previous && i >= bpp ? previous[i - bpp] : 0;
    // Differences wrap to a byte and count as signed: 3 - 250 = -247 is stored as 9 and costs 9,
    // while 255 costs 1.
    const auto magnitude = [](int v) { return quint64(std::abs(int(int8_t(uchar(v))))); };
    cost[0] += magnitude(x);
    cost[1] += magnitude(x - a);
    cost[2] += magnitude(x - b);
    cost[3] += magnitude(x - ((a + b) >> 1));
    cost[4] += magnitude(x - paeth(a, b, c));
  }
  // The index is PNG's own filter number. On a tie the first minimum wins, so a row of zeros stays
  // unfiltered.
  const int filter = int(std::min_element(cost, cost + 5) - cost);
  out[0] = uchar(filter);
  uchar* dst = out + 1;
  for (int i = 0; i < length; ++i) {
    const int x = row[i];
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = previous ? previous[i] : 0;
    const int c = previous && i >= bpp ? previous[i - bpp] : 0;
    int v = x;
    switch (filter) {
      case 1:
        v = x - a;
        break;
      case 2:
        v = x - b;
        break;
      case 3:
        v = x - ((a + b) >> 1);
        break;
      case 4:
        v = x - paeth(a, b, c);
        break;
      default:
        break;
    }
    dst[i] = uchar(v);
  }
}

void compressBand(const QImage& picture, bool withAlpha, bool last, Band& band) {
  const int bpp = withAlpha ? 4 : 3;
  const int length = picture.width() * bpp;
  const size_t rowBytes = static_cast<size_t>(length);
  std::vector<uchar> previous(rowBytes), current(rowBytes), filtered(rowBytes + 1);
  z_stream z{};
  // Negative window bits give raw deflate data without a zlib header or trailer, since encode()
  // writes one pair for all bands.
  if (deflateInit2(&z, kCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  const uLong input = uLong(band.rowCount) * uLong(length + 1);
  // deflateBound() does not allow for a sync flush, hence the extra room.
  band.deflated.resize(deflateBound(&z, input) + 64);
  z.next_out = band.deflated.data();
  z.avail_out = uInt(band.deflated.size());
  bool ok = true;
  // Filtering looks across the band's edge even though compression does not: the decoder undoes
  // filters over the whole picture, so the first row needs its real predecessor.
  if (band.firstRow > 0) unpackRow(picture, band.firstRow - 1, withAlpha, previous.data());
  for (int r = 0; r < band.rowCount && ok; ++r) {
    const int y = band.firstRow + r;
    unpackRow(picture, y, withAlpha, current.data());
    filterRow(current.data(), y > 0 ? previous.data() : nullptr, length, bpp, filtered.data());
    band.adler = adler32(band.adler, filtered.data(), uInt(filtered.size()));
    z.next_in = filtered.data();
    z.avail_in = uInt(filtered.size());
    const bool final = r + 1 == band.rowCount;
    // A sync flush ends on a byte boundary without marking the stream as finished. Only the last
    // band may finish it, or a decoder would stop at the first band's end.
    const int flush = final ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH;
    const int status = deflate(&z, flush);
    ok = (status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR) && z.avail_in == 0;
    if (final && last) ok = ok && status == Z_STREAM_END;
    // Neighbours are always unfiltered bytes, so the current row is kept as the next one's
    // predecessor.
    std::swap(previous, current);
  }
  band.deflated.resize(band.deflated.size() - z.avail_out);
  band.length = input;
  deflateEnd(&z);
  band.ok = ok;
}

QByteArray encode(const QImage& source) {
  if (source.isNull() || source.width() <= 0 || source.height() <= 0) return {};
  const bool withAlpha = source.hasAlphaChannel();
  // unpackRow() reads pixels as QRgb with straight alpha, so premultiplied and other formats are
  // converted first.
  const QImage picture =
      source.format() == (withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32)
          ? source
          : source.convertToFormat(withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (picture.isNull()) return {};

  std::vector<Band> bands;
  for (int y = 0; y < picture.height(); y += kRowsPerBand) {
    Band band;
    band.firstRow = y;
    band.rowCount = std::min(kRowsPerBand, picture.height() - y);
    bands.push_back(std::move(band));
  }
  // Each fetch hands out a different index, and the vector no longer changes size, so the bands
  // need no lock.
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < bands.size(); i = next++) {
      // An exception leaving a helper's thread function would end the process.
      try {
        compressBand(picture, withAlpha, i + 1 == bands.size(), bands[i]);
      } catch (const std::bad_alloc&) {
        bands[i].ok = false;
      }
    }
  };
  std::vector<std::thread> helpers;
  // The calling thread counts as one, so helpers start at 1. A picture of 200 rows has 3 bands and
  // uses at most 3 threads.
  const size_t threads = std::min<size_t>(std::max(1, QThread::idealThreadCount()), bands.size());
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads just take longer
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();

  uLong adler = adler32(0L, Z_NULL, 0);
  size_t deflatedSize = 0;
  for (const Band& band : bands) {
    if (!band.ok) return {};
    // The order matters: the bands must be combined from top to bottom, as their data is joined.
    adler = adler32_combine(adler, band.adler, z_off_t(band.length));
    deflatedSize += band.deflated.size();
  }

  // The zlib stream: header, the bands' deflate data, the Adler-32 of all filtered rows.
  std::vector<uchar> stream;
  stream.reserve(deflatedSize + 6);
  // The two header bytes announce deflate with a 32 KB window, matching the 15 window bits above;
  // read as one number, 0x785E is a multiple of 31, as zlib requires.
  stream.push_back(0x78);
  stream.push_back(0x5e);
  for (const Band& band : bands) stream.insert(stream.end(), band.deflated.begin(), band.deflated.end());
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(uchar(adler >> shift));

  QByteArray out;
  out.reserve(qsizetype(stream.size() + stream.size() / 65536 * 12 + 64));
  out.append("\x89PNG\r\n\x1a\n", 8);
  uchar header[13];
  const auto put32 = [](uchar* at, quint32 v) {
    at[0] = uchar(v >> 24), at[1] = uchar(v >> 16), at[2] = uchar(v >> 8), at[3] = uchar(v);
  };
  put32(header, quint32(picture.width()));
  put32(header + 4, quint32(picture.height()));
  header[8] = 8;                             // bits per sample
  header[9] = withAlpha ? 6 : 2;             // RGBA or RGB
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, no interlace
  appendChunk(out, "IHDR", header, sizeof header);
  // Decoders join the data of successive IDAT chunks, so a cut may fall anywhere, even inside a
  // band.
  constexpr size_t kIdatSize = 1 << 18;
  for (size_t at = 0; at < stream.size(); at += kIdatSize)
    appendChunk(out, "IDAT", stream.data() + at, std::min(kIdatSize, stream.size() - at));
  appendChunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace

QByteArray encodePng(const QImage& picture) {
  try {
    return encode(picture);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace glowmark::platform
