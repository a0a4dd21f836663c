// The observable properties, the draft, camera and mode reactions, and the
// deck-transition operations.

#include <QTextBoundaryFinder>

#include "workspace/Workspace.h"

namespace glowmark {

namespace {

// The text cut to `limit` characters as the operator sees them (grapheme
// clusters, so an accented letter or an emoji is never split); none when it
// is no longer than that.
std::optional<QString> cutToCharacters(const QString& text, int limit) {
  if (text.size() <= limit) return std::nullopt;  // never more characters than code units
  // The finder starts at position 0, so each step returns the end of one more character, and -1
  // after the last.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
    // With limit 3, "abcd" reaches its third boundary at 3, short of size 4, and gives "abc".
    // Three letters that each carry a combining accent take six code units, but their third
    // boundary is 6, the end of the text, so nothing is cut.
    if (++count == limit) return end < text.size() ? std::optional(text.left(end)) : std::nullopt;
  }
  return std::nullopt;
}

using ThumbnailMap = QHash<QUuid, QImage>;

}  // namespace

// Each use defines one setter that stores the value before it emits, so receivers read the new
// value, and that emits for an equal value too. A type with a comma in its template arguments
// would be split into two macro arguments, which is why the thumbnail map goes by its alias.
#define GLOWMARK_PLAIN_SETTER(Type, name, field, signal) \
  void Workspace::name(Type value) {                     \
    field = value;                                       \
    Q_EMIT signal();                                     \
  }

GLOWMARK_PLAIN_SETTER(const std::optional<Scene>&, setLive, live_, liveChanged)
GLOWMARK_PLAIN_SETTER(const std::vector<KaraokeEntry>&, setQueue, queue_, queueChanged)
GLOWMARK_PLAIN_SETTER(const QString&, setSinger, singer_, singerChanged)
GLOWMARK_PLAIN_SETTER(const LogoOverlaySettings&, setLogo, logo_, logoChanged)
GLOWMARK_PLAIN_SETTER(const QString&, setRecordingAudioDeviceID, recordingAudioDeviceID_,
                      recordingAudioDeviceIDChanged)
GLOWMARK_PLAIN_SETTER(bool, setBusy, busy_, busyChanged)
GLOWMARK_PLAIN_SETTER(const QList<DisplayChoice>&, setDisplays, displays_, displaysChanged)
GLOWMARK_PLAIN_SETTER(const QString&, setSelectedDisplay, selectedDisplay_, selectedDisplayChanged)
GLOWMARK_PLAIN_SETTER(ProgrammeWindowPresentation, setOutputPresentation, outputPresentation_,
                      outputPresentationChanged)
GLOWMARK_PLAIN_SETTER(bool, setOutputOpen, outputOpen_, outputOpenChanged)
GLOWMARK_PLAIN_SETTER(bool, setProgrammeFullScreen, programmeFullScreen_, programmeFullScreenChanged)
GLOWMARK_PLAIN_SETTER(bool, setTextEnabled, textEnabled_, textEnabledChanged)
GLOWMARK_PLAIN_SETTER(const DeckTransitionSettings&, setMixTransitions, mixTransitions_,
                      mixTransitionsChanged)
GLOWMARK_PLAIN_SETTER(const std::optional<QString>&, setOutputError, outputError_, outputErrorChanged)
GLOWMARK_PLAIN_SETTER(bool, setBlackout, blackout_, blackoutChanged)
GLOWMARK_PLAIN_SETTER(bool, setPlaybackPaused, playbackPaused_, playbackPausedChanged)
GLOWMARK_PLAIN_SETTER(const QString&, setSyphonStatus, syphonStatus_, syphonStatusChanged)
GLOWMARK_PLAIN_SETTER(bool, setSyphonRunning, syphonRunning_, syphonRunningChanged)
GLOWMARK_PLAIN_SETTER(const QString&, setDjSoftware, djSoftware_, djSoftwareChanged)
GLOWMARK_PLAIN_SETTER(const std::vector<SavedCelebration>&, setLibrary, library_, libraryChanged)
GLOWMARK_PLAIN_SETTER(const QString&, setSceneTitle, sceneTitle_, sceneTitleChanged)
GLOWMARK_PLAIN_SETTER(const std::optional<QUuid>&, setSelectedSceneID, selectedSceneID_,
                      selectedSceneIDChanged)
GLOWMARK_PLAIN_SETTER(const ThumbnailMap&, setThumbnails, thumbnails_, thumbnailsChanged)
GLOWMARK_PLAIN_SETTER(bool, setCameraOnProgramme, cameraOnProgramme_, cameraOnProgrammeChanged)

#undef GLOWMARK_PLAIN_SETTER

void Workspace::setStatus(const QString& value) {
  status_ = value;
  // Counts every write, also of the same text. Code that compares the counter before and after
  // some work thus notices a repeated message, which comparing the text would miss.
  ++statusWrites_;
  Q_EMIT statusChanged();
}

// draftChanged goes out before the length limits are applied. An over-long text is therefore
// announced once as given and again after each cut.
void Workspace::setDraft(const Scene& value) {
  draft_ = value;
  Q_EMIT draftChanged();
  draftDidChange();
}

// Cuts name, headline and subtitle to kTextLimit and then schedules the save. The cuts go through
// setDraft, which calls back into this method, and the flag makes those inner calls return at
// once. With headline and subtitle both too long, draftChanged is emitted three times in all but
// updatePreview runs once.
void Workspace::draftDidChange() {
  if (normalizingDraft_) return;
  normalizingDraft_ = true;
  for (QString Scene::*text : {&Scene::name, &Scene::headline, &Scene::subtitle}) {
    if (const auto cut = cutToCharacters(draft_.*text, kTextLimit)) {
      // Copied afresh from draft_ for each field, so a cut made for an earlier field is kept.
      Scene shortened = draft_;
      shortened.*text = *cut;
      setDraft(shortened);
    }
  }
  normalizingDraft_ = false;
  updatePreview();
}

void Workspace::setCameraSettings(const CameraOverlaySettings& value) {
  cameraSettings_ = value;
  Q_EMIT cameraSettingsChanged();
  updatePreview();
}

// modeChanged is emitted for an equal value too, but the reaction, which can end the running
// programme, needs a real change. The comparison has to come before the assignment.
void Workspace::setMode(PerformanceMode value) {
  const bool changed = value != mode_;
  mode_ = value;
  Q_EMIT modeChanged();
  if (changed) modeDidChange();
}

// Runs with mode_ already holding the new mode. What the old mode had on air is ended first, and
// only then is following started or disconnected.
void Workspace::modeDidChange() {
  cancelPendingCommit();
  // Any one of the three means something may be on air and calls for the full return to DJ; with
  // none of them only a recording can be left to stop.
  if (output_->hasWindow() || outputOpen_ || guestVideo_->active())
    returnToDJ();
  else
    stopRecording();
  if (mode_ == PerformanceMode::follow) {
    // Following starts by itself only in a workspace that persists, and then only if the cloud
    // side allows local persistence or is paired. Otherwise the mode changes without starting it.
    if (persists_ && (cloud_->allowsLocalPersistence() || cloud_->paired()))
      follow_->startAutomaticFollowing(true);
  } else {
    follow_->disconnect(false);
  }
  follow_->rememberMode(performance_mode::rawValue(mode_));
}

// Each call sets the save kSaveDelayMs ahead again, so a run of quick edits ends in one save after
// the last of them.
void Workspace::updatePreview() {
  saveTask_->start(std::chrono::milliseconds(kSaveDelayMs));  // replaces a pending save
}

// Shared end of the three transition operations below. The settings are normalized first, and the
// engine gets the stored result, so the engine and the workspace hold the same values.
void Workspace::commitMixTransitions(const DeckTransitionSettings& settings) {
  setMixTransitions(settings.normalized());
  follow_->configureTransitions(mixTransitions_);
  // The confirmation shows only once the save has not failed, and only while
  // no other text has been shown since.
  const quint64 mark = statusWrites_;
  const QPointer<Workspace> self(this);
  saveThen([self, mark](bool notFailed) {
    if (!self || !notFailed || self->statusWrites_ != mark) return;
    self->setStatus(QStringLiteral(
        "Transition choice saved for this workspace. It applies when one deck fully owns the mix; "
        "Serato controls the transition."));
  });
}

// Picking one effect ends rotation; the favourites are kept.
void Workspace::setMixEffect(DeckTransitionEffect effect) {
  commitMixTransitions({.effect = effect, .rotate = false, .favorites = mixTransitions_.favorites});
}

void Workspace::setMixRotation(bool rotate) {
  commitMixTransitions(
      {.effect = mixTransitions_.effect, .rotate = rotate, .favorites = mixTransitions_.favorites});
}

// Removing a favourite is always possible, as the limit is tested only when adding. With three
// chosen, toggling one of them leaves two, while a fourth is refused before anything is stored or
// saved.
void Workspace::toggleMixFavorite(DeckTransitionEffect effect) {
  QList<DeckTransitionEffect> favorites = mixTransitions_.favorites;
  if (favorites.contains(effect)) {
    favorites.removeAll(effect);
  } else if (favorites.size() >= 3) {
    setStatus(QStringLiteral("Choose at most three favourite transitions."));
    return;
  } else {
    favorites.append(effect);
  }
  commitMixTransitions(
      {.effect = mixTransitions_.effect, .rotate = mixTransitions_.rotate, .favorites = favorites});
}

}  // namespace glowmark
