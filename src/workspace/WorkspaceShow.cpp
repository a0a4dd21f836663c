// Show, Take, Blackout and Return to DJ's companions: what puts the private
// draft in front of the audience, and the programme text switch.

#include <QFileInfo>
#include <QPointer>

#include "media/KeptCDGPrograms.h"
#include "scene/CelebrationTypography.h"
#include "scene/RizirazavError.h"
#include "scene/SceneRenderer.h"
#include "workspace/ShowPreparation.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

// An unset path gives false here, the same answer as a vanished file, so the callers test for an
// unset path first where that is allowed.
bool exists(const std::optional<QString>& path) {
  return path && QFileInfo::exists(*path);
}

// A photo whose file has gone still shows when the draft uses its stored cut-out.
bool photoMissing(const Scene& scene) {
  // A scene without a photo has nothing to miss. Only a path that is set and leads to no file goes
  // on to the cut-out test.
  if (!scene.imagePath || exists(scene.imagePath)) return false;
  const bool cutoutStored = scene.useCutout && scene.cutoutPNG && !scene.cutoutPNG->isEmpty();
  return !cutoutStored;
}

QString preparingText(const QString& operation) {
  return QStringLiteral("Preparing ") + operation +
         QStringLiteral(" · the audience keeps its current picture until the new one is ready");
}

QString followNotReady(const FollowEnginePort& follow) {
  return follow.status() + QStringLiteral(". ") + follow.accessStatus();
}

}  // namespace

// The window is brought forward only when the caller asks for it and persists_ is set. The null
// preparation marks this as the first run of the Show.
void Workspace::show(bool presentAudience) {
  dismissRecoveredRecordingsNotice();  // the operator is at the console
  showScene(draft_, presentAudience && persists_, nullptr);
}

// One Show can pass through here twice. The first run has no preparation; if pictures still have
// to be loaded, prepareCommit keeps a call to this method as its resume step, and the second run
// arrives with the result. A non-null `prepared` keeps that second run from preparing again, so a
// failed load cannot loop. Every check is made anew on the second run, because files, display or
// mode may have changed in between.
void Workspace::showScene(const Scene& draft, bool present,
                          const std::shared_ptr<const ShowPreparation>& prepared) {
  // Stands before the guest branch and every refusal, so it runs whatever becomes of this Show.
  cancelPendingCommit();

  // The guest loop stays on air: Show only lifts the blackout.
  if (guestVideo_->active()) {
    setBlackout(false);
    // The black layer goes with the flag also when the window is not brought forward.
    output_->revealGuest(present);
    setStatus(QStringLiteral(
        "Guest loop continues. Use Eject to return to Serato; Take changes committed overlays."));
    return;
  }

  // Before any check, so that a refused Show also ends the recording.
  if (recorder_->isActive()) stopRecording();
  // Drops the error of an earlier attempt before the checks, so that an error set by this run is
  // the one that remains.
  setOutputError(std::nullopt);

  const auto refuse = [this](const QString& text) {
    setStatus(text);
    setOutputError(text);
  };
  if (const auto notice = CelebrationTypography::overflowNotice(draft)) return refuse(*notice);
  if (!cloud_->canShowPrepared())
    return refuse(
        QStringLiteral("Offline device lease expired. Reconnect before showing another cloud scene. "
                       "Current audience is unchanged."));
  const std::optional<DisplayChoice> target = outputDisplayTarget();
  if (!target) return refuse(QStringLiteral("Choose a display before opening full-screen audience output."));
  // Stored before the mode branch, because both branches copy selectedDisplay_ into liveDisplayID_
  // once the Show goes through.
  setSelectedDisplay(target->id);

  if (mode_ == PerformanceMode::follow)
    showFollowing(draft, *target, present, prepared);
  else
    showOwnMedia(draft, *target, present, prepared);
}

// Loads what a Show or Take needs and then calls `resume` with the result. There is a single slot,
// preparing_, so a newer request takes the place of an older one. The caller returns straight away
// and the audience picture is left alone until `resume` runs.
void Workspace::prepareCommit(const Scene& draft, bool backdrop, const std::optional<QString>& cdgPath,
                              const QString& status, Resume resume) {
  setStatus(status);
  // The same scene, backdrop choice and CD+G path are already being loaded, so that work is kept
  // and only its ending is replaced. For example, Show and then Take of one draft in follow mode
  // both ask for no backdrop and no CD+G file: one load runs, and it ends as the Take.
  if (preparing_ && preparing_->scene == draft && preparing_->backdrop == backdrop &&
      preparing_->cdgPath == cdgPath) {
    preparing_->generation = commitGeneration_;
    preparing_->resume = std::move(resume);
    return;
  }
  // The serial tells a late result from the current one. If load 4 is still running when a
  // different draft starts load 5, the slot holds 5; when 4 lands, its check fails and it leaves
  // the slot to 5.
  const int serial = ++preparationSerial_;
  preparing_ = PendingPreparation{.serial = serial,
                                  .scene = draft,
                                  .backdrop = backdrop,
                                  .cdgPath = cdgPath,
                                  .generation = commitGeneration_,
                                  .resume = std::move(resume)};
  // Shared by both functions below: the first fills it and the second hands it on, so it lives as
  // long as either needs it.
  auto preparation = std::make_shared<ShowPreparation>();
  const QPointer<Workspace> self(this);
  // The work function captures copies and no workspace pointer, so it can finish after the
  // workspace is gone. Only the completion looks at the workspace, through the guarded pointer.
  backgroundWork_(
      [preparation, draft, backdrop, cdgPath] {
        try {
          preparation->pictures = SceneRenderer::preparePictures(draft, backdrop);
        } catch (...) {
          // Nothing is held: the commit draws what it needs itself.
        }
        if (cdgPath) {
          try {
            preparation->program = kept_cdg::load(*cdgPath);
          } catch (...) {
            // The pair is refused when the Show runs again.
          }
        }
      },
      [self, serial, preparation] {
        if (!self || !self->preparing_ || self->preparing_->serial != serial) return;
        // The slot is emptied before `resume` is called, because `resume` re-enters showScene or
        // takeScene, and both start by cancelling the pending commit.
        PendingPreparation pending = std::move(*self->preparing_);
        self->preparing_.reset();
        // A generation that has moved on since the last request means the commit is no longer
        // wanted: the slot is free again, but nothing is shown or taken.
        if (pending.generation != self->commitGeneration_) return;
        pending.resume(preparation);
      });
}

// Opens the programme window over the follow engine. Missing video does not stop it: the window
// then opens and waits, and the status says so. Fixture playback and a missing or unreadable photo
// do refuse.
void Workspace::showFollowing(const Scene& draft, const DisplayChoice& target, bool present,
                              const std::shared_ptr<const ShowPreparation>& prepared) {
  const auto refuse = [this](const QString& text) {
    setStatus(text);
    setOutputError(text);
  };
  if (!follow_->canOpenProgramme())
    return refuse(QStringLiteral("Fixture playback cannot open audience output."));
  // Read before the window opens and used only to choose the closing status text.
  const bool showable = follow_->canShow();
  if (photoMissing(draft) || (prepared && prepared->pictures.photoFailed))
    return refuse(QStringLiteral("Overlay photo has moved."));
  // The engine feeds the backdrop: only the text and photo layer is drawn from pictures.
  if (!prepared && !SceneRenderer::picturesReady(draft, false))
    return prepareCommit(
        draft, false, std::nullopt, preparingText(QStringLiteral("Show")),
        [this, draft, present](const auto& preparation) { showScene(draft, present, preparation); });

  // Live state is written from here on, after the last refusal and the detour through preparation,
  // so a Show that stops earlier leaves the scope, the live display and the blackout as they were.
  liveScope_ = cloud_->scopeDirectory();
  liveDisplayID_ = selectedDisplay_;
  setBlackout(false);
  output_->showFollow(draft, target.screen, isOperatorDisplay(target), *follow_, outputPresentation_,
                      present);

  // Read back from the output instead of copied from the draft, since the output may have been
  // given only the follow overlay of that draft.
  setLive(output_->currentScene());
  setOutputOpen(true);
  setProgrammeFullScreen(output_->isFullScreen());
  applyTextVisibility();
  setPlaybackPaused(false);
  setStatus(showable
                ? QStringLiteral(
                      "Experimental Serato programme live · video muted · overlay Take preserves both decks")
                : QStringLiteral("Programme window open · waiting for authorized video. ") +
                      followNotReady(*follow_));
}

// Shows the draft's own video, pictures or karaoke media. Its refusals are collected first and
// reported in one place, before any live state is touched.
void Workspace::showOwnMedia(const Scene& d, const DisplayChoice& target, bool present,
                             const std::shared_ptr<const ShowPreparation>& prepared) {
  const bool karaoke = mode_ == PerformanceMode::karaoke;
  const QString pairInvalid = QStringLiteral("Karaoke pair is missing or invalid. Prepare it again.");
  // The pair's CD+G file as read when it was prepared, else by this Show's preparation.
  std::shared_ptr<const CDGProgram> program;
  if (d.cdgPath) program = prepared ? prepared->program : kept_cdg::find(*d.cdgPath);
  std::optional<QString> refusal;
  // The first match wins, so a scene whose video and photo have both moved reports the video
  // alone; the photo is reported on the next Show, once the video is chosen again.
  if (d.videoPath && !exists(d.videoPath))
    refusal = QStringLiteral("Video has moved. Choose it again before Show.");
  else if (photoMissing(d) || (prepared && prepared->pictures.photoFailed))
    refusal = QStringLiteral("Photo has moved. Choose it again before Show.");
  else if ((d.backgroundImagePath && !exists(d.backgroundImagePath)) ||
           (prepared && prepared->pictures.backdropFileFailed))
    refusal = QStringLiteral("Flyer background has moved. Choose it again before Show.");
  else if (d.cdgPath && !karaoke)
    refusal = QStringLiteral("Choose Karaoke mode before showing a CDG/MP3 pair.");
  else if (karaoke && !d.cdgPath && !d.videoPath)
    refusal = QStringLiteral("Prepare a local karaoke video or CDG/MP3 pair first.");
  else if (d.cdgPath && (!exists(d.karaokeAudioPath) || (prepared && !program)))
    refusal = pairInvalid;
  if (refusal) return setStatus(*refusal);

  // The live scene is a karaoke scene, with its audio switch, only in the karaoke mode.
  Scene scene = d;
  // Adjusted before the preparation starts, so the scene that is prepared, the scene the resumed
  // run receives and the scene that goes live agree on the karaoke flags.
  scene.isKaraoke = karaoke;
  if (!karaoke) scene.karaokeAudio = false;
  if (!prepared && ((d.cdgPath && !program) || !SceneRenderer::picturesReady(scene)))
    return prepareCommit(
        scene, true, program ? std::nullopt : d.cdgPath, preparingText(QStringLiteral("Show")),
        [this, scene, present](const auto& preparation) { showScene(scene, present, preparation); });

  setLive(scene);
  liveScope_ = cloud_->scopeDirectory();
  setBlackout(false);
  liveDisplayID_ = selectedDisplay_;

  output_->show(scene, target.screen, isOperatorDisplay(target), outputPresentation_, present);

  setOutputOpen(true);
  setProgrammeFullScreen(output_->isFullScreen());
  applyTextVisibility();
  const std::optional<double> rate = output_->playerRate();
  // Without a player there is no rate, and the programme counts as not paused. A player at rate 0
  // is paused; any other rate, such as 1, is playing.
  setPlaybackPaused(rate && *rate == 0);
  publishLive(true);
  setStatus(
      performance_mode::rawValue(mode_) +
      QStringLiteral(" live. Same-media Show preserves the player and clock; Take changes only text/photo."));
}

// An existing window is only brought forward and keeps its content. Without one this is a full
// Show of the current draft, with all its checks.
void Workspace::revealProgramme() {
  if (output_->hasWindow())
    output_->revealWindow();
  else
    show(true);
}

// In follow mode busy_ has no say and an active guest loop is enough without a permitted source.
// In the other modes `sourcePermitted` is ignored.
bool Workspace::programmeWindowEnabled(bool sourcePermitted) const {
  if (mode_ == PerformanceMode::follow) return sourcePermitted || guestVideo_->active();
  return !busy_;
}

bool Workspace::validatePublishedTypography(const Scene& scene) {
  const auto notice = CelebrationTypography::overflowNotice(scene);
  if (!notice) return true;
  setStatus(*notice);
  return false;
}

void Workspace::takeOverlay() {
  dismissRecoveredRecordingsNotice();
  commitPreparedOverlay();
}

bool Workspace::commitPreparedOverlay(std::function<void()> taken) {
  return takeScene(draft_, nullptr, taken);
}

// Commits only the text and photo layer. False means refused, with the reason in the status line;
// true means taken or still being prepared. A caller that must act after the commit therefore uses
// `taken`, not the return value.
bool Workspace::takeScene(const Scene& draft, const std::shared_ptr<const ShowPreparation>& prepared,
                          const std::function<void()>& taken) {
  cancelPendingCommit();
  const auto refuse = [this](const QString& text) {
    setStatus(text);
    return false;
  };
  const bool following = mode_ == PerformanceMode::follow;
  if (const auto notice = CelebrationTypography::overflowNotice(draft)) return refuse(*notice);
  // An active guest loop lifts the need for authorized video, as the overlay then goes to the
  // output and not to the engine.
  if (following && !guestVideo_->active() && !follow_->canShow())
    return refuse(QStringLiteral("Programme not ready. ") + followNotReady(*follow_));
  if (!ownsLiveOutput())
    return refuse(
        QStringLiteral("This retained programme belongs to a disconnected workspace. Close output "
                       "before taking local content or pairing another workspace."));
  if (!cloud_->canShowPrepared())
    return refuse(QStringLiteral("Reconnect this device before taking another cloud scene."));
  if (photoMissing(draft) || (prepared && prepared->pictures.photoFailed))
    return refuse(QStringLiteral("Overlay photo has moved. Choose it again before Take."));
  // Only the text and photo layer is drawn: the live backdrop stays.
  if (!prepared && !SceneRenderer::picturesReady(draft, false)) {
    // The resume function holds its own copy of the draft, so edits made while the pictures load
    // do not change what is taken.
    prepareCommit(draft, false, std::nullopt, preparingText(QStringLiteral("Take")),
                  [this, draft, taken](const auto& preparation) { takeScene(draft, preparation, taken); });
    return true;
  }

  // In follow mode with neither a following output nor a guest loop, the engine keeps the overlay
  // and live_ is read from it. Otherwise the output merges the layer into its current scene; if it
  // has none, the draft itself becomes the live scene.
  if (following && !output_->isFollowing() && !guestVideo_->active()) {
    follow_->takeOverlay(draft);
    setLive(follow_->committedOverlay());
  } else {
    const std::optional<Scene> merged = output_->takeOverlay(draft);
    setLive(merged ? *merged : draft);
  }
  liveScope_ = cloud_->scopeDirectory();
  publishLive(true);
  setStatus(QStringLiteral("Text/photo layer taken. ") +
            (outputOpen_ ? QStringLiteral("Video, audio state and audience window are preserved.")
                         : QStringLiteral("Audience output remains closed.")));
  // Runs last, so a status it writes replaces the general one above.
  if (taken) taken();
  return true;
}

void Workspace::showSavedCelebration(const QUuid& id) {
  if (!outputOpen_)
    return setStatus(QStringLiteral(
        "Open the programme from Performance first. Preview a design privately, then press Show design."));
  const bool listed = std::any_of(library_.cbegin(), library_.cend(),
                                  [&id](const SavedCelebration& entry) { return entry.id == id; });
  // The design may have left the library since the caller obtained its id.
  if (!listed) return setStatus(QStringLiteral("This saved design is no longer available."));
  prepareSaved(id);
  // The title is copied now, because the callback may run after a preparation, when sceneTitle_
  // can already name another design. A refused Take never reaches the callback, so it does not
  // switch the text on.
  commitPreparedOverlay([this, title = sceneTitle_] {
    if (!textEnabled_) toggleTextVisibility();
    setStatus(QStringLiteral("Showing ") + title +
              QStringLiteral(". Video and the programme window keep running."));
  });
}

void Workspace::clear() {
  setBlackout(true);
  output_->blackout();
  // The engine is told of the blackout only while the output shows its programme.
  if (output_->isFollowing()) follow_->setBlackout(true);
  publishLive(true);
  setStatus(QStringLiteral("Blackout. Output is opaque black; use Show or Return to DJ."));
}

// Switching text on needs ownership of the live output; switching it off is always allowed.
void Workspace::toggleTextVisibility() {
  if (!textEnabled_ && !ownsLiveOutput())
    return setStatus(QStringLiteral("Close the retained output before enabling text for another workspace."));
  setTextEnabled(!textEnabled_);
  applyTextVisibility();
  // A save that fails at once keeps its message in the status line.
  const quint64 beforeSave = statusWrites_;
  save();
  // Compared before publishLive, so that only status writes made during the save count. If the
  // counter goes from 12 to 13 in save(), the on/off message is left out and the save's own text
  // stays.
  const bool saveReported = statusWrites_ != beforeSave;
  publishLive(true);
  if (saveReported) return;
  setStatus(textEnabled_ ? QStringLiteral("Programme text on. Your committed message is unchanged.")
                         : QStringLiteral("Programme text off. Video, images and DJ logo continue."));
}

}  // namespace glowmark
