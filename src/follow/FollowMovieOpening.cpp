/*
 * Turns a movie location into a prepared movie or a described failure, with the slow part on a
 * media thread. The loader's load() notes the path's file identity on the calling thread, then the
 * worker opens the file against that identity, builds a decoder on the descriptor and checks the
 * duration. The result travels back as a queued call to the main thread, where makePlayer() later
 * hands the same decoder to playback. The worker, the queued call and the caller's task handle
 * share one small state object, through which a dropped or cancelled task silences its result.
 */
#include "follow/FollowMovieOpening.h"

#include <QCoreApplication>
#include <cerrno>
#include <cmath>
#include <limits>

#include "follow/MovieFollowPlayer.h"
#include "platform/files/FileIdentityOpen.h"
#include "platform/video/MediaThreads.h"
#include "platform/video/MovieError.h"
#include "platform/video/MovieFile.h"
#include "platform/video/VideoDecoder.h"
#include "scene/RizirazavError.h"

namespace glowmark {

namespace {

using platform::MoviePlayerOptions;
using platform::MovieSource;
using platform::VideoDecoder;

const char* const kNoValidDuration = "Choose a finite video with a valid duration.";

// Code 0 in the general domain carries no detail, so callers can tell these failures apart only by
// their message.
FollowLoadFailure generalFailure(const char* message) {
  return FollowLoadFailure{
      .domain = QString::fromUtf8(kGeneralErrorDomain), .code = 0, .message = QString::fromUtf8(message)};
}

// Here the code is an errno value, so callers can tell causes apart without reading the message.
FollowLoadFailure posixFailure(int code, const QString& message) {
  return FollowLoadFailure{.domain = QString::fromUtf8(kPosixErrorDomain), .code = code, .message = message};
}

// Holds the decoder that inspected the file until makePlayer() passes it on, so the movie is not
// opened a second time for playback.
class PreparedMovie final : public FollowPreparedMovie {
 public:
  // The facts are read once here and stored, so facts() still answers after makePlayer() has given
  // the decoder away.
  PreparedMovie(std::unique_ptr<VideoDecoder> decoder, MovieSource source, const MoviePlayerOptions& options)
      : decoder_(std::move(decoder)), source_(std::move(source)), options_(options) {
    const double track = decoder_->trackDuration();
    facts_ = FollowMovieFacts{
        .trackEnd = track > 0 ? track : std::numeric_limits<double>::infinity(),
        .duration = decoder_->containerDuration(),
        .nominalFrameRate = decoder_->frameRate(),
        .rotation = decoder_->rotation(),
    };
  }

  const FollowMovieFacts& facts() const override { return facts_; }

  std::shared_ptr<FollowPlayer> makePlayer() override {
    // The decoder is moved out by the first call, even one that then fails, so a second call ends
    // here with an exception instead of passing on a null decoder.
    if (!decoder_) throw RizirazavError::message(QStringLiteral("Video cannot be decoded"));
    try {
      auto player = std::make_unique<platform::MoviePlayer>(std::move(decoder_), source_, options_);
      return std::make_shared<MovieFollowPlayer>(std::move(player));
    } catch (const platform::MovieError& error) {
      // Callers are promised RizirazavError only, so the platform's own exception is translated
      // and keeps its message.
      throw RizirazavError::message(error.message());
    }
  }

 private:
  std::unique_ptr<VideoDecoder> decoder_;
  MovieSource source_;
  MoviePlayerOptions options_;
  FollowMovieFacts facts_;
};

// What a load shares between the main thread and the worker. Only the main thread touches
// `done`; the worker reads `cancelled` to skip work nobody waits for.
struct LoadState {
  // Atomic because the worker reads it while the main thread may be setting it.
  std::atomic<bool> cancelled{false};
  std::function<void(FollowLoadResult)> done;
};

class LoadTask final : public FollowLoadTask {
 public:
  explicit LoadTask(std::shared_ptr<LoadState> state) : state_(std::move(state)) {}
  // Dropping the handle cancels, so a caller must keep the task for as long as it wants the
  // result.
  ~LoadTask() override { cancel(); }
  void cancel() override {
    state_->cancelled = true;
    // Releasing the callback at once also frees whatever it captured, without waiting for the
    // worker to finish.
    state_->done = nullptr;
  }

 private:
  std::shared_ptr<LoadState> state_;
};

// Hands the result to the main thread; dropped there when the load was cancelled meanwhile.
void deliver(const std::shared_ptr<LoadState>& state, FollowLoadResult result) {
  QCoreApplication* application = QCoreApplication::instance();
  // Without an application object there is no main thread loop to post to, so the result is
  // discarded.
  if (!application) return;
  // The result can hold a unique_ptr and so cannot be copied; the shared holder keeps the posted
  // lambda copyable.
  auto held = std::make_shared<FollowLoadResult>(std::move(result));
  QMetaObject::invokeMethod(
      application,
      [state, held] {
        if (state->cancelled || !state->done) return;
        // The callback is taken out of the state before it runs, because it may drop its own task,
        // and cancel() would otherwise destroy the function while it executes.
        auto done = std::move(state->done);
        state->done = nullptr;
        done(std::move(*held));
      },
      Qt::QueuedConnection);
}

}  // namespace

std::variant<MovieSource, FollowLoadFailure> openFollowMovie(
    const QString& canonicalPath, const std::optional<platform::FileIdentity>& expected) {
  QString error;
  int code = 0;
  // On failure the helper's error text and errno value become the reported failure unchanged.
  auto verified = platform::openCanonicalNoFollow(canonicalPath, expected, &error, &code);
  if (!verified) return posixFailure(code, error);
  try {
    return MovieSource::descriptor(std::move(verified->descriptor), canonicalPath);
  } catch (const platform::MovieError&) {
    // The path did open, but the descriptor was not accepted as a movie source; that is reported
    // as ENODEV rather than as a decoding problem.
    return posixFailure(ENODEV, QStringLiteral("Not a regular file"));
  }
}

FollowLoadResult prepareFollowMovie(const QString& canonicalPath,
                                    const std::optional<platform::FileIdentity>& expected,
                                    const MoviePlayerOptions& options) {
  auto opened = openFollowMovie(canonicalPath, expected);
  if (auto* failure = std::get_if<FollowLoadFailure>(&opened)) return std::move(*failure);
  const MovieSource source = std::get<MovieSource>(std::move(opened));
  try {
    // The source is copied into the decoder and again into the prepared movie, since the player
    // later needs both.
    auto decoder = std::make_unique<VideoDecoder>(source);
    // The same rule as for a guest's movie: a movie of no length cannot be followed.
    if (!platform::MovieFile::playableDuration(decoder->duration())) return generalFailure(kNoValidDuration);
    return std::make_unique<PreparedMovie>(std::move(decoder), source, options);
  } catch (const platform::MovieError& error) {
    // The decoder tells its failures apart by message text alone, so each known text is matched to
    // a domain and code here. A text that matches none falls through to the general decoding
    // failure.
    if (error.message() == QString::fromUtf8(platform::movie_text::noVideo))
      return generalFailure("Source file has no video track");
    if (error.message() == QString::fromUtf8(platform::movie_text::changed))
      return posixFailure(ESTALE, QStringLiteral("File changed while it was read"));
    if (error.message() == QString::fromUtf8(platform::movie_text::noMemory))
      return posixFailure(ENOMEM, error.message());
    return generalFailure("Video cannot be decoded");
  } catch (const std::bad_alloc&) {
    // Running out of memory outside the decoder gives the same failure as the decoder's own report
    // of it, and the exception does not escape the worker.
    return posixFailure(ENOMEM, QString::fromUtf8(platform::movie_text::noMemory));
  }
}

DeckMovieLoader::DeckMovieLoader(MoviePlayerOptions options) : options_(options) {}

MoviePlayerOptions DeckMovieLoader::deckPlayerOptions() {
  return MoviePlayerOptions{.maximumFrameSize = QSize(1280, 720),
                            .framesAhead = 4,
                            .scaling = platform::FrameScaling::fast,
                            .oneThreadWhilePlaying = true};
}

std::unique_ptr<FollowLoadTask> DeckMovieLoader::load(const QUrl& movie,
                                                      std::function<void(FollowLoadResult)> done) {
  auto state = std::make_shared<LoadState>();
  state->done = std::move(done);
  auto task = std::make_unique<LoadTask>(state);
  if (!movie.isLocalFile()) {
    // Delivery is queued even for this immediate failure, so the caller has the task in hand
    // before its callback runs.
    deliver(state, posixFailure(EINVAL, QStringLiteral("Not a local file")));
    return task;
  }
  const QString path = movie.toLocalFile();
  // The identity the descriptor must still have: the path's object as the load begins.
  const auto expected = platform::fileIdentity(path);
  if (!expected) {
    deliver(state, posixFailure(ENOENT, QStringLiteral("No such file")));
    return task;
  }
  // Copied so that the worker does not touch the loader, which may be gone before the work starts.
  const MoviePlayerOptions options = options_;
  platform::startMediaWork(QStringLiteral("movie load"), [state, path, expected, options] {
    // Checked before the file is opened; a cancellation after this point lets the inspection
    // finish, and deliver() drops the result.
    if (state->cancelled) return;
    deliver(state, prepareFollowMovie(path, expected, options));
  });
  return task;
}

std::shared_ptr<FollowMovieLoader> defaultFollowMovieLoader() {
  return std::make_shared<DeckMovieLoader>();
}

}  // namespace glowmark
