#include "platform/video/MovieFile.h"

#include <cmath>

#include "platform/video/MediaContainer.h"
#include "platform/video/MovieError.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace glowmark::platform {

namespace {

QSize fitted(QSize size, const QSize& bounds) {
  if (!bounds.isValid() || bounds.isEmpty() ||
      (size.width() <= bounds.width() && size.height() <= bounds.height()))
    return size;
  size.scale(bounds, Qt::KeepAspectRatio);
  return size.expandedTo(QSize(1, 1));
}

}  // namespace

MovieFile::MovieFile(const QString& path) : path_(path), decoder_(std::make_unique<VideoDecoder>(path)) {}

MovieFile::~MovieFile() = default;

double MovieFile::duration() const {
  return decoder_->duration();
}
double MovieFile::frameRate() const {
  return decoder_->frameRate();
}
QSize MovieFile::naturalSize() const {
  return decoder_->naturalSize();
}
int MovieFile::rotation() const {
  return decoder_->rotation();
}
bool MovieFile::hasAudio() const {
  return decoder_->hasAudio();
}

QSize MovieFile::displaySize() const {
  const QSize natural = naturalSize();
  return rotation() == 90 || rotation() == 270 ? natural.transposed() : natural;
}

QImage MovieFile::frameAt(double seconds, const QSize& bounds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const double tps = decoder_->ticksPerSecond();
  const qint64 target = decoder_->start() + qint64(std::llround(std::min(seconds, 1e9) * tps));
  // Timestamps rounded to the track's ticks may land a hair off a frame's exact start.
  const qint64 tolerance = std::max<qint64>(1, qint64(std::llround(0.0005 * tps)));

  if (!(decoder_->atStart() && target <= decoder_->start() + tolerance) && !decoder_->seek(target)) {
    // A file that cannot seek still has its start: open it again.
    decoder_ = std::make_unique<VideoDecoder>(path_);
  }

  FramePointer held(av_frame_alloc(), freeFrame);
  if (!held) throw MovieError(QString::fromUtf8(movie_text::noMemory));
  bool have = false;
  while (const AVFrame* frame = decoder_->nextFrame()) {
    const qint64 timestamp = decoder_->timestampOf(frame);
    if (timestamp > target + tolerance && have) break;  // the held frame is still on screen at `target`
    av_frame_unref(held.get());
    if (av_frame_ref(held.get(), frame) < 0) throw MovieError(QString::fromUtf8(movie_text::noMemory));
    have = true;
    if (timestamp >= target - tolerance)
      break;  // exactly the frame asked for, or the first one after a late start
  }
  if (!have) throw MovieError(QString::fromUtf8(movie_text::undecodable));

  // The frame's own size can differ from the track's (a change mid-stream): keep its aspect.
  const QSize coded = decoder_->codedSize();
  const QSize natural = decoder_->naturalSize();
  QSize frameNatural(held->width, held->height);
  if (coded.width() > 0 && natural.width() != coded.width())
    frameNatural.setWidth(
        std::max(1, int(std::lround(double(held->width) * natural.width() / coded.width()))));
  const int turn = decoder_->rotation();
  const QSize upright = turn == 90 || turn == 270 ? frameNatural.transposed() : frameNatural;
  return converter_.convert(held.get(), fitted(upright, bounds), turn);
}

}  // namespace glowmark::platform
