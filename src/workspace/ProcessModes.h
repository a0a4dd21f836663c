#pragma once

// The runs that the process entry starts. Each belongs to the subsystem that
// carries it out; a run that this build does not have writes one line saying
// so on standard error and ends with status 1.

#include <QString>
#include <functional>

#include "research/SeratoLiveResearch.h"

namespace glowmark {

// Ends an asynchronous run with the process exit status.
using FinishRun = std::function<void(int status)>;

// The photo cut-out test: writes ".build/cutout-test.png" below the current
// folder; 0 on success, 2 on failure.
int runCutoutTestMode(const QString& imagePath);

// The operator-window preview render: 0 on success, 1 on failure.
int runRenderPreviewMode();

// The built-in self-test, without the event loop: 0 when every check passed, 1 at the first failure.
int runSelfTestMode();

// The line a run that this build lacks writes on standard error, and its status.
int reportModeUnavailable(const QString& modeSwitch);

// The runs of one process. The asynchronous ones run on the main thread while
// the event loop turns and end the process through `finish`: the check runs
// with 0 when they are done (1 at their first failed check), the research runs
// with their own status.
struct ProcessModes {
  std::function<void(const QString& fixturePath, FinishRun finish)> tunecallIntegrationTest;
  std::function<void(const SeratoLiveResearch::PrivatePreviewRequest&, FinishRun)> seratoPrivatePreview;
  std::function<void(const SeratoLiveResearch::MixedRequest&, FinishRun)> seratoMixed;
  std::function<void(const SeratoLiveResearch::Request&, FinishRun)> seratoLive;
  std::function<void(const QString& server, const QString& folder, const QString& code, FinishRun)>
      cloudRealTest;
  std::function<void(const QString& server, const QString& folder, FinishRun)> cloudSelfTest;
  std::function<int()> selfTest;
  std::function<void(FinishRun)> compositionPlaybackTest;
  std::function<void(FinishRun)> followAsyncTest;
  std::function<void(FinishRun)> playbackMeasurementTest;
  std::function<void(FinishRun)> followOfflineTest;
  std::function<void(FinishRun)> followOwned1080Test;
  std::function<int()> renderPreview;
  std::function<int(const QString& imagePath)> cutoutTest;
  // The windowed application: runs the event loop until the application terminates.
  std::function<int()> windowedApplication;

  // This build's runs.
  static ProcessModes thisBuild();
};

}  // namespace glowmark
