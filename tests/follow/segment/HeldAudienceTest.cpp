// The DJ software lost and found again while the audience window is open in the follow mode: the
// room keeps the frame from before the loss until the operator presses Show, and meanwhile the
// console's status line, the programme monitor's caption and the Setup panel say so. A real
// workspace, audience output, operator windows and follow engine over a segment of the fixture
// producer, killed and started again. Runs as an ordinary user (see FollowSegmentTest.cpp).

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "FixtureProducerClient.h"
#include "follow/SeratoFollowController.h"
#include "operator/ConsoleView.h"
#include "operator/LineLimitedText.h"
#include "operator/OperatorBlocks.h"
#include "operator/OperatorView.h"
#include "operator/OperatorWindowCoordinator.h"
#include "operator/ProgrammeMonitors.h"
#include "operator/SetupPanel.h"
#include "support/FixtureMedia.h"
#include "support/TestSupport.h"
#include "support/Waiting.h"
#include "workspace/Workspace.h"
#include "workspace/ports/FollowEngineAdapter.h"

using namespace glowmark;
using glowmark::fixture::FixtureProducer;

namespace {

bool shown(const QWidget* widget) {
  for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
    if (w->isHidden()) return false;
  return true;
}

TEST(HeldAudience, TheOperatorIsToldAndShowResumesTheRoom) {
  if (geteuid() == 0) GTEST_SKIP() << "the reader refuses root; run through run-unprivileged.sh";
  const QString producerProgram = qEnvironmentVariable("GLOWMARK_SERATO_PRODUCER");
  ASSERT_FALSE(producerProgram.isEmpty());
  QTemporaryDir scratch;
  const QString folder = QDir(scratch.path()).canonicalPath();
  const QString executable = folder + QStringLiteral("/serato-producer");
  ASSERT_TRUE(QFile::copy(producerProgram, executable));
  ASSERT_TRUE(QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const SeratoSourceSettings settings{
      .producerExecutablePath = executable,
      .expectedExecutableDigest = QString::fromStdString(test::fileDigest(executable))};
  // Frame n has the luma 16 + 3n.
  const QString movie =
      test::makeWithFfmpeg(folder + QStringLiteral("/deck.mp4"),
                           {"-f", "lavfi", "-i", "nullsrc=s=64x48:r=10:d=6,geq=lum='16+N*3':cb=128:cr=128",
                            "-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p"});
  fixture::removeSharedState();

  auto owned = std::make_unique<SeratoFollowController>(SeratoFollowController::Parameters{
      .offlineFixture = false,
      .sourceSettings = [settings] { return settings; },
      .permissionAuthorityDirectory = folder + QStringLiteral("/authority"),
  });
  SeratoFollowController& controller = *owned;
  WorkspaceComponents parts;
  parts.follow = std::make_unique<FollowEngineAdapter>(std::move(owned));
  parts.seratoTrust =
      std::make_unique<SeratoTrustSetup>(SeratoTrustStore(folder + QStringLiteral("/config")));
  Workspace workspace(false, std::move(parts));
  workspace.setMode(PerformanceMode::follow);
  // After the workspace gave the engine its scope, which starts an empty grant set.
  controller.authorizeSelections({QUrl::fromLocalFile(movie)});
  OperatorWindowCoordinator windows(workspace, nullptr);
  auto* console = windows.prepareMain()->findChild<ConsoleView*>();
  auto* setup = windows.prepareModule(OperatorModule::setup, false)->findChild<SetupPanel*>();
  ASSERT_TRUE(console && console->monitors() && setup);
  auto* caption = console->monitors()->programme()->captionLabel();

  std::unique_ptr<FixtureProducer> producer;
  const auto start = [&] {
    producer = std::make_unique<FixtureProducer>(QFile::encodeName(executable).toStdString());
    producer->command(("deck 0 video " + movie).toStdString());
    producer->command("deck 0 position 1");
    producer->command("mixer crossfader 0");
  };
  const auto frameOf = [](const QImage& picture) {
    if (picture.isNull()) return -1;
    return int(std::lround(picture.pixelColor(picture.width() / 2, picture.height() / 2).green() * 219.0 /
                           255.0 / 3.0));
  };
  const auto audienceFrame = [&] { return frameOf(workspace.output().recordingBase().value_or(QImage())); };
  const auto following = [&] {
    return controller.status() == QStringLiteral("EXPERIMENTAL · Following Serato · experimental connection");
  };
  const auto state = [&] { return controller.status().toStdString(); };

  start();
  controller.startAutomaticFollowing(true);
  ASSERT_TRUE(test::waitUntil([&] { return following(); })) << state();
  workspace.show(false);
  ASSERT_TRUE(test::waitUntil([&] { return audienceFrame() == 10; })) << state();
  EXPECT_FALSE(controller.audienceHeld());
  EXPECT_FALSE(shown(setup->heldNote()));

  // Lost: the room keeps its picture, and Show would only turn it black, so nothing suggests it.
  ASSERT_EQ(kill(producer->pid(), SIGKILL), 0);
  ASSERT_TRUE(test::waitUntil([&] { return controller.status().startsWith("Source lost"); })) << state();
  EXPECT_FALSE(controller.audienceHeld());
  producer.reset();
  fixture::removeSharedState();

  // Found again at another position: the engine follows it, the room still sees frame 10.
  start();
  producer->command("deck 0 position 2");
  ASSERT_TRUE(test::waitUntil([&] { return following() && controller.audienceHeld(); })) << state();
  ASSERT_TRUE(test::waitUntil([&] { return frameOf(controller.programmeImage()) == 20; }))
      << "the programme moves";
  const QString held = FollowEnginePort::audienceHeldText();
  const auto consoleText = [&] { return console->statusText()->text(); };
  // The operator windows redraw at most four times a second.
  ASSERT_TRUE(test::waitUntil([&] {
    return consoleText() == held + QStringLiteral(" · ") + controller.status();
  })) << consoleText().toStdString();
  EXPECT_EQ(caption->text(), held);
  EXPECT_TRUE(shown(setup->heldNote()));
  EXPECT_EQ(setup->heldNote()->label()->text(), held);
  EXPECT_EQ(audienceFrame(), 10) << "the audience never resumes by itself";

  // Show resumes the room, and the notes go.
  workspace.show(false);
  EXPECT_FALSE(controller.audienceHeld());
  ASSERT_TRUE(test::waitUntil([&] { return audienceFrame() == 20; })) << state();
  ASSERT_TRUE(test::waitUntil([&] { return consoleText() == controller.status(); }))
      << consoleText().toStdString();
  EXPECT_NE(caption->text(), held);
  EXPECT_FALSE(shown(setup->heldNote()));

  workspace.returnToDJ();
  producer.reset();
  fixture::removeSharedState();
}

}  // namespace
