/*
 * Drives one recording at a time through asynchronous steps: input permission, creation of writer
 * and capture session, session start, then stop and finish. State changes on the main thread;
 * session starts and stops go to a capture queue and movie work to the writer's queue, and both
 * report back through onMain. Each start, and each stop that takes effect, draws a new generation,
 * so a late answer to an overtaken start is recognised and changes nothing. Frames pass to the
 * writer only while running, whereas audio reaches it straight from the session.
 */
#include "output/ProgrammeRecorder.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace glowmark {

namespace {

// Runs `task` on the main thread, from any thread.
template <typename F>
void onMain(F task) {
  // Queued even when the caller is already on the main thread, so the task never runs inside the
  // call that posted it.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as something
// there. A path that cannot be examined counts as empty.
bool somethingAt(const QString& path) {
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

// What one start carries from step to step. The callbacks share it, so it outlives the recorder if
// need be and `done` can still be called.
struct ProgrammeRecorder::StartRequest {
  QUuid generation;
  QString deviceID;
  QUrl url;
  std::function<bool()> stillAllowed;
  std::function<void()> done;
  QString deviceName;

  void complete() {
    if (!done) return;
    // Emptied before the call, so `done` runs at most once even if it leads back here.
    auto finished = std::move(done);
    done = nullptr;
    finished();
  }
};

QString ProgrammeRecorder::initialStatus() {
  return QStringLiteral("Record 720p video and the selected master-audio input.");
}

ProgrammeRecorder::ProgrammeRecorder(std::shared_ptr<AudioCaptureSystem> capture,
                                     platform::MovieWriterSettings settings, QObject* parent)
    : QObject(parent),
      status_(initialStatus()),
      captureQueue_(
          std::make_unique<platform::SerialQueue>(QStringLiteral("digital.brindlework.glowmark.capture-session"))),
      generation_(QUuid::createUuid()),
      capture_(capture ? std::move(capture) : makeSystemAudioCapture()),
      settings_(std::move(settings)) {}

ProgrammeRecorder::~ProgrammeRecorder() {
  // Normally the owner has stopped first. If not, the movie is still completed
  // and moved into place rather than left unfinished.
  if (session_) {
    auto session = std::move(session_);
    captureQueue_->async([session] { session->stopRunning(); });
  }
  receiver_.reset();
  // The queued finish job holds the writer itself, so the movie can be completed after this object
  // is gone; nobody is left to hear the outcome.
  if (writer_) std::exchange(writer_, nullptr)->finish([](ProgrammeMovieWriter::Outcome) {});
  captureQueue_.reset();
}

// Like the other two setters, stores first and then signals, so a slot reads the new value. It
// signals even when the value is unchanged.
void ProgrammeRecorder::setRunning(bool value) {
  running_ = value;
  Q_EMIT runningChanged(value);
}

void ProgrammeRecorder::setBusy(bool value) {
  busy_ = value;
  Q_EMIT busyChanged(value);
}

void ProgrammeRecorder::setStatus(const QString& value) {
  status_ = value;
  Q_EMIT statusChanged(value);
}

void ProgrammeRecorder::refreshDevices() {
  devices_ = capture_->audioInputs();
  Q_EMIT devicesChanged();
}

void ProgrammeRecorder::start(const QString& deviceID, const QUrl& url, std::function<bool()> stillAllowed,
                              std::function<void()> done) {
  auto request = std::make_shared<StartRequest>(StartRequest{
      .deviceID = deviceID, .url = url, .stillAllowed = std::move(stillAllowed), .done = std::move(done)});
  // A refused start leaves the status and the current recording alone but still reports its end,
  // so a caller waiting on `done` is not left hanging.
  if (running_ || busy_) {
    request->complete();
    return;
  }
  setBusy(true);
  setStatus(QStringLiteral("Waiting for audio-input permission…"));
  generation_ = QUuid::createUuid();
  request->generation = generation_;
  QPointer<ProgrammeRecorder> self(this);
  // The answer may come on another thread. `self` is tested only once back on the main thread,
  // where the recorder lives.
  capture_->requestAccess(deviceID, [self, request](bool granted) {
    onMain([self, request, granted] {
      if (self)
        self->afterAccess(request, granted);
      else
        request->complete();
    });
  });
}

// Example: start draws generation A and a stop during the permission prompt draws B; the answer
// still carries A, so it only completes its request.
void ProgrammeRecorder::afterAccess(const std::shared_ptr<StartRequest>& request, bool granted) {
  if (generation_ != request->generation) {  // a stop came in meanwhile
    request->complete();
    return;
  }
  if (!granted) {
    setBusy(false);
    setStatus(QStringLiteral("Audio-input access was not granted."));
    request->complete();
    return;
  }
  // A missing `stillAllowed` counts as a refusal.
  if (!request->stillAllowed || !request->stillAllowed()) {
    setBusy(false);
    setStatus(QStringLiteral("Recording cancelled: programme changed."));
    request->complete();
    return;
  }
  try {
    refreshDevices();
    // The iterator points into devices_ and holds only until the next refresh, so the name needed
    // later is copied into the request.
    const auto device = std::find_if(devices_.cbegin(), devices_.cend(), [&](const AudioInputDevice& d) {
      return d.uniqueID == request->deviceID;
    });
    if (device == devices_.cend())
      throw RizirazavError::message(QStringLiteral("Selected mixer/loopback input is unavailable"));
    // Checked early to spare a whole recording; the writer's final move also refuses to replace a
    // file that appears meanwhile.
    if (somethingAt(request->url.toLocalFile()))
      throw RizirazavError::message(
          QStringLiteral("Choose a new recording filename to preserve the existing file"));
    // Kept in locals until all three exist. If making the session throws, the members stay
    // untouched and the released writer removes its empty hidden file.
    auto writer = ProgrammeMovieWriter::create(request->url, settings_);
    auto receiver = std::make_shared<ProgrammeAudioReceiver>(writer);
    std::shared_ptr<AudioCaptureSession> session = capture_->makeSession(
        *device, [receiver](AudioSampleBuffer buffer) { receiver->captureOutput(std::move(buffer)); });
    request->deviceName = device->localizedName;
    // A recording whose writing fails ends at once, so the operator learns of it.
    QPointer<ProgrammeRecorder> self(this);
    // The writer stores this handler, so a strong pointer to itself would keep it alive for good.
    writer->setFailureHandler([self, weak = std::weak_ptr<ProgrammeMovieWriter>(writer)] {
      onMain([self, weak] {
        const auto failed = weak.lock();
        // A failure reported late by an earlier writer must not stop a newer recording.
        if (self && failed && self->writer_ == failed) self->stop();
      });
    });
    session_ = std::move(session);
    receiver_ = std::move(receiver);
    writer_ = std::move(writer);
  } catch (const RizirazavError& error) {
    setBusy(false);
    setStatus(error.localizedDescription());
    request->complete();
    return;
  }
  QPointer<ProgrammeRecorder> self(this);
  // The job has its own reference to the session, so a stop that empties session_ meanwhile cannot
  // destroy it during startRunning; that stop's stopRunning queues behind it.
  captureQueue_->async([session = session_, self, request] {
    std::optional<RizirazavError> error;
    try {
      session->startRunning();
    } catch (const RizirazavError& e) {
      error = e;
    }
    onMain([self, request, error] {
      if (self)
        self->afterSessionStart(request, error);
      else
        request->complete();
    });
  });
}

void ProgrammeRecorder::afterSessionStart(const std::shared_ptr<StartRequest>& request,
                                          std::optional<RizirazavError> error) {
  // A start whose generation has gone was overtaken by a stop, which cleaned up
  // after it; stopping now could end a newer recording.
  if (generation_ != request->generation) {
    request->complete();
    return;
  }
  if (error) {
    // The input could not be opened: nothing was recorded.
    if (session_) {
      auto session = std::move(session_);
      captureQueue_->async([session] { session->stopRunning(); });
    }
    receiver_.reset();
    // No picture was submitted before running_ was set, so there is no complete movie to save. The
    // outcome is ignored to let the input's error stand as the status.
    if (writer_) std::exchange(writer_, nullptr)->finish([](ProgrammeMovieWriter::Outcome) {});
    setBusy(false);
    setStatus(error->localizedDescription());
    request->complete();
    return;
  }
  if (!request->stillAllowed || !request->stillAllowed()) {
    // Permission is asked again because opening the input takes time. stop() then sets the status
    // and clears busy once the writer has finished.
    stop();
    request->complete();
    return;
  }
  setBusy(false);
  setRunning(true);
  setStatus(QStringLiteral("Recording · H.264 1280×720 + stereo AAC · ") + request->deviceName);
  request->complete();
}

void ProgrammeRecorder::stop() {
  // While finishing, writer_ is already empty; a second stop would fall through to setBusy(false)
  // and let a new start in too soon.
  if (finishing_) return;
  generation_ = QUuid::createUuid();
  if (session_) {
    auto session = std::move(session_);
    captureQueue_->async([session] { session->stopRunning(); });
  }
  receiver_.reset();
  setRunning(false);
  if (writer_) {
    auto writer = std::exchange(writer_, nullptr);
    finishing_ = true;
    setBusy(true);
    setStatus(QStringLiteral("Finishing recording…"));
    QPointer<ProgrammeRecorder> self(this);
    // Busy lasts until the writer reports, which also holds back the next start until then.
    writer->finish([self](ProgrammeMovieWriter::Outcome outcome) {
      onMain([self, outcome = std::move(outcome)] {
        if (!self) return;
        self->setBusy(false);
        self->finishing_ = false;
        if (const QUrl* saved = std::get_if<QUrl>(&outcome))
          self->setStatus(QStringLiteral("Saved recording: ") + QFileInfo(saved->toLocalFile()).fileName());
        else
          self->setStatus(std::get<RizirazavError>(outcome).localizedDescription());
      });
    });
    return;
  }
  // Reached without a writer, as when the stop comes during the permission request.
  setBusy(false);
}

void ProgrammeRecorder::submit(const QImage& base, std::shared_ptr<const RecordingOverlay> overlay,
                               bool blackout, std::optional<CanvasPicture> camera,
                               std::shared_ptr<const RequestVisual> requestVisual) {
  if (!running_ || !writer_) return;
  // The time is taken here, not when the writer gets to the frame, so waiting in its queue does
  // not shift the picture against the sound.
  writer_->appendVideo(base, std::move(overlay), blackout, ProgrammeMovieWriter::currentHostTime(),
                       std::move(camera), std::move(requestVisual));
}

}  // namespace glowmark
