#include "output/ProgrammeMovieWriter.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cmath>
#include <ctime>

#include "output/RecordedFrameRenderer.h"
#include "output/RecordingRecovery.h"
#include "platform/files/UserFileMode.h"
#include "platform/video/MovieRemux.h"

namespace glowmark {

namespace {

// A buffer that starts this much later than the audio so far reaches means the
// input lost samples: silence fills the gap, so later sound keeps its place.
constexpr double kAudioGapSeconds = 0.1;
// Share of each buffer's timing error taken into the clock offset: slow enough
// to smooth the input's delivery jitter, fast enough to follow its drift.
constexpr double kDriftFollow = 1.0 / 32;
// The longest stretch of missed frame places filled by repeating the picture
// before them. A longer one (the programme had nothing to record) leaves that
// picture on screen as one long frame: still on the grid, at no encoding cost.
constexpr double kLongestFillSeconds = 1.0;

QString noCompleteRecordingText() {
  return QStringLiteral("No complete video/audio was recorded. Check the selected master-audio input.");
}

// Runs its action when it goes out of scope, whichever way the job ends.
template <typename F>
struct AtExit {
  F action;
  ~AtExit() { action(); }
};
template <typename F>
AtExit(F) -> AtExit<F>;

}  // namespace

double ProgrammeMovieWriter::currentHostTime() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::shared_ptr<ProgrammeMovieWriter> ProgrammeMovieWriter::create(
    const QUrl& destination, const platform::MovieWriterSettings& settings, FrameRender render) {
  return std::shared_ptr<ProgrammeMovieWriter>(
      new ProgrammeMovieWriter(destination, settings, render ? std::move(render) : frameRenderer()));
}

ProgrammeMovieWriter::FrameRender ProgrammeMovieWriter::frameRenderer() {
  // The renderer keeps the last fitted base and its frame buffer between frames.
  return [renderer = std::make_shared<RecordedFrameRenderer>()](
             const QImage& base, const RecordingOverlay& overlay, double at, bool blackout,
             const CanvasPicture* camera, const RequestVisual* requestVisual) {
    return renderer->render(base, overlay, at, blackout, camera, requestVisual);
  };
}

ProgrammeMovieWriter::ProgrammeMovieWriter(const QUrl& destination,
                                           const platform::MovieWriterSettings& settings, FrameRender render)
    : render_(std::move(render)),
      frameRate_(std::max(1, settings.expectedFrameRate)),
      destination_(destination) {
  const QFileInfo info(destination.toLocalFile());
  destinationName_ = info.fileName();
  id_ = QUuid::createUuid();
  temporaryName_ = recording_files::hiddenName(id_);
  if (!destination.isLocalFile() || destinationName_.isEmpty())
    throw RizirazavError::message(
        QStringLiteral("The recording destination “%1” is not a file on this computer.")
            .arg(destination.toDisplayString()));
  folder_ = std::make_unique<platform::FolderHandle>(info.absolutePath());
  if (!folder_->isOpen())
    throw RizirazavError::message(QStringLiteral("The folder “%1” couldn’t be opened: %2.")
                                      .arg(QFileInfo(info.absolutePath()).fileName(),
                                           platform::systemErrorText(folder_->errorNumber())));
  const int fd = folder_->createExclusive(temporaryName_);
  if (fd < 0)
    throw RizirazavError::message(QStringLiteral("The recording file “%1” couldn’t be created in “%2”: %3.")
                                      .arg(temporaryName_, QFileInfo(info.absolutePath()).fileName(),
                                           platform::systemErrorText(errno)));
  holdLock(::dup(fd));
  try {
    writer_ = std::make_unique<platform::MovieWriter>(fd, temporaryName_, settings);
  } catch (const platform::MovieWriterError& error) {
    folder_->remove(temporaryName_);
    holdLock(-1);
    if (error.kind() == platform::MovieWriterError::Kind::configure)
      throw RizirazavError::message(QStringLiteral("Cannot configure H.264/AAC recording"));
    throw RizirazavError::message(error.message());
  }
}

ProgrammeMovieWriter::~ProgrammeMovieWriter() {
  // No job is left (each holds the writer). A recording that holds anything is
  // kept even unfinished: its fragments play up to where it stopped.
  writer_.reset();
  if (!settled_ && videoFrames_ == 0 && audioBuffers_ == 0 && folder_) folder_->remove(temporaryName_);
  holdLock(-1);
}

// Whoever holds the lock is writing or finishing the movie: a recovery at the
// next start leaves it alone. Closing the descriptor (or the process ending,
// however it ends) lets go.
void ProgrammeMovieWriter::holdLock(int fd) {
  if (lock_ >= 0) ::close(lock_);
  lock_ = fd;
  if (lock_ >= 0) ::flock(lock_, LOCK_EX | LOCK_NB);
}

QString ProgrammeMovieWriter::temporaryPath() const {
  return QFileInfo(destination_.toLocalFile()).absolutePath() + QLatin1Char('/') + temporaryName_;
}

void ProgrammeMovieWriter::setFailureHandler(std::function<void()> handler) {
  std::lock_guard lock(handlerMutex_);
  failureHandler_ = std::move(handler);
}

bool ProgrammeMovieWriter::writing() const {
  return audioAnchor_ && writer_ && !writer_->failed();
}

void ProgrammeMovieWriter::noteFailure() {
  if (failureNoted_ || !writer_ || !writer_->failed()) return;
  failureNoted_ = true;
  std::function<void()> handler;
  {
    std::lock_guard lock(handlerMutex_);
    handler = failureHandler_;
  }
  if (handler) handler();
}

void ProgrammeMovieWriter::appendAudio(AudioSampleBuffer buffer) {
  queue_.async([self = shared_from_this(), buffer = std::move(buffer)] { self->audioJob(buffer); });
}

void ProgrammeMovieWriter::audioJob(const AudioSampleBuffer& buffer) {
  if (finishing_ || !buffer.dataReady || !std::isfinite(buffer.presentationTime)) return;
  const int frames = buffer.frameCount();
  if (frames <= 0 || !buffer.layout.isValid()) return;
  if (!audioAnchor_) {
    // The movie starts with this buffer. Its own time stamp, rather than the
    // moment it is handled here, anchors the host clock, so that the capture's
    // delivery delay does not shift the pictures against the sound.
    audioAnchor_ = buffer.presentationTime;
    hostAnchor_ = buffer.presentationTime;
  }
  if (!writing()) return;

  const double late = buffer.presentationTime - (hostAnchor_ + audioSeconds_ + clockOffset_);
  if (late > kAudioGapSeconds && audioBuffers_ > 0) {
    writer_->writeSilence(late);
    audioSeconds_ += late;
  } else if (late < -kAudioGapSeconds) {
    clockOffset_ += late;  // the input's clock jumped back: take its word
  } else {
    clockOffset_ += late * kDriftFollow;
  }
  if (writer_->writeAudio(buffer.data.constData(), frames, buffer.layout)) {
    ++audioBuffers_;
    audioSeconds_ += double(frames) / buffer.layout.sampleRate;
  }
  noteFailure();
}

void ProgrammeMovieWriter::appendVideo(const QImage& base, std::shared_ptr<const RecordingOverlay> overlay,
                                       bool blackout, double host, std::optional<CanvasPicture> camera,
                                       std::shared_ptr<const RequestVisual> requestVisual) {
  if (!overlay) return;
  {
    std::lock_guard lock(pending_);
    if (videoPending_) return;  // the previous frame is still being written
    videoPending_ = true;
  }
  queue_.async([self = shared_from_this(), base, overlay = std::move(overlay), blackout, host,
                camera = std::move(camera), requestVisual = std::move(requestVisual)] {
    self->videoJob(base, *overlay, blackout, host, camera, requestVisual.get());
  });
}

void ProgrammeMovieWriter::videoJob(const QImage& base, const RecordingOverlay& overlay, bool blackout,
                                    double host, const std::optional<CanvasPicture>& camera,
                                    const RequestVisual* requestVisual) {
  bool written = false;
  int64_t repeated = 0;
  AtExit done{[this, &written, &repeated] {
    std::lock_guard lock(pending_);
    videoPending_ = false;
    // Counted only now, so that whoever sees the count may submit the next frame.
    videoFrames_ += repeated + (written ? 1 : 0);
  }};
  if (finishing_ || !writing()) return;  // no video before the first audio
  const double d = host - hostAnchor_ - clockOffset_;
  if (!(d >= 0)) return;
  // The nearest place on the grid of the movie's frame rate; one that already
  // has its picture (the timer fired early) keeps it.
  const int64_t slot = std::llround(d * frameRate_);
  if (lastSlot_ && slot <= *lastSlot_) return;
  const int64_t slotTicks = platform::MovieWriter::kVideoTimescale / frameRate_;

  // The motions run on the host clock the frame was submitted at, so a frame
  // that waited in the queue still shows the text where it was at that moment.
  const QImage frame = render_(base, overlay, host, blackout, camera ? &*camera : nullptr, requestVisual);
  if (frame.isNull()) return;
  if (lastSlot_ && slot - *lastSlot_ - 1 <= std::llround(kLongestFillSeconds * frameRate_)) {
    // The places the timer skipped show the picture before them.
    for (int64_t missed = *lastSlot_ + 1; missed < slot; ++missed)
      if (writer_->repeatVideo(missed * slotTicks)) ++repeated;
  }
  if (writer_->writeVideo(frame, slot * slotTicks)) {
    written = true;
    lastSlot_ = slot;
  }
  noteFailure();
}

bool ProgrammeMovieWriter::finishAsRegularMovie(int64_t expectedPackets) {
  const QString finishing = recording_files::finishingName(id_);
  const int input = folder_->openForReading(temporaryName_);
  if (input < 0) return false;
  const int output = folder_->createExclusive(finishing);
  if (output < 0) {
    ::close(input);
    return false;
  }
  ::flock(output, LOCK_EX | LOCK_NB);
  bool done = false;
  try {
    platform::remuxToRegularMovie(input, output, temporaryName_, expectedPackets);
    // The complete regular movie takes the fragmented one's place in one step:
    // whatever happens, one complete movie is under the hidden name.
    done = folder_->replace(finishing, temporaryName_) == 0;
  } catch (const platform::MovieWriterError&) {
    // The fragmented movie is complete and plays: it is kept as it is.
  }
  ::close(input);
  if (!done) {
    folder_->remove(finishing);
    ::close(output);
    return false;
  }
  holdLock(output);
  folder_->syncEntries();
  return true;
}

void ProgrammeMovieWriter::finish(Completion completion) {
  queue_.async(
      [self = shared_from_this(), completion = std::move(completion)] { self->finishJob(completion); });
}

void ProgrammeMovieWriter::finishJob(const Completion& completion) {
  if (finishing_) return;
  finishing_ = true;
  const bool hasContent = audioBuffers_ > 0 || videoFrames_ > 0;
  if (writing() && audioBuffers_ > 0 && videoFrames_ > 0) {
    try {
      writer_->finish();
    } catch (const platform::MovieWriterError& error) {
      writer_.reset();
      settled_ = true;
      completion(RizirazavError::message(
          (error.message().isEmpty() ? QStringLiteral("Recording could not finish.") : error.message()) +
          QStringLiteral(" The recording so far is preserved at ") + temporaryName_));
      return;
    }
    const int64_t packets = writer_->videoFramesWritten() + writer_->audioSamplesWritten() / 1024 + 8;
    writer_.reset();
    settled_ = true;
    finishAsRegularMovie(packets);
    const platform::FolderHandle::MoveOutcome moved =
        folder_->moveWithoutReplacing(temporaryName_, destinationName_);
    folder_->syncEntries();
    switch (moved.result) {
      case platform::FolderHandle::MoveResult::moved:
        // In place it is the operator's document, no longer a private file being written.
        if (lock_ >= 0) ::fchmod(lock_, platform::userFileMode());
        holdLock(-1);
        completion(destination_);
        return;
      case platform::FolderHandle::MoveResult::destinationExists:
        completion(RizirazavError::message(
            QStringLiteral("Destination exists. Completed recording is preserved at ") + temporaryName_));
        return;
      case platform::FolderHandle::MoveResult::failed:
        completion(RizirazavError::message(
            QStringLiteral("“%1” couldn’t be moved to “%2”: %3.")
                .arg(temporaryName_, destinationName_, platform::systemErrorText(moved.error))));
        return;
    }
  }
  if (writer_ && writer_->failed() && hasContent) {
    // Writing broke off during the recording: what reached the file plays, so
    // it stays rather than being thrown away with the failure.
    const QString reason = writer_->failureMessage();
    writer_.reset();
    settled_ = true;
    completion(
        RizirazavError::message((reason.isEmpty() ? QStringLiteral("Recording could not finish.") : reason) +
                                QStringLiteral(" The recording so far is preserved at ") + temporaryName_));
    return;
  }
  writer_.reset();
  folder_->remove(temporaryName_);
  settled_ = true;
  completion(RizirazavError::message(noCompleteRecordingText()));
}

}  // namespace glowmark
