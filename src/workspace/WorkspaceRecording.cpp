// Recording the programme, publishing the overlay to other programs, the PNG
// export of the draft, and play/pause of the audience output's media.

#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <algorithm>

#include "media/CameraOverlayRenderer.h"
#include "platform/files/FileError.h"
#include "platform/files/PrivateFolder.h"
#include "scene/CelebrationTypography.h"
#include "scene/RizirazavError.h"
#include "scene/SceneRenderer.h"
#include "workspace/RecordingJournal.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

constexpr qint64 kFramesPerSecond = 30;

QString recordingGuardText() {
  return QStringLiteral("Open the programme and select its mixer/loopback audio input first.");
}

// The timer counts whole milliseconds and may fire a little early or late: each
// tick sets the wait until the next whole thirtieth of a second after the frame
// it stands for, so that there are thirty ticks a second on average. A late tick
// stands for the frame now due, skipping those it missed rather than bunching up.
int untilNextFrame(qint64& frame, qint64 elapsed) {
  frame = std::max(frame + 1, elapsed * kFramesPerSecond / 1000);
  const qint64 next = (frame + 1) * 1000 / kFramesPerSecond;
  return int(std::max<qint64>(1, next - elapsed));
}

// Writes `bytes` in place of the file at `path` in one step. Throws RizirazavError.
void writeAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw RizirazavError::message(QStringLiteral("The file “%1” couldn’t be saved: %2.")
                                      .arg(QFileInfo(path).fileName(), file.errorString()));
}

}  // namespace

void Workspace::setSaveChooser(SaveChooser chooser) {
  saveChooser_ = std::move(chooser);
}

QString Workspace::defaultRecordingName(const QDateTime& now) {
  QString stamp = now.toUTC().toString(Qt::ISODate);
  stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
  return QStringLiteral("Glowmark-set-") + stamp + QStringLiteral(".mp4");
}

void Workspace::startRecording() {
  if (!outputOpen_ || preparingRecording_ || recorder_->isActive() || recordingAudioDeviceID_.isEmpty()) {
    setStatus(recordingGuardText());
    return;
  }
  const std::optional<QString> chosen = saveChooser_({
      .message = QStringLiteral("Save programme video plus the selected audio input. Choose a new filename."),
      .fileName = defaultRecordingName(QDateTime::currentDateTimeUtc()),
      .typeName = QStringLiteral("MPEG-4 movie"),
      .suffix = QStringLiteral("mp4"),
  });
  if (!chosen || chosen->isEmpty()) return;
  const QString moviePath = *chosen;
  noteRecording(moviePath, std::nullopt);
  const QString scope = scopeLabel();
  const QString deviceID = recordingAudioDeviceID_;
  const QUuid token = QUuid::createUuid();
  recordingRequest_ = token;
  preparingRecording_ = true;
  save();
  // The start runs on a later turn of the event loop, and only while the
  // workspace exists (the context object).
  QMetaObject::invokeMethod(
      this,
      [this, token, moviePath, scope, deviceID] { runRecordingStart(token, moviePath, scope, deviceID); },
      Qt::QueuedConnection);
}

void Workspace::runRecordingStart(const QUuid& token, const QString& moviePath, const QString& scope,
                                  const QString& deviceID) {
  // A stop before the start began: nothing is prepared, so nothing stays attached
  // to the output after the stop has cleared it.
  if (recordingRequest_ != token) return;
  output_->prepareRecording();
  if (recordingRequest_ != token) return;  // a stop or a newer start superseded this one
  preparingRecording_ = false;
  if (!outputOpen_ || scopeLabel() != scope) {
    output_->clearRecording();
    return;
  }
  const QPointer<Workspace> self(this);
  recorder_->start(
      deviceID, moviePath, [self, scope] { return self && self->outputOpen_ && self->scopeLabel() == scope; },
      [self, token, moviePath] {
        if (self) self->recordingStartEnded(token, moviePath);
      });
}

void Workspace::recordingStartEnded(const QUuid& token, const QString& moviePath) {
  // A stop (or a stop and a newer start) came in while the recorder started. The
  // stop cleaned up after this start; clearing now could detach a newer one.
  if (recordingRequest_ != token) return;
  if (!recorder_->running()) {
    output_->clearRecording();
    return;
  }
  if (const std::optional<QString> hidden = recorder_->recordingFileName()) noteRecording(moviePath, hidden);
  // A normal timer keeps firing while a menu is open or a window is resized.
  recordingTimer_ = std::make_unique<QTimer>();
  recordingTimer_->setTimerType(Qt::PreciseTimer);
  connect(recordingTimer_.get(), &QTimer::timeout, this, &Workspace::recordingTick);
  recordingClock_.start();
  recordingFrame_ = -1;
  recordingTimer_->start(untilNextFrame(recordingFrame_, 0));
}

void Workspace::recordingTick() {
  if (recordingTimer_)
    recordingTimer_->setInterval(untilNextFrame(recordingFrame_, recordingClock_.elapsed()));
  recordProgrammeFrame();
}

void Workspace::recordProgrammeFrame() {
  if (!recorder_->running() || !outputOpen_) return;
  const std::optional<Scene> scene = output_->currentScene();
  if (!scene) return;
  const std::optional<QImage> base = output_->recordingBase();
  if (!base || base->isNull()) return;
  if (!recordingOverlay_ || recordedScene_ != scene || recordedLogo_ != appliedLogo_ ||
      recordedTextEnabled_ != textEnabled_) {
    // A new overlay times the text motion from now: it starts again.
    recordingOverlay_ = recorder_->makeOverlay(*scene, appliedLogo_, textEnabled_);
    recordedScene_ = scene;
    recordedLogo_ = appliedLogo_;
    recordedTextEnabled_ = textEnabled_;
  }
  std::optional<CanvasPicture> cameraPicture;
  if (cameraOnProgramme_ && camera_->ready()) {
    if (const std::optional<QImage> frame = camera_->frame())
      cameraPicture = CameraOverlayRenderer::image(*frame, committedCameraSettings_);
  }
  recorder_->submit(*base, recordingOverlay_, blackout_, cameraPicture, requests_->liveVisual());
}

std::optional<QString> Workspace::recordingJournalPath() const {
  if (!mayWrite()) return std::nullopt;
  const std::optional<QString> file = workspaceURL();
  if (!file) return std::nullopt;
  return QFileInfo(*file).path() + QLatin1Char('/') + RecordingJournal::fileName();
}

void Workspace::noteRecording(const QString& moviePath, const std::optional<QString>& hiddenName) {
  const std::optional<QString> path = recordingJournalPath();
  if (!path) return;
  const QFileInfo movie(moviePath);
  RecordingJournal journal = RecordingJournal::read(*path);
  journal.note({.folder = movie.absolutePath(), .chosenName = movie.fileName(), .hiddenName = hiddenName});
  try {
    platform::PrivateFolder::ensure(QFileInfo(*path).path());
    journal.write(*path);
  } catch (const platform::FileError&) {
    // Without the record a crash's movie is still found by its folder's next
    // scan, only under a general name; the recording itself is unaffected.
  }
}

void Workspace::recoverRecordings() {
  const std::optional<QString> path = recordingJournalPath();
  if (!path) return;
  RecordingJournal::removeLeftovers(*path);
  RecordingJournal journal = RecordingJournal::read(*path);
  if (journal.folders.empty()) return;
  QStringList recovered;
  for (const QString& folder : journal.folders) {
    const auto stem = [&journal, &folder](const QString& hidden) { return journal.stemFor(folder, hidden); };
    for (const RecoveredRecording& movie : recorder_->recoverUnfinished(folder, stem))
      recovered.append(QStringLiteral("“%1”").arg(movie.recoveredName));
  }
  // Only recordings whose hidden file is still there (another instance may be
  // writing it) can be of use to a later start.
  const size_t before = journal.recordings.size();
  std::erase_if(journal.recordings, [](const RecordingJournal::Recording& r) {
    return !r.hiddenName || !QFileInfo::exists(r.folder + QLatin1Char('/') + *r.hiddenName);
  });
  if (journal.recordings.size() != before) {
    try {
      journal.write(*path);
    } catch (const platform::FileError&) {
    }
  }
  if (recovered.isEmpty()) return;
  const QString text = recovered.size() == 1
                           ? QStringLiteral("Recovered an unfinished recording as %1.").arg(recovered.first())
                           : QStringLiteral("Recovered %1 unfinished recordings: %2.")
                                 .arg(recovered.size())
                                 .arg(recovered.join(", "));
  setStatus(status_ == initialStatus() ? text : status_ + QStringLiteral(" · ") + text);
  recoveredRecordingsNotice_ = text;
  Q_EMIT recoveredRecordingsNoticeChanged();
}

void Workspace::dismissRecoveredRecordingsNotice() {
  if (!recoveredRecordingsNotice_) return;
  recoveredRecordingsNotice_.reset();
  Q_EMIT recoveredRecordingsNoticeChanged();
}

bool Workspace::canPublishOverlay() const {
  return cloud_->canShowPrepared() && ownsLiveOutput() &&
         (cloud_->allowsLocalPersistence() || cloud_->scopeDirectory().has_value());
}

void Workspace::toggleSyphon() {
  if (syphonRunning_) {
    stopSyphon(defaultSyphonStopMessage());
    return;
  }
  if (!canPublishOverlay()) {
    stopSyphon(QStringLiteral(
        "Reconnect this workspace and close any retained programme before publishing an overlay."));
    return;
  }
  if (!blackout_ && live_) {
    if (const std::optional<QString> notice = CelebrationTypography::overflowNotice(*live_)) {
      setStatus(*notice);
      setSyphonStatus(*notice);
      return;
    }
  }
  if (!publisher_->start()) {
    setSyphonStatus(publisher_->lastError());
    return;
  }
  setSyphonRunning(true);
  publishLive(true);
  if (!syphonRunning_) return;
  // Unlike the platform the design comes from, Qt's timers also fire while a menu
  // is open or a window is resized: the receiver just gets its frame again then.
  syphonTimer_ = std::make_unique<QTimer>();
  syphonTimer_->setInterval(kSyphonRepublishMs);
  connect(syphonTimer_.get(), &QTimer::timeout, this, [this] { publishLive(false); });
  syphonTimer_->start();
}

QImage Workspace::blankFrame(bool opaque) {
  QImage frame(SceneRenderer::size(), QImage::Format_ARGB32_Premultiplied);
  frame.fill(opaque ? QColor(Qt::black) : QColor(Qt::transparent));  // every pixel replaced
  return frame;
}

void Workspace::exportPNG() {
  if (const std::optional<QString> notice = CelebrationTypography::overflowNotice(draft_)) {
    setStatus(*notice);
    return;
  }
  const std::optional<QString> chosen = saveChooser_({
      .message = QStringLiteral("Export the draft text and photo with a transparent background. Video is "
                                "excluded."),
      .fileName = defaultExportName(),
      .typeName = QStringLiteral("PNG image"),
      .suffix = QStringLiteral("png"),
  });
  if (!chosen || chosen->isEmpty()) return;
  // The draft as it is now that the panel has closed.
  Scene copy = draft_;
  copy.videoPath.reset();
  copy.posterPNG.reset();
  copy.backgroundImagePath.reset();
  try {
    const std::optional<QByteArray> data =
        SceneRenderer::png(SceneRenderer::render(copy, true, true, true, 0));
    if (!data) throw RizirazavError::message(QStringLiteral("PNG encoding failed."));
    writeAtomically(*chosen, *data);
    setStatus(QStringLiteral("Transparent PNG exported: ") + QFileInfo(*chosen).fileName());
  } catch (const RizirazavError& error) {
    setStatus(QStringLiteral("Export failed: ") + error.localizedDescription());
  }
}

void Workspace::togglePlayback() {
  if (guestVideo_->active()) {
    setStatus(QStringLiteral("Guest video repeats independently. Use Eject to return to the programme."));
    return;
  }
  if (!output_->playerRate()) return;  // no media player
  output_->setPlaying(playbackPaused_);
  setPlaybackPaused(!playbackPaused_);
}

}  // namespace glowmark
