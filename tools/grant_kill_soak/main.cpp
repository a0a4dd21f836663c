// A show night's worst case for stored files: the process is killed while it writes them.
//
//   glowmark_grant_kill_soak save FOLDER
//       The child: over the follow grants stored in FOLDER, remembers a mode, grants one more
//       movie and notes a recording, again and again, until it is killed. Prints "ready" once
//       the first grant is stored.
//   glowmark_grant_kill_soak stop FOLDER grant|mode VALUE STEP
//       The child of the step-by-step kill tests: over the grants stored in FOLDER, grants the
//       movie VALUE or remembers the mode VALUE, printing "<step> <file name>" after each step
//       of its private writes and killing itself (SIGKILL) after the STEP-th. Exit status 0
//       when the operation ended before that step.
//   glowmark_grant_kill_soak soak [KILLS] [SEED]
//       Starts the child KILLS (1000) times, kills it (SIGKILL) at a random moment of its
//       loop, then starts a follow controller afresh over what it left, as the next launch
//       would. Prints how many starts lost every grant or the remembered mode, and how many
//       temporary files the starts found left behind. Exit status 1 when anything was lost.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <memory>

#include "follow/SeratoFollowController.h"
#include "platform/files/AtomicPrivateFile.h"
#include "workspace/RecordingJournal.h"

using namespace glowmark;

namespace {

const QString kScope = QStringLiteral("owned-local-workspace");
const QStringList kModes{QStringLiteral("Standalone"), QStringLiteral("Karaoke"),
                         QStringLiteral("Follow DJ software")};
constexpr int kMovies = 8;

QString storeOf(const QString& folder) {
  return folder + QStringLiteral("/serato-access.json");
}

std::unique_ptr<SeratoFollowController> startController(const QString& folder,
                                                        std::optional<QString>* remembered) {
  auto controller = std::make_unique<SeratoFollowController>(SeratoFollowController::Parameters{
      .offlineFixture = true,
      .permissionAuthorityDirectory = folder + QStringLiteral("/authority"),
      .mediaPanel = [](const SeratoMediaPanelRequest&) { return QList<QUrl>{}; }});
  controller->setScope(kScope, {}, false);
  *remembered = controller->restorePermissions(storeOf(folder), true);
  return controller;
}

QString movie(const QString& folder, int index) {
  return folder + QStringLiteral("/videos/clip-%1.mp4").arg(index);
}

int save(const QString& folder) {
  std::optional<QString> remembered;
  auto controller = startController(folder, &remembered);
  RecordingJournal journal;
  const QString journalPath = folder + QLatin1Char('/') + RecordingJournal::fileName();
  for (long round = 0;; ++round) {
    controller->rememberMode(kModes[int(round % kModes.size())]);
    controller->authorizeSelections({QUrl::fromLocalFile(movie(folder, int(round % kMovies)))});
    journal.note({.folder = folder, .chosenName = QStringLiteral("set-%1.mp4").arg(round)});
    journal.write(journalPath);
    if (round == 0) {
      std::printf("ready\n");
      std::fflush(stdout);
    }
  }
}

int stepsLeft = 0;

void stopAtStep(platform::PrivateWriteStep step, const QString& path) {
  std::printf("%d %s\n", int(step), qPrintable(QFileInfo(path).fileName()));
  std::fflush(stdout);
  if (--stepsLeft == 0) std::raise(SIGKILL);
}

int stop(const QString& folder, const QString& operation, const QString& value, int step) {
  std::optional<QString> remembered;
  auto controller = startController(folder, &remembered);
  stepsLeft = step;
  platform::setPrivateWriteObserver(&stopAtStep);
  if (operation == QLatin1String("grant"))
    controller->authorizeSelections({QUrl::fromLocalFile(value)});
  else
    controller->rememberMode(value);
  platform::setPrivateWriteObserver(nullptr);
  return 0;
}

// What killed writes left: the temporary files of atomic writes (".<name>.XXXXXXXX.tmp").
int leftovers(const QString& folder) {
  int count = 0;
  for (const QString& where : {folder, folder + QStringLiteral("/authority")})
    count += int(QDir(where).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden).size());
  return count;
}

int soak(int kills, quint32 seed) {
  QTemporaryDir scratch;
  const QString folder = QDir(scratch.path()).canonicalPath();
  QDir().mkpath(folder + QStringLiteral("/videos"));
  for (int i = 0; i < kMovies; ++i) {
    QFile file(movie(folder, i));
    if (!file.open(QIODevice::WriteOnly)) return 2;
    file.write("x");
  }
  QRandomGenerator random(seed);
  int lostGrants = 0, lostMode = 0, startsWithLeftovers = 0, leftoverFiles = 0, killedAfterRestart = 0;
  for (int kill = 0; kill < kills; ++kill) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("save"), folder});
    if (!child.waitForStarted() || !child.waitForReadyRead(30000)) {
      std::fprintf(stderr, "the saving child did not start\n");
      return 2;
    }
    // Anywhere in the next few rounds of its loop.
    QThread::usleep(random.bounded(20000u));
    child.kill();
    child.waitForFinished();
    if (child.exitStatus() != QProcess::CrashExit) ++killedAfterRestart;

    std::optional<QString> remembered;
    auto controller = startController(folder, &remembered);
    RecordingJournal::removeLeftovers(folder + QLatin1Char('/') + RecordingJournal::fileName());
    if (controller->authorizedSelections() == 0) ++lostGrants;
    if (!remembered) ++lostMode;
    const int left = leftovers(folder);
    if (left > 0) ++startsWithLeftovers;
    leftoverFiles = left;
  }
  std::printf("kills=%d lost_grants=%d lost_mode=%d starts_finding_leftovers=%d leftover_files_at_end=%d\n",
              kills, lostGrants, lostMode, startsWithLeftovers, leftoverFiles);
  if (killedAfterRestart) std::printf("children_that_ended_by_themselves=%d\n", killedAfterRestart);
  return lostGrants || lostMode ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.value(1) == QLatin1String("save") && arguments.size() == 3) return save(arguments[2]);
  if (arguments.value(1) == QLatin1String("stop") && arguments.size() == 6)
    return stop(arguments[2], arguments[3], arguments[4], arguments[5].toInt());
  if (arguments.value(1) == QLatin1String("soak"))
    return soak(arguments.size() > 2 ? arguments[2].toInt() : 1000,
                arguments.size() > 3 ? arguments[3].toUInt() : 1);
  std::fprintf(stderr,
               "usage: glowmark_grant_kill_soak save FOLDER | stop FOLDER grant|mode VALUE STEP | "
               "soak [KILLS] [SEED]\n");
  return 2;
}
