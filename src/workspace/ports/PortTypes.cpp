/*
 * Gives programme window presentations their readable labels.
 */
#include "workspace/ports/PortTypes.h"

namespace glowmark {

QString presentationLabel(ProgrammeWindowPresentation presentation) {
  switch (presentation) {
    case ProgrammeWindowPresentation::movable:
      return QStringLiteral("Movable programme window");
    case ProgrammeWindowPresentation::fillDisplay:
      return QStringLiteral("Full screen on selected display");
  }
  // Reached by a value that matches no case; the label is then a null string.
  return {};
}

}  // namespace glowmark
