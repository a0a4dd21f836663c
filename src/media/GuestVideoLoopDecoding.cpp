#include "media/GuestVideoLoopDecoding.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/queue/ThreadName.h"
#include "platform/video/MovieError.h"

namespace glowmark {

namespace {

double pictureInterval(double frameRate) {
  return 1.0 / (frameRate > 0 && std::isfinite(frameRate) ? frameRate : 60.0);
}

// The calling thread's own CPU time: a trial that waits for the disk or is preempted is not
// taken for a slow decoder (the watch while playing sees those).
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + now.tv_nsec * 1e-9;
}

// The thread's CPU seconds per picture over `measured` pictures from where a decoder stands,
// after `warm` that cost more than the rest (a keyframe, the codec's first buffers); over the
// warm ones for a movie too short for more, and −1 for none at all. `from`: the first picture's time.
struct Trial {
  double perFrame = -1;
  qint64 from = 0;
};
Trial trial(platform::VideoDecoder& decoder, int warm, int measured) {
  Trial found;
  const double opened = threadSeconds();
  int warmed = 0;
  for (const AVFrame* frame = nullptr; warmed < warm && (frame = decoder.nextFrame()); ++warmed)
    if (warmed == 0) found.from = decoder.timestampOf(frame);
  const double begun = threadSeconds();
  int decoded = 0;
  while (decoded < measured && decoder.nextFrame()) ++decoded;
  const double ended = threadSeconds();
  found.perFrame = decoded > 0 ? (ended - begun) / decoded : warmed > 0 ? (ended - opened) / warmed : -1;
  return found;
}

}  // namespace

GuestLoopDecoding::GuestLoopDecoding(double frameRate) : interval_(pictureInterval(frameRate)) {}

bool GuestLoopDecoding::startsAlone(double cpuSecondsPerFrame, double frameRate) {
  return std::isfinite(cpuSecondsPerFrame) && cpuSecondsPerFrame >= 0 &&
         cpuSecondsPerFrame <= kTrialShare * pictureInterval(frameRate);
}

GuestLoopDecoding::Decoder GuestLoopDecoding::open(const platform::MovieSource& movie) {
  auto alone = std::make_unique<platform::VideoDecoder>(movie, 1);
  double perFrame = -1;
  try {
    Trial first = trial(*alone, kWarmFrames, kTrialFrames);
    perFrame = first.perFrame;
    // A movie that starts cheaper than it goes on (a fade, a title) is judged by the heaviest
    // part seen: later parts are tried too, each from its keyframe. A seek that lands where a
    // trial began already (a movie with few keyframes) tries nothing new.
    const double length = alone->duration();
    qint64 tried = first.from;
    for (const double share : {1.0 / 3, 2.0 / 3}) {
      if (perFrame < 0 || !(length >= kShortestSampled)) break;
      const qint64 tick = alone->start() + qint64(share * length * alone->ticksPerSecond());
      if (!alone->seek(tick)) break;
      const Trial later = trial(*alone, kSampleWarmFrames, kSampleFrames);
      if (later.from <= tried) continue;
      tried = later.from;
      perFrame = std::max(perFrame, later.perFrame);
    }
  } catch (const platform::MovieError&) {
    // A movie that cannot be read that far is played as before, and its player says why.
    perFrame = -1;
  }
  // Only a movie whose keyframes start afresh can go over to the threads while it plays; any
  // other would wait for the end of its pass, dropping pictures meanwhile.
  if (startsAlone(perFrame, alone->frameRate()) && alone->keyframesStartAfresh() &&
      alone->seek(alone->start())) {
    auto watch = std::make_shared<GuestLoopDecoding>(alone->frameRate());
    alone->setDecodingWatch(watch);
    return Decoder{std::move(alone), std::move(watch)};
  }
  alone.reset();
  // The codec's threads start here and keep the name they start with: they decode for as long
  // as the loop plays, so profiles and process lists should say so.
  const platform::ScopedThreadName decoding(QStringLiteral("guest decode"));
  return Decoder{std::make_unique<platform::VideoDecoder>(movie), nullptr};
}

bool GuestLoopDecoding::wantsThreads(double seconds) {
  if (late_) {
    alone_ = false;
    return true;
  }
  if (!std::isfinite(seconds) || seconds < 0) return false;
  double& slot = window_[count_ % kPlayingWindow];
  sum_ += seconds - slot;
  slot = seconds;
  ++count_;
  if (count_ < kPlayingWindow || sum_ <= kPlayingShare * interval_ * kPlayingWindow) return false;
  alone_ = false;
  return true;
}

}  // namespace glowmark
