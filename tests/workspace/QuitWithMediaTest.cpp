// The end of the process while movies misbehave: a deck's movie grown under it while it plays,
// and a guest check that never comes back (a read from a storage device that stopped
// answering). A child process runs them with the application's own signal handling; it must
// answer SIGTERM by quitting, within a few seconds.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>

#include "follow/SeratoDeckEngine.h"
#include "media/GuestVideoLoop.h"
#include "platform/files/FileIdentity.h"
#include "serato/SeratoGuestMediaAccess.h"
#include "serato/SeratoSourceReader.h"
#include "support/FixtureMedia.h"
#include "support/Gate.h"
#include "support/MainThreadWatch.h"
#include "workspace/QuitSignals.h"

using namespace glowmark;

namespace {

const char* const kChildFolder = "GLOWMARK_QUIT_CHILD_FOLDER";

TEST(QuitWithMedia, ABusyAndAStuckMovieDoNotKeepTheProcessFromEndingOnSigterm) {
  if (qEnvironmentVariableIsSet(kChildFolder)) GTEST_SKIP() << "the child runs the other half";
  QTemporaryDir folder;
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kChildFolder, folder.path());
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=QuitWithMediaChild.*"});
  ASSERT_TRUE(child.waitForStarted(10000));
  QByteArray output;
  QElapsedTimer waiting;
  waiting.start();
  while (!output.contains("child ready\n") && waiting.elapsed() < 60000 && child.state() == QProcess::Running)
    if (child.waitForReadyRead(1000)) output += child.readAllStandardOutput();
  ASSERT_TRUE(output.contains("child ready\n")) << output.toStdString();

  QElapsedTimer quitting;
  quitting.start();
  ASSERT_EQ(::kill(pid_t(child.processId()), SIGTERM), 0);
  // A freeze bound: before, such a process ignored SIGTERM for good.
  const bool ended = child.waitForFinished(30000);
  const qint64 quitMs = quitting.elapsed();
  if (!ended) child.kill();
  ASSERT_TRUE(ended) << "SIGTERM did not end the process";
  output += child.readAllStandardOutput();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  std::cout << "quit after SIGTERM with a stuck guest check: " << quitMs << " ms\n";
  for (const QByteArray& line : output.split('\n'))
    if (line.startsWith("worst main-thread answer")) std::cout << line.toStdString() << "\n";
  RecordProperty("quit_ms", int(quitMs));
}

TEST(QuitWithMediaChild, FollowsAGrowingMovieWithAStuckGuestCheckUntilSigterm) {
  if (!qEnvironmentVariableIsSet(kChildFolder)) GTEST_SKIP() << "started by QuitWithMedia only";
  const QString folder = platform::canonicalPath(qEnvironmentVariable(kChildFolder));
  QuitSignals signals;
  QObject::connect(&signals, &QuitSignals::quitRequested, QCoreApplication::instance(), &QCoreApplication::quit);

  const QString whole = test::makeWithFfmpeg(
      folder + "/whole.ts", {"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=10:d=12", "-c:v", "libx264", "-g",
                             "10", "-pix_fmt", "yuv420p", "-f", "mpegts"});
  QFile source(whole);
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray bytes = source.readAll();
  const QByteArray half = bytes.left(bytes.size() / 2 / 188 * 188);
  const QString deckMovie = test::writeFixtureFile(folder + "/deck.ts", half);

  // The guest check waits for ever, as on a storage device that stopped answering.
  auto* never = new test::Gate;  // still waited on when the process ends
  GuestVideoLoop guest(SeratoGuestMediaAccess::make,
                       GuestVideoLoop::Options{.inspect = [never](const platform::MovieSource& movie) {
                         never->wait();
                         return GuestVideoLoop::inspect(movie);
                       }});
  guest.prepare(test::makeWithFfmpeg(folder + "/guest.mp4", {"-f", "lavfi", "-i", "color=c=red:s=64x48:d=1",
                                                             "-c:v", "libx264", "-pix_fmt", "yuv420p"}),
                {});

  const SeratoFollowCalibration profile{.positionIsSeconds = true,
                                        .positionOriginVerified = true,
                                        .qualifiedRates = {0, 1},
                                        .normalizedMixerControls = true};
  SeratoDeckEngine deck;
  const double start = seratoMonotonicSeconds();
  bool grown = false, failed = false, ready = false;
  test::MainThreadWatch watch;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    const double now = seratoMonotonicSeconds();
    // Plays on past the part that was copied when the deck loaded it.
    deck.apply(SeratoDeckState{.videoPath = deckMovie, .position = 4.0 + (now - start), .velocity = 1},
               QUrl::fromLocalFile(deckMovie), now, profile);
    deck.copyFrame();
    const bool usable = deck.researchFrameUsable(seratoMonotonicSeconds());
    if (!grown && usable) {
      QFile growing(deckMovie);
      ASSERT_TRUE(growing.open(QIODevice::Append));
      growing.write(bytes.mid(half.size()));
      grown = true;
    }
    if (grown && deck.status() == "Video decoder failed; bounded retry pending") failed = true;
    // Ready once the deck follows the whole movie again, past where the copy had stopped.
    if (failed && !ready && usable && deck.loadAttempts() >= 2) {
      ready = true;
      std::cout << "child ready" << std::endl;
    }
  });
  ticks.start(33);
  QCoreApplication::exec();
  std::cout << "worst main-thread answer in the child: " << std::lround(watch.worstSeconds() * 1000) << " ms"
            << std::endl;
  EXPECT_TRUE(ready);
}

}  // namespace
