#pragma once

// Fixture movies for the follow engines, made once per test program with the ffmpeg command.

#include <QImage>
#include <QTemporaryDir>

#include "platform/files/FileIdentity.h"
#include "support/FixtureMedia.h"

namespace glowmark::test {

class FollowMovies {
 public:
  static FollowMovies& shared() {
    static FollowMovies movies;
    return movies;
  }

  // 30 frames at 10 fps (3 s), a keyframe every 12; frame n has the grey level 16 + 7n.
  QString indexed;
  // 10 frames at 10 fps (1 s): a short loop.
  QString shortLoop;
  // 2 s of pictures and 3 s of sound.
  QString longerSound;
  // Sound only, in a movie container named like a movie.
  QString soundOnly;
  // One frame of 1/100 s: a movie of no valid length.
  QString instant;

  QString path(const QString& name) const { return platform::canonicalPath(dir_.filePath(name)); }

  // The frame number a picture of `indexed` shows.
  static int indexOf(const QImage& frame) { return numberedGreyFrame(frame); }

 private:
  FollowMovies() {
    indexed = make("indexed.mp4", {"-f", "lavfi", "-i", kNumberedGreyMovie, "-c:v", "libx264", "-g", "12",
                                   "-pix_fmt", "yuv420p"});
    shortLoop = make("loop.mp4", {"-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=1", "-c:v", "libx264",
                                  "-pix_fmt", "yuv420p"});
    longerSound = make("longer-sound.mp4", {"-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=2", "-f", "lavfi",
                                            "-i", "sine=frequency=440:duration=3", "-c:v", "libx264",
                                            "-pix_fmt", "yuv420p", "-c:a", "aac"});
    soundOnly = make("sound-only.mp4", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"});
    instant = make("instant.mp4", {"-f", "lavfi", "-i", "color=s=64x48:r=100:d=0.01", "-c:v", "libx264",
                                   "-pix_fmt", "yuv420p"});
  }

  QString make(const QString& name, const QStringList& arguments) {
    makeWithFfmpeg(dir_.filePath(name), arguments);
    return path(name);
  }

  QTemporaryDir dir_;
};

}  // namespace glowmark::test
