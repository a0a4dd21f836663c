#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "platform/video/MovieSource.h"
#include "platform/video/VideoDecoder.h"

namespace glowmark {

// How a guest loop's movie is decoded. The codec's own threads cost about a sixth more CPU in
// all than its player's thread decoding alone, for the same pictures (the same decoder and
// bitstream, bit for bit), so a movie this machine decodes alone with room to spare is decoded
// alone. A trial at preparation, of its first pictures and of two later parts, decides how it
// starts; while it plays, the player's decode time per picture and the pictures that come late
// decide whether it goes over to the codec's threads (at its next keyframe, without losing a
// picture), for good.
//
// Asked on the decoding thread; told of late pictures and asked whether it is alone on any.
class GuestLoopDecoding final : public platform::DecodingWatch {
 public:
  // The trial's limit: its pictures may cost the thread at most this share of a picture's time
  // on average. Decoding in step with the clock costs about what the trial measures (which
  // shares the machine with the application starting up), so at the limit the thread keeps up
  // with the colour conversion and room to spare, and the watch below takes over from there.
  static constexpr double kTrialShare = 0.5;
  static constexpr int kWarmFrames = 4;  // decoded before the trial: the keyframe, first buffers
  static constexpr int kTrialFrames = 24;
  // A movie at least this long (seconds) is also tried a third and two thirds of the way in.
  static constexpr double kShortestSampled = 1.0;
  static constexpr int kSampleWarmFrames = 2;
  static constexpr int kSampleFrames = 12;
  // While playing: the latest pictures that decoding alone may cost, on average, at most this
  // share of a picture's time (wall time, so a busy machine counts as well as a heavy movie),
  // leaving the rest for the colour conversion and the pictures that cost more than most. The
  // frames queued ahead of the clock carry the player over until the next keyframe.
  static constexpr double kPlayingShare = 0.6;
  static constexpr int kPlayingWindow = 30;

  // For a movie of `frameRate` pictures a second (0 or not finite: unknown, taken as 60).
  explicit GuestLoopDecoding(double frameRate);

  // Whether the trial's `cpuSecondsPerFrame` lets a movie of `frameRate` start alone.
  static bool startsAlone(double cpuSecondsPerFrame, double frameRate);

  // A decoder for a loop's player standing at the movie's start, and the watch that moves it to
  // the codec's threads while it plays alone (none when the trial said it cannot start alone).
  struct Decoder {
    std::unique_ptr<platform::VideoDecoder> decoder;
    std::shared_ptr<GuestLoopDecoding> watch;
  };
  static Decoder open(const platform::MovieSource& movie);

  bool wantsThreads(double seconds) override;
  // A picture stayed on screen past its time because the next was not decoded.
  void pictureCameLate() { late_ = true; }
  // Whether it has not asked for the codec's threads.
  bool alone() const { return alone_; }

 private:
  const double interval_;
  std::array<double, kPlayingWindow> window_{};
  int count_ = 0;
  double sum_ = 0;
  std::atomic<bool> late_{false};
  std::atomic<bool> alone_{true};
};

}  // namespace glowmark
