/*
 * Builds the table of functions that carry out the program's run modes and hands it, with the
 * command-line arguments, to ParlovaneMain::main, whose result becomes the exit code. The table
 * starts from what thisBuild returns, and the assignments then set the entries named here.
 */
#include "checks/AsyncCompositionTests.h"
#include "checks/CelebrationTests.h"
#include "checks/CloudChecks.h"
#include "checks/PlaybackMeasurementTests.h"
#include "checks/SelfTest.h"
#include "checks/TunecallRequestsTests.h"
#include "operator/OperatorFactory.h"
#include "operator/OperatorPreviewRender.h"
#include "workspace/AppDelegate.h"
#include "workspace/ProcessEntry.h"

int main(int argc, char** argv) {
  glowmark::ProcessModes modes = glowmark::ProcessModes::thisBuild();
  modes.renderPreview = glowmark::operator_preview::run;
  modes.tunecallIntegrationTest = glowmark::TunecallRequestsTests::run;
  modes.cloudSelfTest = glowmark::NativeTests::runCloud;
  modes.cloudRealTest = glowmark::NativeTests::runRealCloud;
  modes.selfTest = glowmark::SelfTest::run;
  modes.compositionPlaybackTest = glowmark::CelebrationTests::runPlayback;
  modes.followOfflineTest = glowmark::CelebrationTests::runFollowOffline;
  modes.followOwned1080Test = glowmark::CelebrationTests::runOwned1080Follow;
  modes.followAsyncTest = glowmark::AsyncCompositionTests::run;
  modes.playbackMeasurementTest = glowmark::PlaybackMeasurementTests::run;
  // Nothing starts at this point: the application runs only when this function is called. It wraps
  // runApplication to pass in the factory for the operator windows.
  modes.windowedApplication = [] {
    return glowmark::AppDelegate::runApplication({.makeOperatorWindows = glowmark::makeOperatorWindows});
  };
  return glowmark::ParlovaneMain::main(argc, argv, modes);
}
