/*
 * Drives a cloud companion through pairing, polling and unpairing and checks its state and its
 * private folder after each operation. One coroutine runs the sequence: it starts an operation,
 * suspends until the companion is no longer working and then checks the outcome. The fixture and
 * the real service take the same path, with extra checks of the scene, the photo and a repeated
 * poll for the fixture.
 */
#include "checks/CloudChecks.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <memory>

#include "checks/CheckOutput.h"
#include "cloud/CloudCompanion.h"
#include "cloud/ServerOrigin.h"
#include "platform/files/FileError.h"
#include "platform/files/PrivateFolder.h"

namespace glowmark::NativeTests {

namespace cloud_check {

// The pairing code the owned fixture service accepts once.
const QString kFixtureCode = QStringLiteral("GLOWMARK-SELF-TEST");

using cloud_task::CallbackWait;
using cloud_task::MainTask;

// lstat does not follow links, so a link to a private folder fails. The mask covers the set-id and
// sticky bits as well: mode 02700 is refused, although its permission bits alone would match.
bool privateFolder(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
         (info.st_mode & 07777) == 0700;
}

// Waits until the companion's running operation has ended.
CallbackWait<bool> idle(CloudCompanion& companion) {
  return CallbackWait<bool>([&companion](CallbackWait<bool>::Deliver deliver) {
    // An operation that has already ended sends no further signal, so the answer must be given at
    // once or the wait would never end.
    if (!companion.working()) return deliver(true);
    // The handler has to disconnect itself, but its connection exists only after connect returns.
    // The shared slot is captured empty and filled by the assignment.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&companion, &CloudCompanion::workingChanged, &companion,
                                   [&companion, deliver, connection] {
                                     if (companion.working()) return;
                                     // Disconnected before delivering, so a later operation cannot
                                     // answer this wait a second time.
                                     QObject::disconnect(*connection);
                                     deliver(true);
                                   });
  });
}

struct Run {
  checks::CheckOutput out;
  std::unique_ptr<CloudCompanion> companion;
  std::optional<Scene> prepared;

  // A member: clang 14 cannot lay out a free coroutine function when coverage
  // instrumentation is on. `self` keeps the run alive until its last check.
  MainTask checks(std::shared_ptr<Run> self, QString server, QString code, bool fixture,
                  std::function<void(int)> finish);
};

std::unique_ptr<CloudCompanion> companionIn(checks::CheckOutput& out, const QString& folder) {
  // Made absolute, so the scope folder does not depend on how the caller wrote the work folder.
  const QString scopes = QFileInfo(folder).absoluteFilePath() + QStringLiteral("/cloud-scopes");
  try {
    platform::PrivateFolder::ensure(scopes);
  } catch (const platform::FileError& error) {
    // This call ends the process, so the line after the handler is reached only with a usable
    // folder.
    out.fail(QStringLiteral("work folder usable: ") + error.localizedDescription());
  }
  out.pass(QStringLiteral("work folder usable"));
  return std::make_unique<CloudCompanion>(false, scopes);
}

void recordPrepared(Run& run) {
  // The callback keeps a plain pointer to the run, so the run must stay at its address for as long
  // as the companion may call it.
  run.companion->onPrepared = [target = &run](const Scene& scene) { target->prepared = scene; };
}

MainTask Run::checks(std::shared_ptr<Run> self, QString server, QString code, bool fixture,
                     std::function<void(int)> finish) {
  // The parameters are taken by value and live in the coroutine's frame. The raw pointer and the
  // references below stay valid across every wait because self is held there.
  Run* run = self.get();
  checks::CheckOutput& out = run->out;
  CloudCompanion& companion = *run->companion;
  // Set before the first operation, so no prepared scene can be missed.
  recordPrepared(*run);

  out.check(parseServerOrigin(server).has_value(), QStringLiteral("server origin accepted"));
  out.check(!companion.paired() && companion.canShowPrepared(), QStringLiteral("starts unpaired"));

  companion.setServer(server);
  companion.setPairingCode(code);
  companion.pair();
  CallbackWait<bool> paired = idle(companion);
  co_await paired;
  out.check(companion.paired(), QStringLiteral("paired: ") + companion.status());
  out.check(companion.pairingCode().isEmpty(), QStringLiteral("pairing code forgotten after pairing"));
  // Kept now because the last check needs the path to see that unpairing removed the folder.
  const QString scope = companion.scopeDirectory().value_or(QString());
  out.check(privateFolder(scope), QStringLiteral("private scope folder made with mode 0700"));
  out.check(!companion.allowsLocalPersistence(), QStringLiteral("local workspace locked while paired"));

  companion.poll();
  CallbackWait<bool> polled = idle(companion);
  co_await polled;
  const QString& status = companion.status();
  // Both answers are accepted, because a real service may have no scene waiting.
  out.check(status.startsWith(QStringLiteral("Prepared revision ")) ||
                status == QStringLiteral("Connected · waiting for private scene preparation"),
            QStringLiteral("poll answered: ") + status);
  out.check(companion.canShowPrepared(), QStringLiteral("lease renewed; prepared content may be shown"));
  if (fixture) {
    out.check(run->prepared.has_value(), QStringLiteral("fixture scene prepared as the private draft"));
    // The check above ends the process when there is no scene, so the optional may be dereferenced
    // here.
    const std::optional<QString> photo = run->prepared->imagePath;
    out.check(photo && photo->startsWith(scope + QStringLiteral("/media/")) && QFileInfo(*photo).isFile(),
              QStringLiteral("photo verified into the private media cache"));
    out.check(QFileInfo(scope + QStringLiteral("/workspace.json")).isFile() &&
                  QFileInfo(scope + QStringLiteral("/receipt.json")).isFile(),
              QStringLiteral("scope workspace and receipt written"));
    out.check(companion.canUploadCutout(photo), QStringLiteral("cut-out upload offered for the cloud photo"));
    // The first poll has dealt with the staged scene. Polling again must find nothing to do;
    // another prepared revision in the status would mean the same command was carried out twice.
    companion.poll();
    CallbackWait<bool> again = idle(companion);
    co_await again;
    out.check(companion.status() == QStringLiteral("Connected · waiting for private scene preparation"),
              QStringLiteral("acknowledged command not prepared twice"));
  }

  // No wait follows, so unpairing has to finish removing the local folder before it returns.
  companion.unpair();
  out.check(!companion.paired() && !companion.hasCleanupPending(),
            QStringLiteral("unpaired: ") + companion.status());
  out.check(!QFileInfo::exists(scope), QStringLiteral("private scope folder removed"));
  out.summary(fixture ? QStringLiteral("cloud self-test") : QStringLiteral("cloud real-service test"));
  finish(0);
}

void start(const QString& server, const QString& folder, const QString& code, bool fixture,
           std::function<void(int)> finish) {
  // The task's frame owns the run until its last check.
  auto run = std::make_shared<Run>();
  // The companion must exist before the checks start, since they dereference it at once.
  run->companion = companionIn(run->out, folder);
  // The returned task is not kept: the coroutine goes on from the event loop and ends by calling
  // finish.
  run->checks(run, server, code, fixture, std::move(finish));
}

}  // namespace cloud_check

using cloud_check::start;

void runCloud(const QString& server, const QString& folder, std::function<void(int)> finish) {
  start(server, folder, cloud_check::kFixtureCode, true, std::move(finish));
}

void runRealCloud(const QString& server, const QString& folder, const QString& code,
                  std::function<void(int)> finish) {
  // Without the fixture flag the scene and photo checks are left out, because nothing guarantees
  // that a real service has staged a scene.
  start(server, folder, code, false, std::move(finish));
}

}  // namespace glowmark::NativeTests
