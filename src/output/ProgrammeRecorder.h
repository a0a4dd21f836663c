#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "output/AudioCapture.h"
#include "output/ProgrammeMovieWriter.h"
#include "platform/queue/SerialQueue.h"

namespace glowmark {

// Records the programme to a movie file together with one chosen audio input
// (the DJ's mixer or a loopback device: the master audio). One instance, owned
// by the workspace. All operations run on the main thread; the outcome of each
// is in `running`, `busy` and the one status line.
class ProgrammeRecorder : public QObject {
  Q_OBJECT

 public:
  // `capture` is the machine's audio inputs by default; tests pass their own.
  explicit ProgrammeRecorder(std::shared_ptr<AudioCaptureSystem> capture = nullptr,
                             platform::MovieWriterSettings settings = {}, QObject* parent = nullptr);
  ~ProgrammeRecorder() override;

  bool running() const { return running_; }
  bool busy() const { return busy_; }
  const QString& status() const { return status_; }
  const QList<AudioInputDevice>& devices() const { return devices_; }
  bool isActive() const { return running_ || busy_; }
  // The hidden file the movie under way is written to; none without one.
  std::optional<QString> recordingFileName() const {
    return writer_ ? std::optional<QString>(writer_->temporaryName()) : std::nullopt;
  }

  // Replaces `devices` with the audio inputs present now.
  void refreshDevices();

  // Starts a recording from the input `deviceID` into `url`, asynchronously.
  // `stillAllowed` (main thread) tells whether the recording may still begin;
  // `done` runs on the main thread when the start has come to its end, whatever
  // the outcome, as an awaited start would return.
  void start(const QString& deviceID, const QUrl& url, std::function<bool()> stillAllowed,
             std::function<void()> done = nullptr);

  // Ends a recording, or a start in progress.
  void stop();

  // One programme frame, stamped with the current host time; returns at once.
  void submit(const QImage& base, std::shared_ptr<const RecordingOverlay> overlay, bool blackout,
              std::optional<CanvasPicture> camera = std::nullopt,
              std::shared_ptr<const RequestVisual> requestVisual = nullptr);

  static QString initialStatus();

 Q_SIGNALS:
  void runningChanged(bool running);
  void busyChanged(bool busy);
  void statusChanged(const QString& status);
  void devicesChanged();

 private:
  struct StartRequest;
  void afterAccess(const std::shared_ptr<StartRequest>& request, bool granted);
  void afterSessionStart(const std::shared_ptr<StartRequest>& request, std::optional<RizirazavError> error);
  void setRunning(bool value);
  void setBusy(bool value);
  void setStatus(const QString& value);

  bool running_ = false;
  bool busy_ = false;
  QString status_;
  QList<AudioInputDevice> devices_;
  std::unique_ptr<platform::SerialQueue> captureQueue_;
  std::shared_ptr<AudioCaptureSession> session_;
  std::shared_ptr<ProgrammeAudioReceiver> receiver_;
  std::shared_ptr<ProgrammeMovieWriter> writer_;
  QUuid generation_;
  bool finishing_ = false;

  std::shared_ptr<AudioCaptureSystem> capture_;
  platform::MovieWriterSettings settings_;
};

}  // namespace glowmark
