#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <cmath>
#include <memory>

#include "platform/video/FrameConverter.h"
#include "platform/video/MovieSource.h"
#include "platform/video/VideoDecoder.h"

namespace glowmark::platform {

// One local movie file: what it is (duration, frame rate, size, rotation) and the picture it
// shows at a given time, upright. Every failure is a MovieError with a sentence for the
// operator. One thread at a time; separate instances are independent.
class MovieFile {
 public:
  // Opens the movie at `path` (a local file path). Throws MovieError.
  explicit MovieFile(const QString& path);
  // The movie of a file that is open already. Throws MovieError.
  explicit MovieFile(const MovieSource& source);
  ~MovieFile();
  MovieFile(const MovieFile&) = delete;
  MovieFile& operator=(const MovieFile&) = delete;

  const QString& path() const { return source_.path(); }
  double duration() const;   // seconds; 0 when the file does not say
  double frameRate() const;  // frames per second; 0 when unknown
  // The track's picture size as stored, with its pixel aspect ratio applied, before rotation.
  QSize naturalSize() const;
  // Clockwise degrees (0, 90, 180, 270) by which the track is turned to be shown upright.
  int rotation() const;
  // The upright size: the natural size turned by the rotation.
  QSize displaySize() const;
  bool hasAudio() const;

  // The frame on screen at `seconds` from the start (the last one that begins at or before it;
  // the first frame for times before it, the last for times past the end), upright, scaled down
  // to fit within `bounds` when given, keeping its aspect ratio. Throws MovieError.
  QImage frameAt(double seconds, const QSize& bounds = QSize());
  // The first frame: a poster of the movie.
  QImage firstFrame(const QSize& bounds = QSize()) { return frameAt(0, bounds); }

  // The shortest movie that can be shown as a video at all, in seconds: anything of this
  // length or less (or of no finite length) is refused as a movie without a valid duration.
  static constexpr double kShortestPlayable = 0.05;
  static bool playableDuration(double seconds) { return std::isfinite(seconds) && seconds > kShortestPlayable; }

 private:
  MovieSource source_;
  std::unique_ptr<VideoDecoder> decoder_;
  FrameConverter converter_;
};

}  // namespace glowmark::platform
