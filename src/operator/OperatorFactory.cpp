/*
 * Builds the concrete window coordinator and returns it as its port, owned by the caller.
 */
#include "operator/OperatorFactory.h"

#include "operator/OperatorWindowCoordinator.h"

namespace glowmark {

std::unique_ptr<OperatorWindowsPort> makeOperatorWindows(Workspace& workspace, AppUpdater* updater) {
  return std::make_unique<OperatorWindowCoordinator>(workspace, updater);
}

}  // namespace glowmark
