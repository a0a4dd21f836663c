/*
 * Chooses one run mode from the arguments and carries it through to the process's exit status. The
 * decision is made while no Qt application object exists. After that a core or a full application
 * is created, depending on the mode, and the decision is passed on to be run. Some modes return
 * their status directly, while the others are started from the event loop and end it through a
 * callback. The decision carries the operands or the parsed request its mode relies on, so the
 * deciding and the running side must agree on them.
 */
#include "workspace/ProcessEntry.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "platform/imaging/PictureMemory.h"
#include "workspace/CommandLine.h"

#ifndef GLOWMARK_VERSION
#define GLOWMARK_VERSION ""
#endif

namespace glowmark {

namespace {

const QString kRefusedPrivatePreview = QStringLiteral(
    "Private preview requires exact two-file research arguments, --research-unit-interval-mixer and "
    "--authorize-one-private-primary-window. No window opened.");
const QString kRefusedMixed = QStringLiteral(
    "Explicit mixed research requires: --serato-mixed-offscreen-research "
    "--authorize-live-read-and-two-exact-muted-files /absolute/deck0 /absolute/deck1 "
    "--qualified-seconds-origin-rates-zero-one-and-mixer-endpoints");
const QString kRefusedLive = QStringLiteral(
    "Explicit research flags required: --serato-live-offscreen-research "
    "--authorize-live-read-and-exact-muted-file /absolute/video "
    "--qualified-seconds-origin-and-rates-zero-one "
    "--deck 0|1");
const QString kRefusedResearch = QStringLiteral(
    "Unknown, orphaned or ambiguous research arguments refused. No application window opened.");

using command_line::isPresent;
using command_line::operandsOf;

void writeLine(const QString& text) {
  const QByteArray line = (text + QLatin1Char('\n')).toUtf8();
  std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  // Flushed at once, because the process ends soon after a refusal is written.
  std::fflush(stderr);
}

// Qt reads QT_QPA_PLATFORM while QApplication is being constructed, so this has to run before
// that.
void choosePlatform(ActivationPolicy policy) {
  const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
  switch (policy) {
    // For example, "xcb" or an unset variable becomes "offscreen", while a value with options
    // after "offscreen" stays as given.
    case ActivationPolicy::prohibited:
      // Never a window: the offscreen platform, keeping any screen set-up given to it.
      if (!chosen.startsWith("offscreen")) qputenv("QT_QPA_PLATFORM", "offscreen");
      break;
    case ActivationPolicy::notSet:
      // A platform set from outside is respected here; only an unset or empty variable falls back
      // to offscreen.
      if (chosen.isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
      break;
    case ActivationPolicy::regular:
    case ActivationPolicy::accessory:
      break;
  }
}

}  // namespace

// The checks run from top to bottom and the first match wins, so their order is the precedence
// between switches: given both --self-test and --render-preview, the self-test runs. A switch that
// needs operands and has too few after it does not match, and the later checks go on, down to the
// windowed application.
ModeDecision decideMode(const QStringList& a) {
  using P = ActivationPolicy;
  using M = ProcessMode;
  const auto decided = [](M mode, P policy, QStringList operands = {}) {
    ModeDecision decision;
    decision.mode = mode;
    decision.policy = policy;
    decision.operands = std::move(operands);
    return decision;
  };
  // The policy keeps its default, since main() ends the process on a refusal before it reads the
  // policy.
  const auto refused = [](M mode, const QString& message) {
    ModeDecision decision;
    decision.mode = mode;
    decision.refusal = message;
    return decision;
  };

  if (const auto operands = operandsOf(a, QStringLiteral("--tunecall-integration-test"), 1))
    return decided(M::tunecallIntegrationTest, P::accessory, *operands);
  // Once this switch is present the mode is settled: arguments that do not parse refuse the run
  // instead of falling through to another mode. The next two research switches work the same way.
  if (isPresent(a, QStringLiteral("--serato-private-preview-research"))) {
    const auto request = SeratoLiveResearch::PrivatePreviewRequest::parse(a);
    if (!request) return refused(M::seratoPrivatePreview, kRefusedPrivatePreview);
    ModeDecision decision = decided(M::seratoPrivatePreview, P::accessory);
    decision.privatePreview = request;
    return decision;
  }
  if (isPresent(a, QStringLiteral("--serato-mixed-offscreen-research"))) {
    const auto request = SeratoLiveResearch::MixedRequest::parse(a);
    if (!request) return refused(M::seratoMixed, kRefusedMixed);
    ModeDecision decision = decided(M::seratoMixed, P::prohibited);
    decision.mixed = request;
    return decision;
  }
  if (isPresent(a, QStringLiteral("--serato-live-offscreen-research"))) {
    const auto request = SeratoLiveResearch::Request::parse(a);
    if (!request) return refused(M::seratoLive, kRefusedLive);
    ModeDecision decision = decided(M::seratoLive, P::prohibited);
    decision.live = request;
    return decision;
  }
  // Stands after the three research modes, so what it still finds belongs to none of them. It also
  // stands before the ordinary modes, so such an argument refuses the run even beside a switch
  // like --self-test.
  if (SeratoLiveResearch::containsResearchArguments(a)) return refused(M::researchRefused, kRefusedResearch);
  // The count asked for here must cover the indexes run() reads: three operands for at(0) to
  // at(2).
  if (const auto operands = operandsOf(a, QStringLiteral("--cloud-real-test"), 3))
    return decided(M::cloudRealTest, P::prohibited, *operands);
  if (const auto operands = operandsOf(a, QStringLiteral("--cloud-self-test"), 2))
    return decided(M::cloudSelfTest, P::prohibited, *operands);
  if (isPresent(a, QStringLiteral("--self-test"))) return decided(M::selfTest, P::notSet);
  if (isPresent(a, QStringLiteral("--composition-playback-test")))
    return decided(M::compositionPlaybackTest, P::prohibited);
  if (isPresent(a, QStringLiteral("--follow-async-test"))) return decided(M::followAsyncTest, P::prohibited);
  if (isPresent(a, QStringLiteral("--playback-measurement-test")))
    return decided(M::playbackMeasurementTest, P::prohibited);
  if (isPresent(a, QStringLiteral("--follow-offline-test")))
    return decided(M::followOfflineTest, P::prohibited);
  if (isPresent(a, QStringLiteral("--follow-owned1080-test")))
    return decided(M::followOwned1080Test, P::prohibited);
  if (isPresent(a, QStringLiteral("--render-preview"))) return decided(M::renderPreview, P::notSet);
  if (const auto operands = operandsOf(a, QStringLiteral("--cutout-test"), 1))
    return decided(M::cutoutTest, P::notSet, *operands);
  return decided(M::windowedApplication, P::regular);
}

int ParlovaneMain::main(int argc, char** argv, const ProcessModes& modes) {
  platform::returnLargeBlocksToTheSystem();
  const ModeDecision decision = decideMode(command_line::argumentsOf(argc, argv));
  // Refused research arguments end the process before any application object,
  // window or task exists.
  if (decision.refusal) {
    writeLine(*decision.refusal);
    return 2;
  }

  QCoreApplication::setApplicationName(QStringLiteral("Glowmark"));
  QCoreApplication::setApplicationVersion(QStringLiteral(GLOWMARK_VERSION));
  // The cut-out test needs no window system at all.
  if (decision.mode == ProcessMode::cutoutTest) {
    // A core application loads no platform plug-in, so the decision's policy is not applied on
    // this path.
    QCoreApplication application(argc, argv);
    return run(decision, modes);
  }
  choosePlatform(decision.policy);
  QApplication application(argc, argv);
  return run(decision, modes);
}

// Expects the application object to exist already. The first switch holds the modes that return
// their status themselves, without turning the event loop here.
int ParlovaneMain::run(const ModeDecision& decision, const ProcessModes& modes) {
  using M = ProcessMode;
  const QStringList& operands = decision.operands;
  switch (decision.mode) {
    case M::researchRefused:
      writeLine(decision.refusal.value_or(kRefusedResearch));
      return 2;
    case M::selfTest:
      return modes.selfTest();
    case M::renderPreview:
      return modes.renderPreview();
    case M::cutoutTest:
      return modes.cutoutTest(operands.at(0));
    case M::windowedApplication:
      return modes.windowedApplication();
    default:
      break;
  }
  // A refused decision has no parsed request, so it must not reach the dereferences below. main()
  // stops such decisions earlier; this check covers a call that does not come through it.
  if (decision.refusal) {
    writeLine(*decision.refusal);
    return 2;
  }

  // One task on the main thread while the event loop turns; it ends the loop
  // with the run's status, and the process ends with it.
  const FinishRun finish = [](int status) { QCoreApplication::exit(status); };
  // The decision is copied into the task, but `modes` is held by reference and must outlive the
  // event loop. The zero delay starts the task once the loop is turning, because
  // QCoreApplication::exit() has no effect before exec().
  QTimer::singleShot(0, QCoreApplication::instance(), [decision, &modes, finish] {
    const QStringList& o = decision.operands;
    switch (decision.mode) {
      case M::tunecallIntegrationTest:
        return modes.tunecallIntegrationTest(o.at(0), finish);
      case M::seratoPrivatePreview:
        return modes.seratoPrivatePreview(*decision.privatePreview, finish);
      case M::seratoMixed:
        return modes.seratoMixed(*decision.mixed, finish);
      case M::seratoLive:
        return modes.seratoLive(*decision.live, finish);
      case M::cloudRealTest:
        return modes.cloudRealTest(o.at(0), o.at(1), o.at(2), finish);
      case M::cloudSelfTest:
        return modes.cloudSelfTest(o.at(0), o.at(1), finish);
      case M::compositionPlaybackTest:
        return modes.compositionPlaybackTest(finish);
      case M::followAsyncTest:
        return modes.followAsyncTest(finish);
      case M::playbackMeasurementTest:
        return modes.playbackMeasurementTest(finish);
      case M::followOfflineTest:
        return modes.followOfflineTest(finish);
      case M::followOwned1080Test:
        return modes.followOwned1080Test(finish);
      default:
        // The modes returned from the first switch do not come here. For any other unlisted mode
        // this ends the loop with status 1, which would otherwise turn on with no task to end it.
        return finish(1);
    }
  });
  return QCoreApplication::exec();
}

}  // namespace glowmark
