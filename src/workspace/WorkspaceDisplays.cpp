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

QString Workspace::displayIdentity(const ScreenEntry& screen) {
  // A display without a number is known by its name, not by its place in the
  // list, so that unplugging another screen leaves its id alone.
  return screen.displayNumber ? QString::number(*screen.displayNumber) : screen.localizedName;
}

bool Workspace::isOperatorDisplay(const DisplayChoice& display) const {
  const QList<ScreenEntry> screens = displayList_->screens();
  if (screens.isEmpty()) return false;
  return display.id == displayIdentity(screens.first());
}

QString Workspace::fullScreenStatus(bool fullScreen) {
  return fullScreen ? QStringLiteral(
                          "Programme fills its current display. Use Windowed, or press "
                          "Escape in the programme, to restore its window.")
                    : QStringLiteral("Programme restored to a movable window. Playback is unchanged.");
}

void Workspace::toggleProgrammeFullScreen() {
  if (outputOpen_ && output_->toggleFullScreen()) {
    // The output's report of the toggle may have found the live display gone,
    // which ended the show with its own status.
    if (!outputOpen_) return;
    setProgrammeFullScreen(output_->isFullScreen());
    setStatus(fullScreenStatus(programmeFullScreen_));
    return;
  }
  setStatus(QStringLiteral("Open the programme window first, then drag it to the intended screen."));
}

}  // namespace glowmark
