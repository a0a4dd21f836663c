// Clearing an event's data from the workspace after the operator confirms:
// the library, the draft, the singer queue and the selection go, the output
// closes and the connections of the event end. The media files on disk, the
// logo, the recording input, the text switch, the deck transitions, the camera
// layout, the request display settings, the mode and the pairing stay.

#include "workspace/Workspace.h"

namespace glowmark {

void Workspace::clearEventData() {
  const bool confirmed = confirmation_->confirm({
      .message = QStringLiteral("Clear this workspace’s event data?"),
      .informativeText = QStringLiteral(
          "This clears saved celebrations, guest text, photo/video references, generated cutouts and the "
          "singer queue saved by Glowmark. It closes audience output and clears the overlay. Original media "
          "files are untouched."),
      .confirmButton = QStringLiteral("Clear event data"),
      .cancelButton = QStringLiteral("Cancel"),
  });
  if (!confirmed) return;

  requests_->hide();
  // The client forgets its event credential and finishes on its own; nothing
  // below waits for it.
  requests_->disconnect();
  returnToDJ();
  guestVideo_->clear();
  follow_->setScope(scopeLabel(), followDeniedRoots(), false);
  configureFollow(false);
  follow_->setDJLogo(appliedLogo_);
  applyTextVisibility();

  ++mediaGeneration_;  // media work still running for the former draft is dropped
  setBusy(false);
  setDraft(Scene{});
  setQueue({});
  setLibrary({});
  forgetThumbnails();
  setThumbnails({});
  setSelectedSceneID(std::nullopt);
  setSceneTitle(QString());
  setSinger(QString());

  // After a failed save the guest data are still on disk: the save's failure
  // text stays rather than a claim that they are gone.
  confirmAfterSave(QStringLiteral("Event data cleared. Original media is unchanged."));
}

}  // namespace glowmark
