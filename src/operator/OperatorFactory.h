#pragma once

#include <memory>

#include "workspace/ports/OperatorWindowsPort.h"

namespace glowmark {

class AppUpdater;
class Workspace;

// The operator windows of this build, for the application delegate.
std::unique_ptr<OperatorWindowsPort> makeOperatorWindows(Workspace& workspace, AppUpdater* updater);

}  // namespace glowmark
