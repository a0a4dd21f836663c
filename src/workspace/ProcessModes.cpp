#include "workspace/ProcessModes.h"

#include <cstdio>

#include "workspace/AppDelegate.h"
#include "workspace/CutoutTestMode.h"

namespace glowmark {

int reportModeUnavailable(const QString& modeSwitch) {
  const QByteArray line =
      (modeSwitch + QStringLiteral(": this mode is not available in this build.\n")).toUtf8();
  std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  std::fflush(stderr);
  return 1;
}

int runCutoutTestMode(const QString& imagePath) {
  return CutoutTestMode::run(imagePath);
}

// The preview render belongs to the operator windows; the application's entry
// puts it in place of this.
int runRenderPreviewMode() {
  return reportModeUnavailable(QStringLiteral("--render-preview"));
}

// The self-test comes with the check modes.
int runSelfTestMode() {
  return reportModeUnavailable(QStringLiteral("--self-test"));
}

namespace {

std::function<void(FinishRun)> unavailableCheck(const QString& modeSwitch) {
  return [modeSwitch](FinishRun finish) { finish(reportModeUnavailable(modeSwitch)); };
}

}  // namespace

ProcessModes ProcessModes::thisBuild() {
  ProcessModes modes;
  // The song-request check belongs to the check modes; the application's entry puts it in place of this.
  modes.tunecallIntegrationTest = [](const QString&, FinishRun finish) {
    finish(reportModeUnavailable(QStringLiteral("--tunecall-integration-test")));
  };
  // The research runs end the process with their own status.
  modes.seratoPrivatePreview = [](const SeratoLiveResearch::PrivatePreviewRequest& request,
                                  FinishRun finish) {
    finish(SeratoLiveResearch::runPrivatePreview(request));
  };
  modes.seratoMixed = [](const SeratoLiveResearch::MixedRequest& request, FinishRun finish) {
    finish(SeratoLiveResearch::runMixed(request));
  };
  modes.seratoLive = [](const SeratoLiveResearch::Request& request, FinishRun finish) {
    finish(SeratoLiveResearch::run(request));
  };
  // The check modes sit above the workspace; the application's entry puts them in place.
  modes.cloudRealTest = [](const QString&, const QString&, const QString&, FinishRun finish) {
    finish(reportModeUnavailable(QStringLiteral("--cloud-real-test")));
  };
  modes.cloudSelfTest = [](const QString&, const QString&, FinishRun finish) {
    finish(reportModeUnavailable(QStringLiteral("--cloud-self-test")));
  };
  modes.selfTest = runSelfTestMode;
  modes.compositionPlaybackTest = unavailableCheck(QStringLiteral("--composition-playback-test"));
  modes.followAsyncTest = unavailableCheck(QStringLiteral("--follow-async-test"));
  modes.playbackMeasurementTest = unavailableCheck(QStringLiteral("--playback-measurement-test"));
  modes.followOfflineTest = unavailableCheck(QStringLiteral("--follow-offline-test"));
  modes.followOwned1080Test = unavailableCheck(QStringLiteral("--follow-owned1080-test"));
  modes.renderPreview = runRenderPreviewMode;
  modes.cutoutTest = runCutoutTestMode;
  modes.windowedApplication = [] { return AppDelegate::runApplication(); };
  return modes;
}

}  // namespace glowmark
