#include "platform/video/MovieFile.h"

#include <cmath>

#include "platform/video/MediaContainer.h"
#include "platform/video/MovieError.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace glowmark::platform {

MovieFile::MovieFile(const QString& path) : MovieFile(MovieSource::open(path)) {}

MovieFile::MovieFile(const MovieSource& source)
    : source_(source), decoder_(std::make_unique<VideoDecoder>(source_)) {}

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
  return decoder_->uprightSize();
}

QImage MovieFile::frameAt(double seconds, const QSize& bounds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const double tps = decoder_->ticksPerSecond();
  const qint64 target = decoder_->start() + qint64(std::llround(std::min(seconds, 1e9) * tps));
  // Timestamps rounded to the track's ticks may land a hair off a frame's exact start.
  const qint64 tolerance = std::max<qint64>(1, qint64(std::llround(0.0005 * tps)));

  if (!(decoder_->atStart() && target <= decoder_->start() + tolerance) && !decoder_->seek(target)) {
    // A file that cannot seek still has its start: read the same file again from there.
    decoder_ = std::make_unique<VideoDecoder>(source_);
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
  return converter_.convert(held.get(), fittedWithin(decoder_->uprightSizeOf(held.get()), bounds),
                            decoder_->rotation());
}

}  // namespace glowmark::platform
