// Recalling a saved design into the private draft; what the audience sees is
// not touched.

#include "workspace/Workspace.h"

namespace glowmark {

void Workspace::prepareSaved(const QUuid& id) {
  const auto entry = std::find_if(library_.cbegin(), library_.cend(),
                                  [&id](const SavedCelebration& saved) { return saved.id == id; });
  if (entry == library_.cend()) return;
  const SavedCelebration recalled = *entry;
  ++mediaGeneration_;  // media work still running for the former draft is dropped
  setBusy(false);
  setDraft(recalled.scene);
  // A recalled design never brings back an earlier opt-in to karaoke audio.
  Scene muted = draft_;
  muted.karaokeAudio = false;
  setDraft(muted);
  setSelectedSceneID(id);
  setSceneTitle(recalled.title);
  updatePreview();
  setStatus(
      recalled.title +
      QStringLiteral(" prepared privately. Live video is unchanged; Take updates its text/photo layer."));
}

}  // namespace glowmark
