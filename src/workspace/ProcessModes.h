#pragma once

// The runs that the process entry starts. Each belongs to the subsystem that
// carries it out.

#include <QString>
#include <functional>

#include "research/SeratoLiveResearch.h"

namespace glowmark {

// Ends an asynchronous run with the process exit status.
using FinishRun = std::function<void(int status)>;

// The photo cut-out test: writes ".build/cutout-test.png" below the current
// folder; 0 on success, 2 on failure.
int runCutoutTestMode(const QString& imagePath);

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

  // The runs this layer carries itself (the research runs and the cut-out
  // test); the application's entry adds those of the layers above it.
  static ProcessModes thisBuild();
};

}  // namespace glowmark
