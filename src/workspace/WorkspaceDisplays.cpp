// Choosing the display for Show and switching the open programme between its
// movable window and filling its display.

#include "workspace/Workspace.h"

namespace glowmark {

std::optional<DisplayChoice> Workspace::outputDisplayTarget() const {
  for (const DisplayChoice& display : displays_)
    if (display.id == selectedDisplay_) return display;
  // Full-screen output needs an explicit choice; a movable window may open on
  // the operator's own display.
  if (outputPresentation_ == ProgrammeWindowPresentation::movable && !displays_.isEmpty())
    return displays_.first();
  return std::nullopt;
}

bool Workspace::isOperatorDisplay(const DisplayChoice& display) const {
  const QList<ScreenEntry> screens = displayList_->screens();
  if (screens.isEmpty()) return false;
  const ScreenEntry& first = screens.first();
  const QString firstId = first.displayNumber ? QString::number(*first.displayNumber) : QStringLiteral("0");
  return display.id == firstId;
}

void Workspace::toggleProgrammeFullScreen() {
  if (outputOpen_ && output_->toggleFullScreen()) {
    // The output's report of the toggle may have found the live display gone,
    // which ended the show with its own status.
    if (!outputOpen_) return;
    setProgrammeFullScreen(output_->isFullScreen());
    setStatus(programmeFullScreen_
                  ? QStringLiteral("Programme fills its current display. Use Windowed, or press "
                                   "Escape in the programme, to restore its window.")
                  : QStringLiteral("Programme restored to a movable window. Playback is unchanged."));
    return;
  }
  setStatus(QStringLiteral("Open the programme window first, then drag it to the intended screen."));
}

}  // namespace glowmark
