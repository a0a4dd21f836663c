#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "research/SeratoLiveResearch.h"
#include "workspace/ProcessModes.h"

namespace glowmark {

// How a process may present itself on Linux: "regular" is the normal windowed
// start, "accessory" may open one private window, "prohibited" never shows a
// window (it runs on the offscreen platform). `notSet` leaves the platform to
// the environment and falls back to offscreen, since those runs open no window.
enum class ActivationPolicy { regular, accessory, prohibited, notSet };

// The rows of the mode table, in the order in which they are tested.
enum class ProcessMode {
  tunecallIntegrationTest = 1,
  seratoPrivatePreview,
  seratoMixed,
  seratoLive,
  researchRefused,
  cloudRealTest,
  cloudSelfTest,
  selfTest,
  compositionPlaybackTest,
  followAsyncTest,
  playbackMeasurementTest,
  followOfflineTest,
  followOwned1080Test,
  renderPreview,
  cutoutTest,
  windowedApplication,
};

// What the argument list asks of this process.
struct ModeDecision {
  ProcessMode mode = ProcessMode::windowedApplication;
  ActivationPolicy policy = ActivationPolicy::regular;
  // Refused research arguments: the one line for standard error; the process ends with status 2.
  std::optional<QString> refusal;
  // The operands that follow the row's switch.
  QStringList operands;
  std::optional<SeratoLiveResearch::PrivatePreviewRequest> privatePreview;
  std::optional<SeratoLiveResearch::MixedRequest> mixed;
  std::optional<SeratoLiveResearch::Request> live;

  int row() const { return int(mode); }
};

// Tests the mode table in order; the first row that applies decides. The list
// is the whole argument vector, the program path included.
ModeDecision decideMode(const QStringList& arguments);

// The process entry.
class ParlovaneMain {
 public:
  ParlovaneMain() = delete;

  // Reads the arguments, makes the application object and starts exactly one
  // run; answers the process exit status.
  static int main(int argc, char** argv, const ProcessModes& modes);

  // Starts the decided run once the application object exists; the
  // asynchronous runs turn the event loop until they finish.
  static int run(const ModeDecision& decision, const ProcessModes& modes);
};

}  // namespace glowmark
