/*
 * Ties a CloudCompanion to the workspace's port in both directions. Requests for data and notices
 * from the companion go through lambdas to whatever callback the port holds at that moment, and
 * the companion's change signals are re-emitted as the port's own. The constructor sets up both
 * routes, and the destructor empties the callbacks while the companion still exists.
 */
#include "workspace/ports/CloudCompanionAdapter.h"

namespace glowmark {

CloudCompanionAdapter::CloudCompanionAdapter(std::unique_ptr<CloudCompanion> companion, QObject* parent)
    : CloudCompanionPort(parent), companion_(std::move(companion)) {
  // The companion is dereferenced at once, so a null pointer must not be passed in.
  CloudCompanion& c = *companion_;
  // The callbacks are the port's, installed by the workspace after this.
  c.pinnedPaths = [this] { return pinnedPaths ? pinnedPaths() : QStringList{}; };
  // With no callback installed, the companion still gets a usable record: a default SavedWorkspace
  // whose draft is the scene.
  c.workspaceSnapshot = [this](const Scene& scene) {
    if (workspaceSnapshot) return workspaceSnapshot(scene);
    SavedWorkspace record;
    record.draft = scene;
    return record;
  };
  c.onPrepared = [this](const Scene& scene) {
    if (onPrepared) onPrepared(scene);
  };
  c.onScopeCleared = [this](bool reload) {
    if (onScopeCleared) onScopeCleared(reload);
  };
  c.beforeScopeWrite = [this] {
    if (beforeScopeWrite) beforeScopeWrite();
  };
  connect(&c, &CloudCompanion::pairedChanged, this, &CloudCompanionPort::pairedChanged);
  connect(&c, &CloudCompanion::statusChanged, this, &CloudCompanionPort::statusChanged);
  connect(&c, &CloudCompanion::serverChanged, this, &CloudCompanionPort::serverChanged);
  connect(&c, &CloudCompanion::pairingCodeChanged, this, &CloudCompanionPort::pairingCodeChanged);
  connect(&c, &CloudCompanion::workingChanged, this, &CloudCompanionPort::workingChanged);
  connect(&c, &CloudCompanion::restoringChanged, this, &CloudCompanionPort::restoringChanged);
}

CloudCompanionAdapter::~CloudCompanionAdapter() {
  // The companion's last tasks may still call back; nothing of this adapter answers then.
  CloudCompanion& c = *companion_;
  // companion_ is destroyed only after this body, so the lambdas that captured this are dropped
  // first.
  c.pinnedPaths = nullptr;
  c.workspaceSnapshot = nullptr;
  c.onPrepared = nullptr;
  c.onScopeCleared = nullptr;
  c.beforeScopeWrite = nullptr;
}

}  // namespace glowmark
