#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <variant>

#include "follow/FollowPlayer.h"

namespace glowmark {

// What inspecting a follow movie found out, before any player exists.
struct FollowMovieFacts {
  // The end of the video track, movie seconds; infinity when the track does not say.
  double trackEnd = 0;
  // The whole movie's length; 0 when the file does not say.
  double duration = 0;
  // Frames per second as the track declares; 0 when it declares none.
  double nominalFrameRate = 0;
  // Clockwise degrees by which the pictures are turned upright (the player's frames already are).
  int rotation = 0;
};

// A movie that was opened and inspected off the main thread and is ready for its player.
class FollowPreparedMovie {
 public:
  virtual ~FollowPreparedMovie() = default;
  virtual const FollowMovieFacts& facts() const = 0;
  // Builds the playback chain (main thread); the prepared movie is used up by it. Throws
  // RizirazavError when the chain cannot be built.
  virtual std::shared_ptr<FollowPlayer> makePlayer() = 0;
};

// Why a load failed: the error's domain and code, and its message in words, which the deck's
// status line shows (it never names a path).
struct FollowLoadFailure {
  QString domain;
  qint64 code = 0;
  QString message;

  bool operator==(const FollowLoadFailure&) const = default;
};

// The errors of this system's own general kind (RizirazavError) report this domain and code.
inline const char* const kGeneralErrorDomain = "Glowmark.RizirazavError";
// Failures of the system calls that open a movie report errno in this domain.
inline const char* const kPosixErrorDomain = "POSIX";

using FollowLoadResult = std::variant<std::unique_ptr<FollowPreparedMovie>, FollowLoadFailure>;

// A load in progress. Cancelling it (or dropping the handle) means its result never arrives.
class FollowLoadTask {
 public:
  virtual ~FollowLoadTask() = default;
  virtual void cancel() = 0;
};

// Opens and inspects follow movies without blocking the main thread.
class FollowMovieLoader {
 public:
  virtual ~FollowMovieLoader() = default;
  // Starts loading the movie at the canonical local `movie` location. `done` runs once on the
  // main thread, later, unless the task is cancelled or dropped first.
  virtual std::unique_ptr<FollowLoadTask> load(const QUrl& movie,
                                               std::function<void(FollowLoadResult)> done) = 0;
};

}  // namespace glowmark
