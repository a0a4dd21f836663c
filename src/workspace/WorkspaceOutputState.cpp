// The operations of the output, recording, sharing, display and library work
// that construction, loading and the scope change call. Those that stand in
// for work not yet in this build say so.

#include "scene/CelebrationTypography.h"
#include "scene/SceneRenderer.h"
#include "workspace/Workspace.h"

namespace glowmark {

// Closing the programme, stopping recording or overlay publishing, and following display changes
// meet here. Losing the live display runs the full close, which stops camera, recording and guest
// video and empties the live scene before it republishes, so a running overlay goes clear. Each
// stop also drops the cached frames and timers that belong to it.
void Workspace::returnToDJ() {
  cancelPendingCommit();
  requests_->hide();
  setCameraOnProgramme(false);
  output_->setCameraFrame(std::nullopt, committedCameraSettings_);
  camera_->publishProgramme(std::nullopt, committedCameraSettings_);
  camera_->stop();
  stopRecording();
  output_->setGuestLoop(nullptr);
  guestVideo_->stopPlayback();
  output_->close();
  follow_->setBlackout(false);
  liveDisplayID_.reset();
  setOutputOpen(false);
  setProgrammeFullScreen(false);
  setOutputError(std::nullopt);
  setLive(std::nullopt);
  liveScope_.reset();
  setBlackout(false);
  // The live scene is empty and blackout is off by now, so publishLive picks the transparent blank
  // frame; with blackout still on it would send opaque black. Passing true replaces the cached
  // frame.
  publishLive(true);
  setStatus(QStringLiteral(
      "Glowmark audience output closed; overlay cleared. DJ software stays under your control."));
}

void Workspace::applyTextVisibility() {
  follow_->setTextVisible(textEnabled_);
  follow_->configureTransitions(mixTransitions_);
  // Another scope's live output never shows this workspace's text.
  output_->setTextVisible(ownsLiveOutput() ? textEnabled_ : false);
}

void Workspace::stopRecording() {
  // A fresh id makes a start still queued or under way fail its token check, so it gives up
  // instead of carrying on after this stop.
  recordingRequest_ = QUuid::createUuid();
  preparingRecording_ = false;
  recordingTimer_.reset();
  output_->clearRecording();
  recordingOverlay_.reset();
  recordedScene_.reset();
  recordedLogo_.reset();
  recordedTextEnabled_.reset();
  if (recorder_->isActive()) recorder_->stop();
}

void Workspace::stopSyphon(const QString& message) {
  publisher_->stop();
  syphonTimer_.reset();
  syphonFrame_.reset();
  setSyphonRunning(false);
  setSyphonStatus(message);
}

void Workspace::refreshDisplays() {
  QList<DisplayChoice> choices;
  const QList<ScreenEntry> screens = displayList_->screens();
  for (qsizetype i = 0; i < screens.size(); ++i) {
    const ScreenEntry& entry = screens.at(i);
    // Position alone decides the label: of three screens, the first is the operator's and the
    // other two are audience displays.
    choices.append({
        .id = displayIdentity(entry),
        .name = entry.localizedName + (i == 0 ? QStringLiteral(" · operator / test window")
                                              : QStringLiteral(" · audience display")),
        .screen = entry.screen,
    });
  }
  setDisplays(choices);
  const bool listed = std::any_of(choices.cbegin(), choices.cend(), [this](const DisplayChoice& choice) {
    return choice.id == selectedDisplay_;
  });
  if (!listed) setSelectedDisplay(QString());
}

void Workspace::screensChanged() {
  const QString remembered = selectedDisplay_;
  refreshDisplays();
  const auto listed = [this](const QString& id) {
    return std::any_of(displays_.cbegin(), displays_.cend(),
                       [&id](const DisplayChoice& choice) { return choice.id == id; });
  };
  // The lookup reads the list that refreshDisplays has just rebuilt, so the refresh must come
  // first.
  if (liveDisplayID_ && !listed(*liveDisplayID_)) {
    returnToDJ();
    // Cleared even if the selected display is still connected, so the operator has to choose
    // again.
    setSelectedDisplay(QString());
    // Set after returnToDJ, whose own closing message would otherwise replace this one.
    setStatus(
        QStringLiteral("Audience display disconnected. Playback stopped and overlay cleared. Reconnect and "
                       "explicitly choose a display."));
    return;
  }
  if (!listed(remembered)) setSelectedDisplay(QString());
}

void Workspace::publishLive(bool refresh) {
  if (!canPublishOverlay()) {
    stopSyphon(QStringLiteral("Workspace authorization changed · overlay stopped and cached frame cleared"));
    return;
  }
  if (!syphonRunning_) return;
  // Blackout skips the overflow check because its frame carries no text.
  if (!blackout_ && live_) {
    if (const std::optional<QString> notice = CelebrationTypography::overflowNotice(*live_)) {
      setStatus(*notice);
      setSyphonStatus(*notice);
      return;  // the receiver keeps the previous frame
    }
  }
  // Rendered only when the programme changed; a republish sends the cached frame.
  if (refresh || !syphonFrame_)
    syphonFrame_ = blackout_ ? blankFrame(true)
                   : live_   ? SceneRenderer::overlay(*live_, textEnabled_, true, 0)
                             : blankFrame(false);
  // A failure leaves publishing switched on, so the next timer tick tries the cached frame again.
  if (publisher_->publishImage(*syphonFrame_))
    setSyphonStatus(publisher_->hasClients() ? QStringLiteral("Publishing · receiver detected")
                                             : QStringLiteral("Publishing · no receiver"));
  else
    setSyphonStatus(QStringLiteral("Publishing failed: ") + publisher_->lastError());
}

}  // namespace glowmark
