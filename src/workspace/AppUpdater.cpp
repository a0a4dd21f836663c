/*
 * Stands between the update back-end and the workspace, and turns the state of the show into one
 * gate. Signals from either side make the gate announce itself again, and the menu item and
 * canCheck() evaluate it afresh. The same gate decides whether a relaunch goes ahead or its
 * continuation is kept in pendingInstall_. gateChanged() releases that continuation when the show
 * is no longer on air.
 */
#include "workspace/AppUpdater.h"

#include <QAction>
#include <QCoreApplication>
#include <utility>

#include "platform/update/DialogUpdateUserDriver.h"
#include "platform/update/SignedFeedUpdateBackEnd.h"
#include "platform/update/VersionOrder.h"

namespace glowmark {

namespace {
const QString kUpdateReady =
    QStringLiteral("Update ready. Close audience output to finish the requested installation.");
const QString kCloseOutputFirst = QStringLiteral("Close audience output before checking for updates.");
}  // namespace

AppUpdater::AppUpdater(WorkspaceShowState* workspace, std::unique_ptr<platform::UpdateBackEnd> backEnd,
                       QObject* parent)
    : QObject(parent), workspace_(workspace) {
  note_ = QStringLiteral("Installed Glowmark ") + installedVersion() +
          QStringLiteral(". Check the signed update feed for newer releases.");

  controller_ = backEnd ? std::move(backEnd)
                        : std::make_unique<platform::SignedFeedUpdateBackEnd>(
                              platform::UpdateSettings::defaults(),
                              std::make_unique<platform::DialogUpdateUserDriver>());
  // The delegate and the signal connection are in place before start(), so that what the back-end
  // reports while starting is not missed.
  controller_->setDelegate(this);
  connect(controller_.get(), &platform::UpdateBackEnd::canCheckForUpdatesChanged, this,
          &AppUpdater::canCheckChanged);
  controller_->start();

  if (workspace) {
    observation_ = {
        connect(workspace, &WorkspaceShowState::outputOpenChanged, this, &AppUpdater::gateChanged),
        connect(workspace, &WorkspaceShowState::syphonRunningChanged, this, &AppUpdater::gateChanged),
        connect(workspace, &WorkspaceShowState::recorderBusyChanged, this, &AppUpdater::gateChanged),
        connect(workspace, &WorkspaceShowState::recorderRunningChanged, this, &AppUpdater::gateChanged),
    };
  }
  gateChanged();  // once with the current values, as on subscribing
}

AppUpdater::~AppUpdater() = default;

QString AppUpdater::installedVersion() {
  const QString version = QCoreApplication::applicationVersion();
  return version.isEmpty() ? QStringLiteral("preview") : version;
}

// A missing or destroyed workspace counts as off air, so the gate then depends on the back-end
// alone.
bool AppUpdater::showOnAir() const {
  return workspace_ &&
         (workspace_->outputOpen() || workspace_->syphonRunning() || workspace_->recorderActive());
}

bool AppUpdater::canCheck() const {
  return !showOnAir() && controller_->canCheckForUpdates();
}

bool AppUpdater::automaticallyChecks() const {
  return controller_->automaticallyChecksForUpdates();
}

void AppUpdater::setAutomaticallyChecks(bool on) {
  // Qt observers read the value when told, so the value is set first.
  controller_->setAutomaticallyChecksForUpdates(on);
  Q_EMIT automaticallyChecksChanged();
}

bool AppUpdater::validateMenuItem(const QAction*) const {
  return canCheck();
}

void AppUpdater::attachMenuItem(QAction* item) {
  connect(item, &QAction::triggered, this, [this, item] { checkForUpdates(item); });
  item->setEnabled(validateMenuItem(item));
  // The item is the context object, so this connection ends with the item as well as with the
  // wrapper, and the captured pointer is not used after the item is gone.
  connect(this, &AppUpdater::canCheckChanged, item,
          [this, item] { item->setEnabled(validateMenuItem(item)); });
}

void AppUpdater::checkForUpdates(QObject*) {
  // Tested again here because the slot can be called directly, without passing through a disabled
  // menu item.
  if (!canCheck()) {
    setNote(kCloseOutputFirst);
    return;
  }
  controller_->checkForUpdates();
}

void AppUpdater::setNote(const QString& note) {
  note_ = note;
  Q_EMIT noteChanged();  // on every write, also of the same text
}

void AppUpdater::gateChanged() {
  Q_EMIT canCheckChanged();
  // Each change is judged against all the conditions. If the output closes while a recording is
  // still active, the install stays held, and the recorder's later change brings control back
  // here.
  if (showOnAir() || !pendingInstall_) return;
  // Run on a later turn of the event loop, after the write that released it.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::exchange(pendingInstall_, nullptr),
                            Qt::QueuedConnection);
}

void AppUpdater::updaterDidFinishLoading(const platform::UpdateFeed& feed) {
  // The result is null when there is no newest item, and the note then says "none".
  const platform::UpdateItem* latest = platform::newestItem(feed.items);
  setNote(QStringLiteral("Installed Glowmark ") + installedVersion() +
          QStringLiteral(" · latest listed update: ") +
          (latest ? latest->displayVersionString : QStringLiteral("none")) + QStringLiteral("."));
}

void AppUpdater::updaterDidFindValidUpdate(const platform::UpdateItem& item) {
  setNote(QStringLiteral("Installed Glowmark ") + installedVersion() + QStringLiteral(" · update ") +
          item.displayVersionString + QStringLiteral(" available."));
}

bool AppUpdater::updaterShouldPostponeRelaunch(const platform::UpdateItem&, std::function<void()> proceed) {
  // On either false answer `proceed` is not kept. On true this object holds the continuation, and
  // gateChanged() is what runs it later.
  if (!workspace_) return false;
  if (!showOnAir()) return false;
  pendingInstall_ = std::move(proceed);  // an earlier held block is dropped unrun
  setNote(kUpdateReady);
  return true;
}

void AppUpdater::updaterWillRelaunchApplication() {
  // The workspace is held weakly and may already be gone, in which case nothing is saved.
  if (workspace_) workspace_->save();
}

}  // namespace glowmark
