#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "output/AudioCapture.h"
#include "output/RecordingOverlay.h"
#include "platform/files/FolderHandle.h"
#include "platform/queue/SerialQueue.h"
#include "platform/video/MovieWriter.h"
#include "scene/RizirazavError.h"

namespace glowmark {

// Turns one recording into one MPEG-4 movie: H.264 1280×720 from the programme
// frames submitted about thirty times a second, AAC 48 kHz stereo from the
// recording's audio input. The audio clock is the master: the movie starts at
// the first audio buffer and every frame is placed on the audio timeline by the
// host time at which it was submitted, at the nearest thirtieth of a second, so
// that the movie has a constant frame rate: a frame that comes for a place
// already filled is dropped, and places the timer skipped get the picture before
// them again. The movie is written, fragmented so that a crash leaves it
// playable, to a hidden file beside the destination; a normal finish turns it
// into a regular MP4 with its index at the front and moves it there, never over a
// file, with the mode the user's umask gives. While the hidden file is in use it
// is locked (flock), which tells a leftover of a crash from a recording running
// in another process.
class ProgrammeMovieWriter : public std::enable_shared_from_this<ProgrammeMovieWriter> {
 public:
  using Outcome = std::variant<QUrl, RizirazavError>;
  using Completion = std::function<void(Outcome)>;
  // Makes the movie picture of one submitted frame: the base and the overlay's
  // layers at host time `at` (RecordedFrameRenderer::render). Called on the
  // writer's queue only, one frame at a time.
  using FrameRender =
      std::function<QImage(const QImage& base, const RecordingOverlay& overlay, double at, bool blackout,
                           const CanvasPicture* camera, const RequestVisual* requestVisual)>;

  // Creates the hidden file and sets up the encoders. Throws RizirazavError:
  // "Cannot configure H.264/AAC recording" when the encoders cannot be set up,
  // else the file system's reason. Frames are made by a RecordedFrameRenderer of
  // the writer's own unless `render` is given.
  static std::shared_ptr<ProgrammeMovieWriter> create(const QUrl& destination,
                                                      const platform::MovieWriterSettings& settings = {},
                                                      FrameRender render = nullptr);
  // The renderer that recordings use: a RecordedFrameRenderer of its own.
  static FrameRender frameRenderer();
  // A writer released without anything written removes its hidden file.
  ~ProgrammeMovieWriter();

  // The host media time: the monotonic clock in seconds, the time base of
  // submitted frames and of captured audio.
  static double currentHostTime();

  // One captured buffer; returns at once, the work runs on the writer's queue.
  void appendAudio(AudioSampleBuffer buffer);

  // One programme frame at host time `host`: the base picture (any size, fitted
  // by the overlay scene's fit), the overlay and what goes over it this frame.
  // Returns at once. Dropped while the previous frame is still being written,
  // and without an overlay.
  void appendVideo(const QImage& base, std::shared_ptr<const RecordingOverlay> overlay, bool blackout,
                   double host = currentHostTime(), std::optional<CanvasPicture> camera = std::nullopt,
                   std::shared_ptr<const RequestVisual> requestVisual = nullptr);

  // Completes the movie and moves it into place; `completion` gets the
  // destination or the error, once, on the writer's queue. A second call does
  // nothing.
  void finish(Completion completion);

  // Called once, on the writer's queue, when writing fails during the recording.
  void setFailureHandler(std::function<void()> handler);

  QUrl destination() const { return destination_; }
  QString temporaryPath() const;
  QString temporaryName() const { return temporaryName_; }
  int64_t videoFrames() const { return videoFrames_.load(); }
  int64_t audioBuffers() const { return audioBuffers_.load(); }

 private:
  ProgrammeMovieWriter(const QUrl& destination, const platform::MovieWriterSettings& settings,
                       FrameRender render);
  void audioJob(const AudioSampleBuffer& buffer);
  void videoJob(const QImage& base, const RecordingOverlay& overlay, bool blackout, double host,
                const std::optional<CanvasPicture>& camera, const RequestVisual* requestVisual);
  void finishJob(const Completion& completion);
  // Makes the completed fragmented movie a regular one in place; false, and the
  // fragmented movie kept as it is, when that cannot be done.
  bool finishAsRegularMovie(int64_t expectedPackets);
  void holdLock(int fd);
  bool writing() const;
  void noteFailure();

  platform::SerialQueue queue_{QStringLiteral("digital.brindlework.glowmark.recorder")};
  std::mutex pending_;
  bool videoPending_ = false;  // guarded by pending_

  // Touched only on queue_ (and by the destructor, when no job is left).
  FrameRender render_;
  std::unique_ptr<platform::MovieWriter> writer_;
  bool finishing_ = false;
  std::optional<double> audioAnchor_;
  double hostAnchor_ = 0;
  double audioSeconds_ = 0;  // input audio written since the anchor, seconds
  double clockOffset_ = 0;   // how far the input's clock has run from the host clock
  int frameRate_ = 30;
  std::optional<int64_t> lastSlot_;  // the place on the frame grid of the last frame written
  bool failureNoted_ = false;
  bool settled_ = false;  // the hidden file was moved, kept on purpose or removed
  std::atomic<int64_t> videoFrames_{0};
  std::atomic<int64_t> audioBuffers_{0};

  std::mutex handlerMutex_;
  std::function<void()> failureHandler_;

  QUrl destination_;
  QUuid id_;
  QString destinationName_;
  QString temporaryName_;
  std::unique_ptr<platform::FolderHandle> folder_;
  int lock_ = -1;  // a descriptor of the hidden file, holding its lock until it is settled
};

// Hands every captured audio buffer to its writer.
class ProgrammeAudioReceiver {
 public:
  explicit ProgrammeAudioReceiver(std::shared_ptr<ProgrammeMovieWriter> writer)
      : writer_(std::move(writer)) {}
  void captureOutput(AudioSampleBuffer buffer) { writer_->appendAudio(std::move(buffer)); }

 private:
  std::shared_ptr<ProgrammeMovieWriter> writer_;
};

}  // namespace glowmark
