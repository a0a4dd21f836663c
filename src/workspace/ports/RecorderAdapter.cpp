/*
 * Connects the workspace's recorder port to a programme recorder held by value. Control goes down
 * as forwarded calls, and the recorder's change signals come back as the port's own. An overlay
 * built by makeOverlay() is handed back in through submit() with the frames it belongs to.
 */
#include "workspace/ports/RecorderAdapter.h"

#include <QUrl>

#include "output/RecordingOverlay.h"

namespace glowmark {

RecorderAdapter::RecorderAdapter(std::shared_ptr<AudioCaptureSystem> capture,
                                 platform::MovieWriterSettings settings)
    : recorder_(std::move(capture), std::move(settings)) {
  connect(&recorder_, &ProgrammeRecorder::runningChanged, this, &ProgrammeRecorderPort::runningChanged);
  connect(&recorder_, &ProgrammeRecorder::busyChanged, this, &ProgrammeRecorderPort::busyChanged);
  connect(&recorder_, &ProgrammeRecorder::statusChanged, this, &ProgrammeRecorderPort::statusChanged);
  connect(&recorder_, &ProgrammeRecorder::devicesChanged, this, &ProgrammeRecorderPort::devicesChanged);
}

void RecorderAdapter::start(const QString& audioDeviceID, const QString& moviePath,
                            std::function<bool()> stillAllowed, std::function<void()> done) {
  // The port takes a plain path, the recorder a URL. fromLocalFile keeps characters such as # or %
  // in a file name from being read as URL syntax.
  recorder_.start(audioDeviceID, QUrl::fromLocalFile(moviePath), std::move(stillAllowed), std::move(done));
}

RecordingOverlayRef RecorderAdapter::makeOverlay(const Scene& scene, const LogoOverlaySettings& logo,
                                                 bool textEnabled) {
  // A static factory: recorder_ takes no part, so this does not depend on a recording being under
  // way.
  return RecordingOverlay::make(scene, logo, textEnabled);
}

void RecorderAdapter::submit(const QImage& base, const RecordingOverlayRef& overlay, bool blackout,
                             const std::optional<CanvasPicture>& camera,
                             const RequestVisualRef& requestVisual) {
  recorder_.submit(base, overlay, blackout, camera, requestVisual);
}

}  // namespace glowmark
