/*
 * Fills in the runs this layer carries itself: three research runs and the cut-out test. The other
 * entries stay empty functions, and calling one throws std::bad_function_call until it is
 * assigned.
 */
#include "workspace/ProcessModes.h"

#include "workspace/CutoutTestMode.h"

namespace glowmark {

int runCutoutTestMode(const QString& imagePath) {
  return CutoutTestMode::run(imagePath);
}

ProcessModes ProcessModes::thisBuild() {
  ProcessModes modes;
  // The research runs end the process with their own status.
  modes.seratoPrivatePreview = [](const SeratoLiveResearch::PrivatePreviewRequest& request,
                                  FinishRun finish) {
    // The request runs to its end first, and `finish` then receives its status.
    finish(SeratoLiveResearch::runPrivatePreview(request));
  };
  modes.seratoMixed = [](const SeratoLiveResearch::MixedRequest& request, FinishRun finish) {
    finish(SeratoLiveResearch::runMixed(request));
  };
  modes.seratoLive = [](const SeratoLiveResearch::Request& request, FinishRun finish) {
    finish(SeratoLiveResearch::run(request));
  };
  modes.cutoutTest = runCutoutTestMode;
  return modes;
}

}  // namespace glowmark
