/*
 * Fits two deck pictures to one size, mixes them and scales the result for a canvas, drawing into
 * recycled images. composedProgramme sends both decks through fittedFollowPicture before the mix;
 * presentedProgramme enlarges with the bilinear code here and leaves reductions and other formats
 * to QPainter. The recycler keeps a shared handle to what was drawn, so those pixels are reused
 * only after the other handles are gone. ProgrammeDrawing recognises an unchanged programme by its
 * cache key.
 */
#include "follow/ProgrammeFitting.h"

#include <QColorSpace>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "scene/DeckTransitionPixels.h"
#include "scene/DeckTransitionRenderer.h"

namespace glowmark {

namespace {

// Both formats store one 32-bit word per pixel, which magnify relies on when it copies whole rows.
bool opaqueFormat(const QImage& picture) {
  return picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32_Premultiplied;
}

void tagSRgb(QImage& picture) {
  static const QColorSpace sRgb(QColorSpace::SRgb);
  if (picture.colorSpace() != sRgb) picture.setColorSpace(sRgb);
}

// One row widened: out[x] = in[lower[x]] · (256 − w) + in[lower[x] + 1] · w, per channel, with
// `weights` holding each column's w four times; `in` has one pixel more than it is read to.
// Four pixels at a time, each channel in a 16-bit lane; built twice, for AVX2 and without.
__attribute__((always_inline)) inline void widenBody(const quint32* in, quint32* out, const int* lower,
                                                     const quint16* weights, int count) {
  typedef quint16 Lanes __attribute__((vector_size(32)));
  typedef quint8 Bytes __attribute__((vector_size(16)));
  int x = 0;
  for (; x + 3 < count; x += 4) {
    const quint32 a[4] = {in[lower[x]], in[lower[x + 1]], in[lower[x + 2]], in[lower[x + 3]]};
    const quint32 b[4] = {in[lower[x] + 1], in[lower[x + 1] + 1], in[lower[x + 2] + 1], in[lower[x + 3] + 1]};
    Bytes aBytes, bBytes;
    std::memcpy(&aBytes, a, sizeof aBytes);
    std::memcpy(&bBytes, b, sizeof bBytes);
    Lanes w;
    std::memcpy(&w, weights + 4 * x, sizeof w);
    // The two weights add up to 256, so the largest sum is 255 · 256 + 128 = 65408 and still fits
    // a 16-bit lane. The 128 rounds the shift: 100 and 200 with w = 64 give (19200 + 12800 + 128)
    // >> 8 = 125.
    const Lanes mixed = (__builtin_convertvector(aBytes, Lanes) * (256 - w) +
                         __builtin_convertvector(bBytes, Lanes) * w + 128) >>
                        8;
    const Bytes packed = __builtin_convertvector(mixed, Bytes);
    std::memcpy(out + x, &packed, sizeof packed);
  }
  // The one to three columns left over are mixed singly; a column's four weights are equal, so its
  // first one serves.
  for (; x < count; ++x) out[x] = deck_pixels::lerp(in[lower[x]], in[lower[x] + 1], weights[4 * x]);
}

void widenNarrow(const quint32* in, quint32* out, const int* lower, const quint16* weights, int count) {
  widenBody(in, out, lower, weights, count);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The inlined body is compiled with AVX2 instructions here, so this may be called only after
// hasWideVectors has returned true.
__attribute__((target("avx2"))) void widenWide(const quint32* in, quint32* out, const int* lower,
                                               const quint16* weights, int count) {
  widenBody(in, out, lower, weights, count);
}

bool hasWideVectors() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

void widen(const quint32* in, quint32* out, const int* lower, const quint16* weights, int count) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (hasWideVectors()) return widenWide(in, out, lower, weights, count);
#endif
  widenNarrow(in, out, lower, weights, count);
}

// Bilinear magnification into `target`, on this thread alone: each source row is widened once,
// then every output row blends the two widened rows around it.
void magnify(const QImage& source, QImage& target) {
  using deck_pixels::Pixel;
  struct Tap {
    int lower = 0;
    int weight = 0;  // of the next one, 0 to 256
  };
  const auto taps = [](int from, int to) {
    std::vector<Tap> result(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i) {
      // Maps pixel centres and clamps at the edges. From 2 to 4 pixels the positions are -0.25,
      // 0.25, 0.75 and 1.25, which give lower 0, 0, 0, 1 and weight 0, 64, 192, 0.
      const double at = std::clamp((i + 0.5) * from / to - 0.5, 0.0, double(from - 1));
      const int lower = std::min(int(at), from - 1);
      result[std::size_t(i)] = Tap{.lower = lower, .weight = int(std::lround((at - lower) * 256))};
    }
    return result;
  };
  const int sw = source.width(), dw = target.width();
  const std::vector<Tap> columns = taps(sw, dw), rows = taps(source.height(), target.height());
  std::vector<int> lower(std::size_t(dw), 0);
  std::vector<quint16> weights(4 * std::size_t(dw), 0);
  for (int x = 0; x < dw; ++x) {
    lower[std::size_t(x)] = columns[std::size_t(x)].lower;
    std::fill_n(weights.begin() + 4 * x, 4, quint16(columns[std::size_t(x)].weight));
  }
  // The source row with its last pixel repeated, so that the upper tap of the last column exists.
  std::vector<Pixel> padded(std::size_t(sw) + 1);
  std::vector<Pixel> widened[2] = {std::vector<Pixel>(std::size_t(dw)), std::vector<Pixel>(std::size_t(dw))};
  int widenedRow[2] = {-1, -1};
  // Returns `row` from the buffer that already has it, or else widens it into the buffer that does
  // not hold `keep`, the other row of the same output line. Going from rows 0 and 1 to rows 1 and
  // 2, row 1 is found and row 2 replaces row 0.
  const auto widenRow = [&](int row, int keep) -> const Pixel* {
    for (int k = 0; k < 2; ++k)
      if (widenedRow[k] == row) return widened[k].data();
    const int k = widenedRow[0] == keep ? 1 : 0;
    std::memcpy(padded.data(), source.constScanLine(row), std::size_t(sw) * sizeof(Pixel));
    padded[std::size_t(sw)] = padded[std::size_t(sw) - 1];
    widen(padded.data(), widened[k].data(), lower.data(), weights.data(), dw);
    widenedRow[k] = row;
    return widened[k].data();
  };
  for (int y = 0; y < target.height(); ++y) {
    const Tap& tap = rows[std::size_t(y)];
    // On the last source row this equals tap.lower, so both pointers name the same widened row and
    // nothing below the picture is read.
    const int next = std::min(tap.lower + 1, source.height() - 1);
    const Pixel* first = widenRow(tap.lower, next);
    const Pixel* second = widenRow(next, tap.lower);
    deck_pixels::blend(reinterpret_cast<Pixel*>(target.scanLine(y)), first, second, dw,
                       {256 - tap.weight, 256 - tap.weight}, {tap.weight, tap.weight});
  }
}

}  // namespace

QImage PictureRecycler::take(QSize size, QImage::Format format) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    // A detached image has no holder but this list; drawing into a shared one would make Qt copy
    // it first.
    if (it->size() != size || !it->isDetached()) continue;
    // The last other holder let go on another thread: its writes come before ours.
    std::atomic_thread_fence(std::memory_order_acquire);
    // Moved out and erased, so that the caller is the sole holder and can draw without a copy. The
    // picture is recycled again only if it is passed to keep.
    QImage picture = std::move(*it);
    kept_.erase(it);
    // Relabels the same memory in place. If that is impossible, the kept picture is given up and a
    // new one is made below.
    if (picture.format() != format && !picture.reinterpretAsFormat(format)) break;
    return picture;
  }
  QImage picture(size, format);
  if (!picture.isNull()) tagSRgb(picture);
  return picture;
}

void PictureRecycler::keep(const QImage& picture) {
  if (picture.isNull()) return;
  kept_.push_front(picture);
  qint64 bytes = 0;
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    bytes += it->sizeInBytes();
    // The newest pictures come first, so the one that crosses the limit goes together with all
    // older ones. A 1920×1080 picture at 4 bytes a pixel takes 8294400 bytes: eight fit into 64
    // MiB and the ninth is dropped.
    if (bytes > kKeptBytes) {
      kept_.erase(it, kept_.end());
      break;
    }
  }
}

QImage fittedFollowPicture(const QImage& picture, QSize size, PictureRecycler* recycler) {
  const bool usable = !picture.isNull() && picture.width() > 0 && picture.height() > 0;
  // Returned before keep is reached, so the recycler gets no handle to a picture it did not
  // supply.
  if (usable && picture.size() == size && opaqueFormat(picture)) return picture;
  QImage result = recycler ? recycler->take(size, QImage::Format_RGB32) : QImage(size, QImage::Format_RGB32);
  if (result.isNull()) return result;
  tagSRgb(result);
  if (!usable) {
    result.fill(Qt::black);
  } else {
    // The smaller ratio makes both sides fit: 640×480 into 1280×720 gives min(1.5, 2) = 1.5, so
    // 960×720 with bars 160 wide on the left and right.
    const double s =
        std::min(double(size.height()) / picture.height(), double(size.width()) / picture.width());
    const double w = picture.width() * s, h = picture.height() * s;
    QPainter painter(&result);
    // A recycled picture still holds its former pixels, so the whole area is overwritten with
    // black first. SourceOver then lets a translucent picture blend with that black.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(result.rect(), Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF((size.width() - w) * 0.5, (size.height() - h) * 0.5, w, h), picture);
  }
  if (recycler) recycler->keep(result);
  return result;
}

QImage composedProgramme(const QImage& left, const QImage& right, double cross, double leftLevel,
                         double rightLevel, DeckTransitionEffect effect, QSize size,
                         PictureRecycler& recycler) {
  const QImage a = fittedFollowPicture(left, size, &recycler);
  const QImage b = fittedFollowPicture(right, size, &recycler);
  QImage mixed = DeckTransitionRenderer::composeMix(
      a, b, cross, leftLevel, rightLevel, effect, QRect(QPoint(0, 0), size),
      recycler.take(size, QImage::Format_ARGB32_Premultiplied), /*overBlack=*/true);
  // The mix can be one of the deck pictures itself, which the cache key reveals. Keeping it here
  // could list it twice, and two kept handles would stop each other from ever counting as
  // detached.
  if (mixed.isNull() || mixed.cacheKey() == a.cacheKey() || mixed.cacheKey() == b.cacheKey()) return mixed;
  tagSRgb(mixed);
  recycler.keep(mixed);
  return mixed;
}

QImage presentedProgramme(const QImage& programme, QSize size, PictureRecycler& recycler) {
  if (programme.isNull() || size.isEmpty()) return QImage();
  QImage result = recycler.take(size, QImage::Format_RGB32);
  if (result.isNull()) return result;
  // Two neighbouring taps per axis suffice only when neither side shrinks; a reduction would step
  // over source pixels.
  if (opaqueFormat(programme) && size.width() >= programme.width() && size.height() >= programme.height()) {
    magnify(programme, result);
  } else {
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), programme);
  }
  tagSRgb(result);
  recycler.keep(result);
  return result;
}

QImage ProgrammeDrawing::present(const QImage& programme, QSize size) {
  if (!presented_.isNull() && presentedFrom_ == programme.cacheKey() && presented_.size() == size)
    return presented_;
  // The previous picture is still held while its replacement is drawn, so the recycler cannot hand
  // out its memory; the assignment then lets it go.
  presented_ = presentedProgramme(programme, size, pictures);
  presentedFrom_ = programme.cacheKey();
  return presented_;
}

}  // namespace glowmark
