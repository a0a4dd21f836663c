// The guest video loop and the live camera on the programme: the workspace
// decides when either may go on air, opens the audience output for a guest
// loop when needed, and keeps the camera layout on air apart from the one the
// operator is editing.

#include <QPointer>

#include "output/GuestVideoPreview.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

// What an output opened for a guest loop shows under it: no media of its own.
Scene guestBaseScene(Scene scene) {
  scene.videoPath.reset();
  scene.posterPNG.reset();
  scene.cdgPath.reset();
  scene.karaokeAudioPath.reset();
  scene.karaokeAudio = false;
  scene.isKaraoke = false;
  return scene;
}

}  // namespace

void Workspace::chooseGuestVideo() {
  if (guestVideo_->active())
    return setStatus(QStringLiteral("Eject the guest video before loading another."));
  const QStringList chosen = chooser_->choose({
      .kind = FileKind::movies,
      .message = QStringLiteral(
          "Choose a customer’s local video. It stays private until Play loop. Audio remains with Serato."),
  });
  if (chosen.isEmpty()) return;
  // The loop checks and prepares it privately and reports in its own status.
  guestVideo_->prepare(chosen.first(), followDeniedRoots());
}

void Workspace::playGuestVideo(bool present) {
  if (mode_ == PerformanceMode::karaoke)
    return setStatus(QStringLiteral("Choose Follow DJ software or Standalone before playing a guest loop."));
  if (!cloud_->canShowPrepared() || !ownsLiveOutput())
    return setStatus(QStringLiteral(
        "Close the retained programme and reconnect this workspace before showing a guest video."));
  if (!guestVideo_->ready()) return setStatus(QStringLiteral("Choose and prepare a guest video first."));
  const std::optional<DisplayChoice> target = outputDisplayTarget();
  if (present && !outputOpen_ && !target) {
    const QString text = QStringLiteral("Choose a display before opening full-screen audience output.");
    setStatus(text);
    setOutputError(text);
    return;
  }
  if (!guestVideo_->start()) return setStatus(guestVideo_->status());
  cancelPendingCommit();

  if (!outputOpen_) {
    const Scene base = guestBaseScene(mode_ == PerformanceMode::follow ? follow_->committedOverlay()
                                                                       : GuestVideoPreview::blankScene());
    if (present && target) {
      setSelectedDisplay(target->id);
      liveDisplayID_ = target->id;
      output_->show(base, target->screen, isOperatorDisplay(*target), outputPresentation_, true);
    } else {
      output_->prepareOffscreen(base, AudienceOutputPort::kOffscreenSize);
    }
    liveScope_ = cloud_->scopeDirectory();
    setLive(base);
    setOutputOpen(true);
    setProgrammeFullScreen(output_->isFullScreen());
    applyTextVisibility();
  }

  output_->setGuestLoop(guestVideo_.get());
  setBlackout(false);
  output_->revealGuest(present);
  setStatus(QStringLiteral(
      "Guest video looping · audio stays with Serato · Eject returns to the current programme."));
}

void Workspace::ejectGuestVideo() {
  const bool wasActive = guestVideo_->active();
  output_->setGuestLoop(nullptr);
  guestVideo_->clear();
  if (!wasActive || !outputOpen_)
    return setStatus(QStringLiteral("Guest video ejected. Original file is unchanged."));
  if (mode_ == PerformanceMode::follow) {
    if (follow_->canShow()) {
      output_->resumeFollowInPlace(*follow_);
      setBlackout(false);
      setLive(output_->currentScene());
      return setStatus(QStringLiteral("Guest ejected · current Serato video mix restored."));
    }
    output_->blackout();
    setBlackout(true);
    return setStatus(QStringLiteral(
        "Guest ejected. Serato video is not ready; programme is black. Check Setup, then Show when ready."));
  }
  // The scene under the loop shows again as soon as the loop's pictures stop.
  setStatus(QStringLiteral("Guest ejected · underlying standalone programme restored."));
}

bool Workspace::mayUseCamera() const {
  return cloud_->canShowPrepared() && ownsLiveOutput() &&
         (cloud_->allowsLocalPersistence() || cloud_->paired());
}

void Workspace::startCameraPreview() {
  if (!mayUseCamera())
    return setStatus(QStringLiteral(
        "Reconnect this workspace and close any retained programme before starting a camera."));
  const QString scope = scopeLabel();
  const QPointer<Workspace> self(this);
  // Asked before every picture: a preview started for one scope delivers nothing after it changed.
  camera_->startPreview(cameraSettings_.deviceID, [self, scope] {
    return self && self->scopeLabel() == scope && self->cloud_->canShowPrepared() && self->ownsLiveOutput();
  });
}

void Workspace::showCameraPIP() {
  const std::optional<QImage> picture = camera_->frame();
  if (!outputOpen_ || !camera_->ready() || !mayUseCamera() || !picture)
    return setStatus(
        QStringLiteral("Start a private camera preview and explicitly open the programme before Show PiP."));
  committedCameraSettings_ = cameraSettings_;
  setCameraOnProgramme(true);
  output_->setCameraFrame(picture, committedCameraSettings_);
  camera_->publishProgramme(picture, committedCameraSettings_);
  setStatus(QStringLiteral(
      "Live camera PiP applied. Music videos, guest loop, text and recording retain their own controls."));
}

void Workspace::hideCameraPIP() {
  setCameraOnProgramme(false);
  output_->setCameraFrame(std::nullopt, committedCameraSettings_);
  camera_->publishProgramme(std::nullopt, committedCameraSettings_);
}

void Workspace::stopCamera() {
  hideCameraPIP();
  camera_->stop();
}

}  // namespace glowmark
