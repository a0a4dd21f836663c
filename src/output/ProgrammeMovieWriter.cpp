#include "output/ProgrammeMovieWriter.h"

#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cmath>
#include <ctime>

#include "output/RecordedFrameRenderer.h"

namespace glowmark {

namespace {

// A buffer that starts this much later than the audio so far reaches means the
// input lost samples: silence fills the gap, so later sound keeps its place.
constexpr double kAudioGapSeconds = 0.1;
// Share of each buffer's timing error taken into the clock offset: slow enough
// to smooth the input's delivery jitter, fast enough to follow its drift.
constexpr double kDriftFollow = 1.0 / 32;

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
    : render_(std::move(render)), destination_(destination) {
  const QFileInfo info(destination.toLocalFile());
  destinationName_ = info.fileName();
  temporaryName_ = QStringLiteral(".Glowmark-recording-") +
                   QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mp4");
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
  try {
    writer_ = std::make_unique<platform::MovieWriter>(fd, temporaryName_, settings);
  } catch (const platform::MovieWriterError& error) {
    folder_->remove(temporaryName_);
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
  AtExit done{[this, &written] {
    std::lock_guard lock(pending_);
    videoPending_ = false;
    // Counted only now, so that whoever sees the count may submit the next frame.
    if (written) ++videoFrames_;
  }};
  if (finishing_ || !writing()) return;  // no video before the first audio
  const double d = host - hostAnchor_ - clockOffset_;
  if (!(d >= 0)) return;
  const int64_t t = std::llround(d * double(platform::MovieWriter::kVideoTimescale));
  if (lastVideo_ && t <= *lastVideo_) return;  // times never repeat or go back

  // The motions run on the host clock the frame was submitted at, so a frame
  // that waited in the queue still shows the text where it was at that moment.
  const QImage frame = render_(base, overlay, host, blackout, camera ? &*camera : nullptr, requestVisual);
  if (frame.isNull()) return;
  if (writer_->writeVideo(frame, t)) {
    written = true;
    lastVideo_ = t;
  }
  noteFailure();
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
    writer_.reset();
    settled_ = true;
    const platform::FolderHandle::MoveOutcome moved =
        folder_->moveWithoutReplacing(temporaryName_, destinationName_);
    folder_->syncEntries();
    switch (moved.result) {
      case platform::FolderHandle::MoveResult::moved:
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
