#pragma once

// Types that the workspace only passes between its controllers. The records
// themselves belong to the programme output and to the request banner; the
// workspace never looks inside them, so declaring them is enough here.

#include <QString>
#include <memory>
#include <optional>

// The programme window's presentations (and their labels) belong to the programme output.
#include "output/ProgrammeWindowPresentation.h"

namespace glowmark {

class RequestVisual;
class RecordingOverlay;

// A guest-request banner on the programme; none removes it.
using RequestVisualRef = std::shared_ptr<const RequestVisual>;

// The still parts of recorded frames, built once per recorded scene.
using RecordingOverlayRef = std::shared_ptr<const RecordingOverlay>;

}  // namespace glowmark
