#include "platform/video/MoviePlayer.h"

#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/layers/MediaClock.h"
#include "platform/video/FrameConverter.h"
#include "platform/video/MediaContainer.h"
#include "platform/video/MediaThreads.h"
#include "platform/video/MovieError.h"
#include "platform/video/VideoDecoder.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace glowmark::platform {

namespace {

// Timestamps rounded to a track's ticks land a hair off a frame's exact start.
constexpr double kTolerance = 0.0005;
// A frame that the clock has already passed is dropped before conversion, but never more than
// this many in a row, so that a decoder slower than the clock still shows a picture now and then.
constexpr int kMaxSkipsInARow = 8;
// Decoded frames the player holds besides what the decoder holds itself: while decoding backwards,
// the frames before the clock; while going forward, the frames round the position it was last
// moved to. One bound for both (they never live together), by the bytes of the decoded pictures
// (a 1080p 4:2:0 frame takes 3.1 MB, so 15 of them fit) and by count.
constexpr qint64 kCacheBytes = 48 * 1024 * 1024;
constexpr int kCacheFrames = 64;
// How far ahead of the clock a repositioning without waiting aims, in seconds of host time, so
// that its first frame is ready when the clock gets there.
constexpr double kRepositionLead = 0.1;

constexpr double kUnknownEnd = std::numeric_limits<double>::infinity();
// The decoder's waits for the clock, in host seconds: never shorter (a boundary that is due
// but dropped nothing is looked at again only after this) and never longer.
constexpr double kShortestWait = 0.002;
constexpr double kLongestWait = 1.0;
// How far before an exact target a seek that landed past it may go back, in movie seconds.
constexpr double kLongestSeekBack = 8;
// Tries of the player's lock before a painter makes do with the picture it had.
constexpr int kTakeAttempts = 64;
// How often an idle decoder asks whether its file was written to since it was opened.
constexpr double kFileCheckSeconds = 1.0;
// Playing on one decoding thread: up to this rate (a DJ's pitch range, not double speed), once
// this many frames in a row came in time.
constexpr double kOneThreadRate = 1.25;
constexpr int kOneThreadAfterFrames = 50;
// Frames a move may decode on by on that one thread; further ahead, from the keyframe on all.
constexpr int kOnwardOnOneThread = 3;

struct QueuedFrame {
  double start = 0;  // movie seconds, counted over all passes of a loop
  double end = 0;
  double itemStart = 0;  // movie seconds within its pass
  QImage image;
  quint64 serial = 0;  // 1, 2, … in the order of decoding
  bool shown = false;
};

// Bytes of the picture buffers a decoded frame holds.
qint64 bytesOf(const AVFrame* frame) {
  qint64 bytes = 0;
  for (const AVBufferRef* buffer : frame->buf)
    if (buffer) bytes += qint64(buffer->size);
  return bytes;
}

FramePointer referenceTo(const AVFrame* frame) {
  FramePointer copy(av_frame_alloc(), freeFrame);
  if (!copy || av_frame_ref(copy.get(), frame) < 0) throw MovieError(QString::fromUtf8(movie_text::noMemory));
  return copy;
}

}  // namespace

struct MoviePlayer::Shared {
  // Held only for short, bounded steps (never while decoding, converting, reading or waiting),
  // so that a control or a clock reading on the main thread never waits for long.
  mutable std::mutex mutex;
  std::condition_variable wake;  // the decoder waits on it
  std::atomic<bool> stopping{false};
  std::atomic<quint64> generationNow{0};

  // Orders for the decoder.
  quint64 generation = 0;  // every repositioning and change of direction makes a new one
  bool repositionPending = true;
  double repositionTarget = 0;
  int direction = 1;
  bool looping = false;
  int depth = 4;
  // The size frames are fitted within (width << 32 | height; 0: their own), read at each
  // conversion without the lock.
  std::atomic<quint64> maximumFrameSize{0};

  // The clock: movie time = anchorMedia + (host − anchorHost) × rate while playing.
  bool playing = false;
  double rate = 1;
  double anchorMedia = 0;
  double anchorHost = 0;
  bool held = true;  // waits at anchorMedia for the first frame of `generation`

  // Frames ready, in the order of play, and the picture last handed out (kept under its own
  // lock too, which nothing holds for longer than copying it: a painter that finds `mutex`
  // taken shows that picture rather than wait).
  std::deque<QueuedFrame> queue;
  QImage lastImage;
  mutable std::mutex pictureMutex;
  QImage lastImagePublished;
  quint64 lastImageSerial = 0;
  quint64 publishedSerial = 0;
  bool lateCounted = false;

  // What the decoder learnt.
  // Exact length of the pictures, once the end was decoded; 0 unknown. Learnt again after every
  // repositioning, so that it is never older than the frames in the queue.
  double passLength = 0;
  double containerDuration = 0;
  int decoderPass = 0;  // the loop pass the decoder is in (forward)
  bool decoderAtEnd = false;
  bool failed = false;
  QString error;
  Statistics statistics;

  // For status() and the timed frame output.
  bool firstFrameDecoded = false;
  bool everFailed = false;
  quint64 nextSerial = 0;
  quint64 lastCopiedSerial = 0;

  // A one-shot movie's clock stops at the end of its pictures.
  bool capped() const { return direction > 0 && !looping && passLength > 0; }
  double clockAt(double host) const {
    double t = anchorMedia;
    if (playing && !held) t += (host - anchorHost) * rate;
    if (capped()) t = std::min(t, passLength);
    return std::max(t, 0.0);
  }
  double wrapped(double t) const {
    if (looping && passLength > 0 && t >= passLength) return std::fmod(t, passLength);
    return t;
  }
  double knownDuration() const { return passLength > 0 ? passLength : containerDuration; }

  // Drops the frames whose successor is due at movie time `t`; true when any went.
  bool prune(double t) {
    bool popped = false;
    if (direction > 0) {
      while (queue.size() >= 2 && queue[1].start <= t + kTolerance) {
        if (!queue.front().shown) ++statistics.framesDropped;
        queue.pop_front();
        popped = true;
      }
    } else {
      while (queue.size() >= 2 && t < queue.front().start - kTolerance) {
        if (!queue.front().shown) ++statistics.framesDropped;
        queue.pop_front();
        popped = true;
      }
    }
    return popped;
  }

  // The host time at which the front frame gives way to the next, or infinity when the clock
  // stands, there is no next frame, or the clock stops before it gets there.
  double nextChangeHostTime() const {
    if (!playing || held || queue.size() < 2 || rate == 0) return kUnknownEnd;
    const double boundary = direction > 0 ? queue[1].start : queue.front().start;
    if (capped() && boundary > passLength + kTolerance) return kUnknownEnd;
    return anchorHost + (boundary - anchorMedia) / rate;
  }

  // The latest decoded frame that starts at or before `itemTime`, or null.
  QueuedFrame* frameForItemTime(double itemTime) {
    QueuedFrame* chosen = nullptr;
    for (QueuedFrame& frame : queue) {
      if (frame.itemStart > itemTime + kTolerance) continue;
      if (!chosen || frame.itemStart > chosen->itemStart) chosen = &frame;
    }
    return chosen;
  }

  // Never waits for the decoder: the lock is tried a bounded number of times (the decoder holds
  // it for microseconds), and while it stays taken the picture last handed out stays.
  QImage take(double host) {
    std::unique_lock lock(mutex, std::defer_lock);
    for (int attempt = 0; attempt < kTakeAttempts && !lock.try_lock(); ++attempt) std::this_thread::yield();
    if (!lock.owns_lock()) {
      std::lock_guard picture(pictureMutex);
      return lastImagePublished;
    }
    const double t = clockAt(host);
    const bool popped = prune(t);
    if (popped) wake.notify_one();
    if (queue.empty()) return lastImage;
    QueuedFrame& front = queue.front();
    if (direction > 0 && front.start > t + kTolerance) return lastImage;  // not due yet
    // The timed output may have handed this frame out already; the layer shows it all the same.
    if (front.serial != lastImageSerial) {
      if (!front.shown) {
        front.shown = true;
        ++statistics.framesShown;
      }
      setLastImage(front.image);
      lastImageSerial = front.serial;
      publishedSerial = front.serial;
      lateCounted = false;
    }
    const bool overstays = direction > 0 ? t > front.end + kTolerance : t < front.start - kTolerance;
    if (overstays && queue.size() == 1 && !decoderAtEnd && !lateCounted && playing) {
      ++statistics.lateFrames;
      lateCounted = true;
    }
    return lastImage;
  }

  // Under `mutex`. A painter that finds `mutex` taken (the decoding thread put off the processor
  // in one of its short steps) shows the picture published last. Were that only the picture
  // take() handed out last, it would be an older one, or none at all before the first take():
  // the frame of the opening or of a move would be missing just when it was announced. So the
  // frame take() would hand out now is published whenever a frame is queued and whenever a
  // frame falls due.
  void publishDue() {
    const double t = clockAt(currentMediaTime());
    const QueuedFrame* due = nullptr;
    for (const QueuedFrame& frame : queue) {
      if (direction > 0) {
        if (frame.start > t + kTolerance) break;
        due = &frame;
      } else {
        due = &frame;
        if (t >= frame.start - kTolerance) break;
      }
    }
    if (!due || due->serial == publishedSerial) return;
    publishedSerial = due->serial;
    // The picture take() falls back on too, once a move empties the queue: else a painter
    // served only while the lock was taken would find none there.
    setLastImage(due->image);
  }

  // The host time at which the front frame falls due, or infinity when it is due already or
  // the clock stands.
  double frontDueHostTime() const {
    if (!playing || held || queue.empty() || rate <= 0 || direction < 0) return kUnknownEnd;
    const double start = queue.front().start;
    if (start <= clockAt(currentMediaTime()) + kTolerance) return kUnknownEnd;
    return anchorHost + (start - anchorMedia) / rate;
  }

  // Under `mutex`.
  void setLastImage(const QImage& image) {
    lastImage = image;
    std::lock_guard picture(pictureMutex);
    lastImagePublished = image;
  }
};

namespace {

class PlayerFrameSource final : public VideoFrameSource {
 public:
  explicit PlayerFrameSource(std::shared_ptr<MoviePlayer::Shared> shared) : shared_(std::move(shared)) {}
  QImage frameForHostTime(double hostTime) override { return shared_->take(hostTime); }

 private:
  std::shared_ptr<MoviePlayer::Shared> shared_;
};

}  // namespace

// The decoding thread: answers the orders in Shared, and keeps the queue filled in the
// direction of play. Every result is tagged with the generation it was made for; a result of
// an older generation is thrown away.
class MovieDecodeLoop {
 public:
  MovieDecodeLoop(MovieSource source, std::unique_ptr<VideoDecoder> decoder,
                  const MoviePlayerOptions& options, std::shared_ptr<MoviePlayer::Shared> shared,
                  MoviePlayer* player)
      : source_(std::move(source)),
        decoder_(std::move(decoder)),
        converter_(options.scaling),
        shared_(std::move(shared)),
        player_(player),
        oneThreadWhilePlaying_(options.oneThreadWhilePlaying) {
    converter_.observeRows(options.rowsConverted);
    const double rate = decoder_->frameRate();
    nominalFrameDuration_ = rate > 0 ? 1.0 / rate : 1.0 / 30;
  }

  ~MovieDecodeLoop() { clearChunk(); }

  void run() {
    MoviePlayer::Shared& s = *shared_;
    double lastFileCheck = currentMediaTime();
    for (;;) {
      bool reposition = false;
      bool checkFile = false;
      double target = 0;
      {
        std::unique_lock lock(s.mutex);
        // Nobody may be taking frames (a hidden view, a paused recorder): the queue is kept
        // current anyway, so that the first frame taken after a while is the one due then
        // and a one-shot movie still reaches its end.
        const auto wanted = [&] {
          return s.stopping || s.repositionPending ||
                 (!s.failed && !s.decoderAtEnd && int(s.queue.size()) < s.depth);
        };
        // Every turn of this loop either drops a frame or blocks: it never goes round holding
        // the lock without either.
        while (!wanted()) {
          const double now = currentMediaTime();
          if (s.prune(s.clockAt(now))) continue;
          s.publishDue();
          if (!s.failed && now - lastFileCheck >= kFileCheckSeconds) {
            checkFile = true;
            break;
          }
          const double due = std::min(s.nextChangeHostTime(), s.frontDueHostTime());
          // A boundary that the clock has reached but that dropped nothing is looked at again
          // after a short block, never at once.
          const double wait =
              std::isfinite(due) ? std::clamp(due - now, kShortestWait, kLongestWait) : kFileCheckSeconds;
          s.wake.wait_for(lock, std::chrono::microseconds(qint64(wait * 1e6) + 200));
        }
        if (s.stopping) return;
        if (s.repositionPending) {
          s.repositionPending = false;
          s.decoderAtEnd = false;
          s.failed = false;
          s.decoderPass = 0;
          reposition = true;
          checkFile = false;
          target = s.repositionTarget;
          direction_ = s.direction;
          generation_ = s.generation;
          pushedInGeneration_ = 0;
          skipsInRow_ = 0;
        }
      }
      try {
        if (checkFile) {
          // An idle decoder reads nothing, so it asks: a file written to since it was opened is
          // another movie. Asked without the lock, since the file system may take its time.
          lastFileCheck = currentMediaTime();
          if (decoder_->sourceChanged()) throw MovieError(QString::fromUtf8(movie_text::changed));
        } else if (reposition) {
          // A move decodes from its keyframe with all the threads there are.
          if (oneThreadWhilePlaying_) decoder_->setFrameThreads(0);
          inTimeInRow_ = 0;
          clearChunk();
          pass_ = 0;
          passOffset_ = 0;
          passEnd_ = 0;
          framesInPass_ = 0;
          wanted_ = std::numeric_limits<double>::quiet_NaN();
          if (direction_ > 0)
            positionForward(target);
          else
            positionReverse(target);
        } else if (direction_ > 0) {
          stepForward();
        } else {
          stepReverse();
        }
      } catch (const MovieError& error) {
        fail(error.message());
      } catch (const std::bad_alloc&) {
        fail(QString::fromUtf8(movie_text::noMemory));
      }
    }
  }

 private:
  struct Held {
    FramePointer frame{nullptr, freeFrame};
    double start = 0;
    double end = 0;
    bool lengthKnown = false;  // the file gives the frame's length, so `end` is exact
    qint64 bytes = 0;
  };

  // What approach() came to.
  // undelivered: a run for one frame ended without handing out the frame it was for.
  enum class Approach { reached, landedLate, superseded, undelivered };

  bool superseded() const { return shared_->stopping || shared_->generationNow != generation_; }

  double secondsOf(const AVFrame* frame) const {
    return double(decoder_->timestampOf(frame) - decoder_->start()) / decoder_->ticksPerSecond();
  }
  double durationOf(const AVFrame* frame) const {
    if (frame->pkt_duration > 0) return double(frame->pkt_duration) / decoder_->ticksPerSecond();
    return nominalFrameDuration_;
  }
  qint64 tickOf(double seconds) const {
    return decoder_->start() +
           qint64(std::llround(std::clamp(seconds, 0.0, 1e9) * decoder_->ticksPerSecond()));
  }

  Held held(const AVFrame* frame) const {
    const double start = secondsOf(frame);
    return Held{.frame = referenceTo(frame),
                .start = start,
                .end = start + durationOf(frame),
                .lengthKnown = frame->pkt_duration > 0,
                .bytes = bytesOf(frame)};
  }

  // Seeks back to the keyframe at or before `tick`; a file that cannot seek is read again from
  // its start (the same open file, never its name), so that decoding forward still reaches the
  // time asked for.
  // `frameAt`: only the frame on screen at that tick is wanted now (VideoDecoder::seekForFrameAt).
  void seekDecoder(qint64 tick, std::optional<qint64> frameAt = std::nullopt) {
    lastOut_ = Held{};
    {
      std::lock_guard lock(shared_->mutex);
      ++shared_->statistics.keyframeSeeks;
    }
    tick = std::max(tick, decoder_->start());
    if (frameAt ? decoder_->seekForFrameAt(tick, *frameAt) : decoder_->seek(tick)) return;
    decoder_ = std::make_unique<VideoDecoder>(source_);
  }

  // The decoder's next frame; remembered as the last one it gave, and kept when `keep` says.
  const AVFrame* decodeNext(bool keep) {
    const AVFrame* frame = decoder_->nextFrame();
    if (!frame) return nullptr;
    lastOut_ = held(frame);
    if (keep) keepFrame(frame);
    return frame;
  }

  bool clockRunning() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->playing && !shared_->held;
  }

  bool paused() const {
    std::lock_guard lock(shared_->mutex);
    return !shared_->playing;
  }

  QImage convert(const AVFrame* frame) {
    const quint64 packed = shared_->maximumFrameSize.load(std::memory_order_relaxed);
    const QSize maximum(int(packed >> 32), int(packed & 0xffffffffu));
    QImage image = converter_.convert(frame, fittedWithin(decoder_->uprightSizeOf(frame), maximum),
                                      decoder_->rotation());
    // An opaque picture stays RGB32, so that the canvases copy it as it is instead of
    // blending it; only a picture with alpha is premultiplied.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
      image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) throw MovieError(QString::fromUtf8(movie_text::noMemory));
    return image;
  }

  // True when the clock has already passed a frame of [start, end), so converting it is wasted.
  bool overtaken(double start, double end) {
    std::lock_guard lock(shared_->mutex);
    if (pushedInGeneration_ == 0 || !shared_->playing || shared_->held || skipsInRow_ >= kMaxSkipsInARow)
      return false;
    const double t = shared_->clockAt(currentMediaTime());
    const bool late = direction_ > 0 ? end < t - kTolerance : start > t + kTolerance;
    if (late) {
      inTimeInRow_ = 0;
      ++skipsInRow_;
      ++shared_->statistics.framesDropped;
    }
    return late;
  }

  void push(double start, double end, QImage image) {
    bool first = false;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->generation != generation_) return;
      shared_->queue.push_back(QueuedFrame{.start = start,
                                           .end = end,
                                           .itemStart = start - passOffset_,
                                           .image = std::move(image),
                                           .serial = ++shared_->nextSerial});
      ++shared_->statistics.framesDecoded;
      shared_->firstFrameDecoded = true;
      shownAny_ = true;
      if (pushedInGeneration_++ == 0) {
        first = true;
        if (shared_->held) {
          shared_->held = false;
          shared_->anchorHost = currentMediaTime();
        }
      }
      skipsInRow_ = 0;
      shared_->publishDue();
    }
    if (first) {
      const quint64 generation = generation_;
      post([player = player_, generation] { player->onFrameQueued(generation); });
    }
  }

  // Tells the player on its own thread, unless it is going away: under the lock that its
  // destructor takes to say so, so that nothing is posted to it afterwards (what was posted
  // before goes with it).
  template <class F>
  void post(F f) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;
    QMetaObject::invokeMethod(player_, std::move(f), Qt::QueuedConnection);
  }

  void markEnd(double passLength) {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->generation != generation_) return;
      if (passLength > 0 && shared_->passLength <= 0) shared_->passLength = passLength;
      shared_->decoderAtEnd = true;
    }
    post([player = player_] { player->onDecodeEnd(); });
  }

  void fail(const QString& message) {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->failed = true;
      shared_->everFailed = true;
      shared_->error = message;
    }
    post([player = player_, message] { player->onFailure(message); });
  }

  // ---- forward ----

  void positionForward(double target) {
    // Frames kept from before are served without reading the file: whether it is still the movie
    // they came from is asked first.
    if (decoder_->sourceChanged()) throw MovieError(QString::fromUtf8(movie_text::changed));
    keptFocus_ = target;
    if (const Held* kept = keptAt(target)) {
      wanted_ = kept->end;
      passEnd_ = std::max(passEnd_, kept->end);
      countReused();
      push(kept->start, kept->end, convert(kept->frame.get()));
      return;
    }
    // A paused player shows the target and nothing after it for now: that frame alone is
    // decoded first, and the frames after it are decoded again from the keyframe (while the
    // target is on screen). A playing one needs its next frames in time, so it decodes straight on.
    // The first frame after opening comes as fast by decoding on, and a player that is only
    // opened (a deck loaded, a poster) should not hold a second decoder for it.
    const bool oneFrame = shownAny_ && paused();
    reach(target, true, false, oneFrame);
    if (oneFrame && decoder_->stoppedAtFrame()) {
      wanted_ = lastOut_.end;
      lastOut_ = Held{};
    }
  }

  // Decodes to the frame on screen at `target` (item seconds of this pass) and hands it on: by
  // decoding on from where the decoder is when the target lies ahead in the same group of
  // pictures, else from the keyframe before it. `onward`: the target is where the frame handed
  // on last ends, so only a frame from there on is handed on, and past the end none.
  // `oneFrame`: a seek asks the decoder for that frame alone (see positionForward()).
  void reach(double target, bool keep, bool onward = false, bool oneFrame = false) {
    // Frames that end before the target are only decoded when the target is built from them.
    // (A file that cannot seek gets a decoder of its own on the way: the one there at the end.)
    const struct EveryFrameAfter {
      std::unique_ptr<VideoDecoder>& decoder;
      ~EveryFrameAfter() { decoder->decodeEveryFrame(); }
    } restore{decoder_};
    // A move asks for all the threads, but a decoder on the one thread of steady play changes
    // only at its next keyframe: decoding on there to a target further ahead would take that
    // thread several times as long as the keyframe's way.
    const bool onOneThread = decoder_->frameThreads() < decoder_->wantedFrameThreads() &&
                             target - lastOut_.end > kOnwardOnOneThread * nominalFrameDuration_;
    if (lastOut_.frame && !onOneThread && decoder_->reachesByDecoding(tickOf(target + kTolerance))) {
      decoder_->skipUnreferencedFramesBefore(tickOf(target - kTolerance));
      Held candidate{referenceTo(lastOut_.frame.get()), lastOut_.start, lastOut_.end};
      approach(target, std::move(candidate), false, keep, onward);
      return;
    }
    // A container that seeks only roughly (a transport stream) can land past the target, or
    // past the last keyframe before it: the seek then goes further back until decoding starts
    // at or before the target.
    for (double back = 0;; back = back == 0 ? 1 : back * 2) {
      const double seekTo = std::max(0.0, target - back);
      const bool mayGoBack = seekTo > 0 && back < kLongestSeekBack;
      Approach result;
      do {
        seekDecoder(tickOf(seekTo), oneFrame ? std::optional(tickOf(target + kTolerance)) : std::nullopt);
        decoder_->skipUnreferencedFramesBefore(tickOf(target - kTolerance));
        result = approach(target, Held{}, mayGoBack, keep, onward);
        // A run for one frame can end without it (an open group's keyframe: see
        // VideoDecoder::seekForFrameAt()): the frame before it must not stand in, so the move
        // decodes again on the playback decoder, which decodes on through it.
      } while (result == Approach::undelivered && std::exchange(oneFrame, false));
      if (result != Approach::landedLate) return;
    }
  }

  // Decodes on until the frame on screen at `target` and hands it on (with its successor when
  // that was decoded to find it); `candidate` is the latest frame before the target decoded so
  // far. Landed late when `mayGoBack` and the first frame decoded starts after the target.
  Approach approach(double target, Held candidate, bool mayGoBack, bool keep, bool onward) {
    bool first = true;
    while (const AVFrame* frame = decodeNext(keep)) {
      if (superseded()) return Approach::superseded;
      const double start = secondsOf(frame);
      const double end = start + durationOf(frame);
      if (first && start > target + kTolerance && mayGoBack) return Approach::landedLate;
      first = false;
      passEnd_ = std::max(passEnd_, end);
      if (start > target + kTolerance) {
        // The candidate (the last frame before the target) is the one on screen at the target;
        // without one, the movie starts late and its first frame stands in.
        if (candidate.frame && !onward) {
          push(passOffset_ + candidate.start, passOffset_ + std::min(candidate.end, start),
               convert(candidate.frame.get()));
          if (superseded()) return Approach::superseded;
        }
        push(passOffset_ + start, passOffset_ + end, convert(frame));
        return Approach::reached;
      }
      // The frame that starts at the target, or one that the file says lasts past it: it is
      // the one on screen, and waiting for its successor would only cost decoding time.
      if (start >= target - kTolerance || (frame->pkt_duration > 0 && end > target + kTolerance)) {
        push(passOffset_ + start, passOffset_ + end, convert(frame));
        return Approach::reached;
      }
      candidate = Held{referenceTo(frame), start, end};
    }
    if (first && mayGoBack) return Approach::landedLate;
    if (decoder_->stoppedAtFrame() && !onward) return Approach::undelivered;
    if (onward) {
      endOfPass();
      return Approach::reached;
    }
    if (!candidate.frame) throw MovieError(QString::fromUtf8(movie_text::undecodable));
    push(passOffset_ + candidate.start, passOffset_ + candidate.end, convert(candidate.frame.get()));
    endOfPass();
    return Approach::reached;
  }

  // Frame threads cost more processor time per frame than one thread: while the movie plays on
  // at about its own speed and its frames come in time, one thread decodes it. Anything else
  // (a pause, fast play, a late frame) goes back to all the threads at the next clean start.
  void chooseFrameThreads() {
    bool steady = false;
    {
      std::lock_guard lock(shared_->mutex);
      const qint64 late = shared_->statistics.lateFrames;
      if (late != lateSeen_) inTimeInRow_ = 0;
      lateSeen_ = late;
      steady = shared_->playing && !shared_->held && std::abs(shared_->rate) <= kOneThreadRate;
      shared_->statistics.frameThreads = decoder_->frameThreads();
    }
    inTimeInRow_ = steady ? inTimeInRow_ + 1 : 0;
    decoder_->setFrameThreads(inTimeInRow_ > kOneThreadAfterFrames ? 1 : 0);
  }

  void stepForward() {
    if (oneThreadWhilePlaying_) chooseFrameThreads();
    const bool keep = !clockRunning();
    if (!keep) decoder_->releaseFrameDecoder();
    if (!std::isnan(wanted_)) {
      // Frames handed on from the kept ones: the next comes from them too, or from the decoder
      // when it stands right there; else the decoder goes to it.
      const double wanted = wanted_;
      if (const Held* kept = keptAt(wanted)) {
        wanted_ = kept->end;
        const double start = passOffset_ + kept->start;
        const double end = passOffset_ + kept->end;
        passEnd_ = std::max(passEnd_, kept->end);
        ++framesInPass_;
        if (overtaken(start, end)) return;
        countReused();
        push(start, end, convert(kept->frame.get()));
        return;
      }
      wanted_ = std::numeric_limits<double>::quiet_NaN();
      if (!lastOut_.frame || std::abs(lastOut_.end - wanted) > kTolerance) {
        ++framesInPass_;
        reach(wanted, keep, true);
        return;
      }
    }
    const AVFrame* frame = decodeNext(keep);
    if (!frame) {
      endOfPass();
      return;
    }
    const double start = passOffset_ + secondsOf(frame);
    const double end = start + durationOf(frame);
    passEnd_ = std::max(passEnd_, end - passOffset_);
    ++framesInPass_;
    if (overtaken(start, end)) return;
    push(start, end, convert(frame));
  }

  // ---- the frames kept round the position ----

  // The kept frame on screen at `t` (item seconds), or null. Only a frame whose length the file
  // gives counts: without it, a frame left out while decoding could hide between two kept ones.
  const Held* keptAt(double t) const {
    for (const Held& kept : kept_)
      if (kept.lengthKnown && kept.start <= t + kTolerance && t + kTolerance < kept.end) return &kept;
    return nullptr;
  }

  // Keeps a decoded frame (a reference to the decoder's picture) in presentation order; past the
  // cache's bounds the frames farthest from the position go first.
  void keepFrame(const AVFrame* frame) {
    Held kept = held(frame);
    auto at = std::lower_bound(kept_.begin(), kept_.end(), kept.start - kTolerance,
                               [](const Held& h, double t) { return h.start < t; });
    if (at != kept_.end() && std::abs(at->start - kept.start) <= kTolerance) {
      keptBytes_ -= at->bytes;
      keptBytes_ += kept.bytes;
      *at = std::move(kept);
    } else {
      keptBytes_ += kept.bytes;
      kept_.insert(at, std::move(kept));
    }
    while (kept_.size() > 1 && (keptBytes_ > kCacheBytes || int(kept_.size()) > kCacheFrames)) {
      const bool frontFarther = keptFocus_ - kept_.front().start > kept_.back().start - keptFocus_;
      Held& out = frontFarther ? kept_.front() : kept_.back();
      keptBytes_ -= out.bytes;
      if (frontFarther)
        kept_.pop_front();
      else
        kept_.pop_back();
    }
    publishKept();
  }

  void clearKept() {
    kept_.clear();
    keptBytes_ = 0;
    publishKept();
  }

  void publishKept() {
    std::lock_guard lock(shared_->mutex);
    shared_->statistics.framesKept = qint64(kept_.size());
    shared_->statistics.keptBytes = keptBytes_;
  }

  void countReused() {
    std::lock_guard lock(shared_->mutex);
    ++shared_->statistics.framesReused;
  }

  void endOfPass() {
    // A pass without a single frame (a file that lost its pictures) would loop for ever.
    if (pass_ > 0 && framesInPass_ == 0) throw MovieError(QString::fromUtf8(movie_text::undecodable));
    bool loop = false;
    double length = 0;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->generation != generation_) return;
      if (shared_->passLength <= 0 && passEnd_ > 0) shared_->passLength = passEnd_;
      length = shared_->passLength;
      loop = shared_->looping && length > 0;
      if (loop) shared_->decoderPass = ++pass_;
    }
    if (!loop) {
      markEnd(passEnd_);
      return;
    }
    passOffset_ = pass_ * length;
    passEnd_ = 0;
    framesInPass_ = 0;
    wanted_ = std::numeric_limits<double>::quiet_NaN();
    seekDecoder(decoder_->start());
  }

  // ---- reverse ----

  void positionReverse(double target) {
    // The cache's bound is reverse play's now.
    clearKept();
    cursor_ = target + 2 * kTolerance;  // the frame on screen at the target is the first
    stepReverse();
  }

  void stepReverse() {
    if (chunk_.empty()) {
      if (cursor_ <= kTolerance || !fillChunk()) {
        markEnd(0);
        return;
      }
    }
    Held next = std::move(chunk_.front());
    chunk_.pop_front();
    cursor_ = next.start;
    if (overtaken(next.start, next.end)) return;
    push(next.start, next.end, convert(next.frame.get()));
  }

  // Decodes the frames just before `cursor_` into the bounded cache, latest first. False when
  // there is nothing before it.
  bool fillChunk() {
    clearChunk();
    double seekTo = cursor_;
    for (int attempt = 0; attempt < 6 && chunk_.empty(); ++attempt) {
      seekDecoder(tickOf(seekTo) - 1);
      std::deque<Held> ring;
      qint64 ringBytes = 0;
      while (const AVFrame* frame = decoder_->nextFrame()) {
        if (superseded()) return false;
        const double start = secondsOf(frame);
        if (start >= cursor_ - kTolerance) break;
        ring.push_back(Held{referenceTo(frame), start, start + durationOf(frame)});
        ringBytes += bytesOf(frame);
        // Only the latest frames before the cursor are kept; at least two, so that every
        // pass moves on.
        while (ring.size() > 2 && (ringBytes > kCacheBytes || int(ring.size()) > kCacheFrames)) {
          ringBytes -= bytesOf(ring.front().frame.get());
          ring.pop_front();
        }
      }
      for (size_t i = 0; i + 1 < ring.size(); ++i) ring[i].end = std::min(ring[i].end, ring[i + 1].start);
      if (!ring.empty()) ring.back().end = std::min(ring.back().end, cursor_);
      while (!ring.empty()) {
        chunk_.push_back(std::move(ring.back()));
        ring.pop_back();
      }
      if (seekTo <= 0) break;
      // The seek landed at or after the cursor (keyframe positions are not exact): look further back.
      seekTo = std::max(0.0, seekTo - double(attempt + 1));
    }
    return !chunk_.empty();
  }

  void clearChunk() { chunk_.clear(); }

  MovieSource source_;
  std::unique_ptr<VideoDecoder> decoder_;
  FrameConverter converter_;
  std::shared_ptr<MoviePlayer::Shared> shared_;
  MoviePlayer* player_;
  double nominalFrameDuration_ = 1.0 / 30;
  const bool oneThreadWhilePlaying_;
  int inTimeInRow_ = 0;
  qint64 lateSeen_ = 0;

  quint64 generation_ = 0;
  int direction_ = 1;
  int pushedInGeneration_ = 0;
  bool shownAny_ = false;  // a frame was handed on since opening
  int skipsInRow_ = 0;
  int pass_ = 0;
  double passOffset_ = 0;
  double passEnd_ = 0;  // end of the latest frame of this pass, from the pass's start
  int framesInPass_ = 0;
  double cursor_ = 0;  // reverse: the start of the earliest frame handed on
  std::deque<Held> chunk_;
  // Forward: the decoder's last frame, the frames kept round the position the player was last
  // moved to (in presentation order, within the cache's bounds), and where the next frame handed
  // on must start when it comes from the kept ones (item seconds; NaN: the decoder's next).
  Held lastOut_;
  std::deque<Held> kept_;
  qint64 keptBytes_ = 0;
  double keptFocus_ = 0;
  double wanted_ = std::numeric_limits<double>::quiet_NaN();
};

MoviePlayer::MoviePlayer(const QString& path, const MoviePlayerOptions& options, QObject* parent)
    : MoviePlayer(MovieSource::open(path), options, parent) {}

MoviePlayer::MoviePlayer(const MovieSource& source, const MoviePlayerOptions& options, QObject* parent)
    : MoviePlayer(std::make_unique<VideoDecoder>(source), source, options, parent) {}

MoviePlayer::MoviePlayer(std::unique_ptr<VideoDecoder> decoder, const MovieSource& source,
                         const MoviePlayerOptions& options, QObject* parent)
    : QObject(parent),
      path_(source.path()),
      shared_(std::make_shared<Shared>()),
      observers_(this, [this] { return currentTime(); }) {
  if (!decoder) throw MovieError(QString::fromUtf8(movie_text::undecodable));
  frameRate_ = decoder->frameRate();
  uprightSize_ = decoder->uprightSize();
  setMaximumFrameSize(options.maximumFrameSize);
  soundTracksRead_ = decoder->soundTracksRead();
  shared_->containerDuration = decoder->duration();
  shared_->depth = std::clamp(options.framesAhead, 2, 8);
  shared_->anchorHost = currentMediaTime();
  source_ = std::make_shared<PlayerFrameSource>(shared_);

  endTimer_.setSingleShot(true);
  endTimer_.setTimerType(Qt::PreciseTimer);
  connect(&endTimer_, &QTimer::timeout, this, &MoviePlayer::checkEnd);

  auto loop = std::make_shared<MovieDecodeLoop>(source, std::move(decoder), options, shared_, this);
  startDecodingThread(QStringLiteral("movie decode"), [loop] { loop->run(); });
}

void MoviePlayer::setMaximumFrameSize(QSize size) {
  if (!size.isValid() || size.isEmpty()) size = QSize(0, 0);
  frameSize_ = fittedWithin(uprightSize_, size);
  shared_->maximumFrameSize.store(quint64(size.width()) << 32 | quint64(size.height()),
                                  std::memory_order_relaxed);
}

MoviePlayer::~MoviePlayer() {
  // The decoding thread ends by itself at its next look at the orders; nothing waits for it
  // here, since a read from a storage device that stopped answering may never return.
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  // A seek still waiting is dropped unanswered: its owner is destroying the player.
}

double MoviePlayer::duration() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->knownDuration();
}

void MoviePlayer::play() {
  {
    std::lock_guard lock(shared_->mutex);
    Shared& s = *shared_;
    if (s.playing) return;
    const double now = currentMediaTime();
    const double t = s.clockAt(now);
    // At the end in the direction of play there is nothing to play.
    if (s.decoderAtEnd && s.queue.size() <= 1 &&
        ((s.direction > 0 && !s.looping && s.passLength > 0 && t >= s.passLength - kTolerance) ||
         (s.direction < 0 && t <= kTolerance)))
      return;
    s.anchorMedia = t;
    s.anchorHost = now;
    s.playing = true;
  }
  afterClockChange();
}

void MoviePlayer::pause() {
  {
    std::lock_guard lock(shared_->mutex);
    Shared& s = *shared_;
    if (!s.playing) return;
    const double now = currentMediaTime();
    s.anchorMedia = s.clockAt(now);
    s.anchorHost = now;
    s.playing = false;
  }
  afterClockChange();
}

bool MoviePlayer::isPlaying() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->playing;
}

double MoviePlayer::rate() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->rate;
}

void MoviePlayer::setRate(double rate) {
  if (!std::isfinite(rate) || rate == 0) return;
  bool turned = false;
  double here = 0;
  {
    std::lock_guard lock(shared_->mutex);
    Shared& s = *shared_;
    const double now = currentMediaTime();
    here = s.wrapped(s.clockAt(now));
    s.anchorMedia = s.clockAt(now);
    s.anchorHost = now;
    s.rate = rate;
    const int direction = rate > 0 ? 1 : -1;
    turned = direction != s.direction;
    s.direction = direction;
  }
  if (turned)
    reposition(here, true, {});
  else
    afterClockChange();
}

void MoviePlayer::setRate(double rate, double time, double hostTime) {
  if (!std::isfinite(rate) || !std::isfinite(time) || !std::isfinite(hostTime)) return;
  bool needsFrames = false;
  double aim = 0;
  {
    std::lock_guard lock(shared_->mutex);
    Shared& s = *shared_;
    const double length = s.knownDuration();
    time = std::max(0.0, length > 0 ? std::min(time, length) : time);
    const int direction = rate < 0 ? -1 : rate > 0 ? 1 : s.direction;
    const bool turned = direction != s.direction;
    s.direction = direction;
    if (rate != 0) s.rate = rate;
    s.playing = rate != 0;
    s.held = false;
    s.anchorMedia = time;
    s.anchorHost = hostTime;
    const double now = currentMediaTime();
    const double here = s.clockAt(now);
    // Frames the queue holds (or the decoder is about to reach) cover the new schedule unless
    // it turned round or jumped away from them.
    double low = here, high = here;
    if (!s.queue.empty()) {
      low = std::min(s.queue.front().start, s.queue.back().start);
      high = std::max(s.queue.front().end, s.queue.back().end);
    }
    const double slack = 0.25 * std::max(1.0, std::abs(rate));
    needsFrames = turned || s.queue.empty() || here < low - kTolerance - (direction < 0 ? slack : 0) ||
                  here > high + (direction > 0 ? slack : 0);
    if (s.decoderAtEnd && !turned && !s.queue.empty() && direction > 0 && here >= low - kTolerance)
      needsFrames = false;  // at the end of a one-shot movie: the last frame stays
    const double lead = s.playing ? kRepositionLead * rate : 0;
    aim = std::clamp(s.wrapped(here) + lead, 0.0, length > 0 ? length : 1e9);
  }
  if (needsFrames) {
    reposition(aim, false, {});
  } else {
    if (seekCompletion_) {
      auto completion = std::move(seekCompletion_);
      seekCompletion_ = nullptr;
      completion(false);
    }
    afterClockChange();
  }
}

void MoviePlayer::seek(double seconds, std::function<void(bool)> completion) {
  if (!std::isfinite(seconds)) seconds = 0;
  {
    std::lock_guard lock(shared_->mutex);
    const double length = shared_->knownDuration();
    seconds = std::max(0.0, length > 0 ? std::min(seconds, length) : seconds);
  }
  reposition(seconds, true, std::move(completion));
}

void MoviePlayer::reposition(double target, bool holdClock, std::function<void(bool)> completion) {
  if (seekCompletion_) {
    auto superseded = std::move(seekCompletion_);
    seekCompletion_ = nullptr;
    superseded(false);
  }
  {
    std::lock_guard lock(shared_->mutex);
    Shared& s = *shared_;
    ++s.generation;
    s.generationNow = s.generation;
    s.repositionPending = true;
    s.repositionTarget = target;
    s.queue.clear();
    s.decoderAtEnd = false;
    // Whatever was learnt of the end is learnt again from the frames of the new generation.
    s.passLength = 0;
    if (holdClock) {
      s.anchorMedia = target;
      s.anchorHost = currentMediaTime();
      s.held = true;
    }
    seekGeneration_ = s.generation;
  }
  seekCompletion_ = std::move(completion);
  shared_->wake.notify_all();
  afterClockChange();
}

bool MoviePlayer::isLooping() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->looping;
}

void MoviePlayer::setLooping(bool looping) {
  bool rebase = false;
  double here = 0;
  {
    std::lock_guard lock(shared_->mutex);
    Shared& s = *shared_;
    if (s.looping == looping) return;
    const double now = currentMediaTime();
    const double t = s.clockAt(now);
    here = s.wrapped(t);
    s.looping = looping;
    if (looping) {
      // A one-shot decoder that stopped at the end goes on into the next pass.
      if (s.direction > 0 && s.decoderAtEnd && !s.failed) s.decoderAtEnd = false;
    } else {
      // Frames of a later pass, or a clock past the first pass, must come back to one pass.
      rebase = s.decoderPass > 0 || (s.passLength > 0 && t >= s.passLength);
    }
    s.anchorMedia = t;
    s.anchorHost = now;
  }
  shared_->wake.notify_all();
  if (rebase)
    reposition(here, true, {});
  else
    afterClockChange();
}

double MoviePlayer::currentTime() const {
  return currentTimeAt(currentMediaTime());
}

double MoviePlayer::currentTimeAt(double hostTime) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->wrapped(shared_->clockAt(hostTime));
}

QImage MoviePlayer::frameForHostTime(double hostTime) {
  return shared_->take(hostTime);
}

std::shared_ptr<VideoFrameSource> MoviePlayer::frameSource() const {
  return source_;
}

int MoviePlayer::addPeriodicTimeObserver(double interval, std::function<void(double)> callback) {
  const int token = observers_.add(interval, std::move(callback));
  std::lock_guard lock(shared_->mutex);
  observers_.setRate(shared_->playing ? shared_->rate : 0);
  return token;
}

void MoviePlayer::removeTimeObserver(int token) {
  observers_.remove(token);
}

MoviePlayer::Statistics MoviePlayer::statistics() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->statistics;
}

QString MoviePlayer::errorMessage() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->error;
}

MoviePlayer::Status MoviePlayer::status() const {
  std::lock_guard lock(shared_->mutex);
  if (shared_->everFailed) return Status::Failed;
  return shared_->firstFrameDecoded ? Status::ReadyToPlay : Status::Unknown;
}

MoviePlayer::TimeControlStatus MoviePlayer::timeControlStatus() const {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->playing) return TimeControlStatus::Paused;
  return shared_->held ? TimeControlStatus::WaitingToPlayAtSpecifiedRate : TimeControlStatus::Playing;
}

QString MoviePlayer::reasonForWaitingToPlay() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->playing && shared_->held ? QStringLiteral("decodingTargetFrame") : QString();
}

void MoviePlayer::cancelPendingSeeks() {
  if (!seekCompletion_) return;
  auto completion = std::move(seekCompletion_);
  seekCompletion_ = nullptr;
  completion(false);
}

bool MoviePlayer::hasNewFrameForItemTime(double itemTime) const {
  std::lock_guard lock(shared_->mutex);
  const QueuedFrame* frame = shared_->frameForItemTime(itemTime);
  return frame && frame->serial != shared_->lastCopiedSerial;
}

std::optional<MoviePlayer::TimedFrame> MoviePlayer::copyFrameForItemTime(double itemTime) {
  std::lock_guard lock(shared_->mutex);
  QueuedFrame* frame = shared_->frameForItemTime(itemTime);
  if (!frame) return std::nullopt;
  if (!frame->shown) {
    frame->shown = true;
    ++shared_->statistics.framesShown;
  }
  shared_->lastCopiedSerial = frame->serial;
  return TimedFrame{.image = frame->image, .displayTime = frame->itemStart};
}

void MoviePlayer::onFrameQueued(quint64 generation) {
  if (generation == seekGeneration_ && seekCompletion_) {
    auto completion = std::move(seekCompletion_);
    seekCompletion_ = nullptr;
    completion(true);
  }
  // The clock may have started moving only now.
  afterClockChange();
}

void MoviePlayer::onDecodeEnd() {
  scheduleEndCheck();
}

void MoviePlayer::onFailure(const QString& message) {
  if (seekCompletion_) {
    auto completion = std::move(seekCompletion_);
    seekCompletion_ = nullptr;
    completion(false);
  }
  Q_EMIT failed(message);
}

void MoviePlayer::afterClockChange() {
  double rate = 0;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->playing) rate = shared_->rate;
  }
  // The decoder keeps the queue current by the clock: it must hear of every change of it.
  shared_->wake.notify_all();
  observers_.setRate(rate);
  observers_.notifyAll();
  scheduleEndCheck();
}

void MoviePlayer::scheduleEndCheck() {
  double wait = -1;
  {
    std::lock_guard lock(shared_->mutex);
    const Shared& s = *shared_;
    if (s.playing && !(s.direction > 0 && s.looping)) {
      const double t = s.clockAt(currentMediaTime());
      if (s.held)
        wait = 0.05;
      else if (s.direction > 0)
        wait = (s.knownDuration() - t) / std::abs(s.rate);
      else
        wait = t / std::abs(s.rate);
      // The true end is known only once decoded: look again shortly.
      wait = std::max(wait, 0.01);
    }
  }
  if (wait < 0) {
    endTimer_.stop();
    return;
  }
  endTimer_.start(int(std::clamp(std::ceil(wait * 1000), 1.0, 3'600'000.0)));
}

std::unique_lock<std::mutex> holdPlayerLockForTesting(MoviePlayer& player) {
  return std::unique_lock(player.shared_->mutex);
}

void MoviePlayer::checkEnd() {
  bool ended = false;
  {
    std::lock_guard lock(shared_->mutex);
    Shared& s = *shared_;
    if (!s.playing) return;
    const double t = s.clockAt(currentMediaTime());
    if (s.direction > 0 && !s.looping && s.decoderAtEnd && s.passLength > 0 &&
        t >= s.passLength - kTolerance) {
      s.anchorMedia = s.passLength;
      ended = true;
    } else if (s.direction < 0 && s.decoderAtEnd && t <= kTolerance) {
      s.anchorMedia = 0;
      ended = true;
    }
    if (ended) {
      s.playing = false;
      s.anchorHost = currentMediaTime();
    }
  }
  if (!ended) {
    scheduleEndCheck();
    return;
  }
  afterClockChange();
  Q_EMIT this->ended();
}

}  // namespace glowmark::platform
