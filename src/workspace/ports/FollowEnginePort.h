#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "follow/SeratoPreviewFeed.h"
#include "output/AudienceSources.h"
#include "scene/DeckTransitionSettings.h"
#include "scene/OverlaySettings.h"
#include "scene/RizirazavError.h"
#include "scene/Scene.h"

class QWidget;

namespace glowmark {

class OutputView;
class SeratoPlaybackMeasurement;

// What the workspace asks of the engine that follows the DJ software: its
// scope, its media permissions and remembered mode, automatic following, and
// the text, logo, blackout and transitions of the follow programme. Main
// thread only.
class FollowEnginePort : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Ends everything of the previous scope (following, grants, stored
  // permissions, remembered mode) and starts a new grant set that refuses the
  // denied folders; the last programme frame stays only with keepFrame. Logo,
  // text switch and transitions go back to their defaults.
  virtual void setScope(const QString& scopeLabel, const QStringList& deniedRoots, bool keepFrame) = 0;

  // Makes `permissionFile` the store of the current scope; with restore, reads
  // it and restores the stored grants. Answers the remembered mode's label.
  virtual std::optional<QString> restorePermissions(const QString& permissionFile, bool restore) = 0;

  // Stores the mode's label in the current scope's records. A failure shows in
  // the engine's own status.
  virtual void rememberMode(const QString& modeLabel) = 0;

  // Turns automatic following on (nothing when it is on already).
  virtual void startAutomaticFollowing(bool schedule) = 0;

  // Turns automatic following off and stops the connection.
  virtual void disconnect(bool keepFrame) = 0;

  virtual void configureTransitions(const DeckTransitionSettings& settings) = 0;
  virtual void setDJLogo(const LogoOverlaySettings& logo) = 0;
  virtual void setTextVisible(bool visible) = 0;
  virtual void setBlackout(bool on) = 0;
  virtual void takeOverlay(const Scene& scene) = 0;

  virtual Scene committedOverlay() const = 0;
  virtual bool canShow() const = 0;
  virtual bool canOpenProgramme() const = 0;
  virtual QString status() const = 0;
  virtual QString accessStatus() const = 0;

  // What the operator windows read of the engine. A change of any of them is
  // announced by operatorRefresh(); the values here are an engine's before it
  // has any state.
  virtual DeckTransitionEffect activeTransition() const { return DeckTransitionEffect::dissolve; }
  virtual QString mixReadout() const { return QStringLiteral("Source mix unknown"); }
  // One line per deck, in deck order.
  virtual QStringList deckReadouts() const {
    return {QStringLiteral("No deck state"), QStringLiteral("No deck state")};
  }
  // Whether the source is attached, and whether a current programme frame is ready.
  virtual bool connected() const { return false; }
  virtual bool frameReady() const { return false; }
  // The source is attached again while the audience window still holds the frame from before it
  // was lost; Show resumes it.
  virtual bool audienceHeld() const { return false; }
  // What the operator windows say meanwhile.
  static QString audienceHeldText() {
    return QStringLiteral("Audience held on the last frame · press Show to resume");
  }
  // One line about the muted loop played for audio-only tracks.
  virtual QString fallbackLabel() const { return QStringLiteral("No fallback video selected"); }
  // One line per deck, in deck order: its media and what its engine does.
  virtual QStringList deckLabels() const {
    return {QStringLiteral("Deck 1 · no source"), QStringLiteral("Deck 2 · no source")};
  }
  // The attached source's permission bits ("0600"), or "Not connected" before any.
  virtual QString sourcePermissions() const { return QStringLiteral("Not connected"); }
  virtual bool automaticFollowing() const { return false; }
  // Granted folders plus granted files.
  virtual int authorizedSelections() const { return 0; }

  // Where the audience output hands the audience window's canvas; none for an engine that
  // cannot feed it (the output then shows the overlay without a programme under it).
  virtual AudienceFollowSource* audienceSource() { return nullptr; }
  // A new monitor canvas of the engine's programme or one deck, for the operator window, handed
  // to `configureView` after every registration; none for an engine that has none.
  virtual QWidget* makeProgrammePreview(SeratoPreviewFeed /*feed*/,
                                        std::function<void(OutputView&)> /*configureView*/,
                                        QWidget* /*parent*/) {
    return nullptr;
  }

  // Asks the operator for the video folders and files the decks may open, and grants them;
  // a failure shows in the engine's own status. An engine without grants asks nothing.
  virtual void chooseMedia() {}
  // Forgets every grant and the loop, here and in the stored records.
  virtual void clearAccess() {}

  // The plain-text playback support report ("Copy playback report"): versions, source timing and
  // both decoders' state, with no paths, guest text, credentials or media. Empty for an engine
  // that keeps none.
  virtual QString playbackReport() const { return {}; }
  // The engine's playback timing measurement (for PlaybackMeasurementControls); none for an
  // engine that cannot measure itself.
  virtual SeratoPlaybackMeasurement* playbackMeasurement() { return nullptr; }
  // Starts the operator's 35 s measurement ("Measure playback (35s)").
  virtual void measurePlayback() {}

  // Asks the operator for that loop; a failure shows in the engine's own status.
  virtual void chooseFallbackVideo() {}
  // Makes the file the loop, or with none forgets the loop; throws a
  // RizirazavError with the reason when it cannot.
  // An engine that cannot play a loop has none to forget and refuses any file.
  virtual void setFallbackVideo(const std::optional<QString>& path) {
    if (path) throw RizirazavError::message(QStringLiteral("Fallback video is not authorized"));
  }

 Q_SIGNALS:
  void operatorRefresh();
};

}  // namespace glowmark
