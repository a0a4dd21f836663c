#pragma once

#include <QString>
#include <array>

namespace glowmark {

// The two ways the programme window can be presented, in the order the operator's picker
// lists them.
enum class ProgrammeWindowPresentation { movable, fillDisplay };

inline constexpr std::array<ProgrammeWindowPresentation, 2> kProgrammeWindowPresentations{
    ProgrammeWindowPresentation::movable, ProgrammeWindowPresentation::fillDisplay};

// The label the operator sees: "Movable programme window" or "Full screen on selected display".
inline QString presentationLabel(ProgrammeWindowPresentation presentation) {
  switch (presentation) {
    case ProgrammeWindowPresentation::movable:
      return QStringLiteral("Movable programme window");
    case ProgrammeWindowPresentation::fillDisplay:
      return QStringLiteral("Full screen on selected display");
  }
  return {};
}

}  // namespace glowmark
