// Where the workspace file lies, reading it into the properties, and writing it.

#include <QSet>
#include <QStandardPaths>

#include "platform/files/AtomicPrivateFile.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/FileError.h"
#include "platform/files/MoveAside.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceSaver.h"

namespace glowmark {

namespace {

// Two hundred designs, each with a poster and a cut-out of a few hundred
// kilobytes, come to about 75 MB; this leaves room for large cut-outs. A larger
// file is not a workspace this program wrote, and reading it would take seconds
// and gigabytes on the main thread: it is kept aside as unreadable.
constexpr qint64 kMaxWorkspaceBytes = qint64(256) << 20;

const QString kSaveFailure = QStringLiteral("Could not save workspace: ");

}  // namespace

std::optional<QString> Workspace::workspaceURL() const {
  if (const auto scope = cloud_->scopeDirectory()) return *scope + QStringLiteral("/workspace.json");
  if (localWorkspaceOverride_) return *localWorkspaceOverride_;
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) return std::nullopt;
  return data + QStringLiteral("/Parlovane/workspace.json");
}

void Workspace::removeLeftoverSaves() {
  if (!mayWrite()) return;
  if (const auto path = workspaceURL()) platform::removeLeftoverTemporaryFiles(*path);
}

bool Workspace::mayWrite() const {
  return persists_ && (cloud_->paired() || cloud_->allowsLocalPersistence());
}

void Workspace::loadWorkspace() {
  if (!persists_) return;
  const auto path = workspaceURL();
  if (!path) return;
  saver_->flush();  // read what the last save wrote

  // A file that exists but cannot be used is moved aside before anything can
  // write over it; only a missing file is the silent first start.
  const auto keepUnreadable = [this, &path] {
    try {
      const QString kept = platform::moveAsideUnique(*path);
      setStatus(QStringLiteral("The workspace file could not be read. It was kept as “%1”; a new workspace "
                               "file is used from now on.")
                    .arg(platform::displayName(kept)));
    } catch (const platform::FileError& error) {
      protectedFile_ = *path;
      setStatus(QStringLiteral("The workspace file could not be read or moved aside, so it will not be "
                               "saved over: %1")
                    .arg(error.localizedDescription()));
    }
  };

  QByteArray bytes;
  try {
    bytes = platform::readFileBounded(*path, kMaxWorkspaceBytes);
  } catch (const platform::FileError& error) {
    if (!error.isMissing()) keepUnreadable();
    return;
  }
  SavedWorkspace record;
  try {
    record = SavedWorkspace::decode(bytes);
  } catch (const std::exception&) {
    keepUnreadable();
    return;
  }
  bytes.clear();

  setDraft(record.draft);
  Scene muted = draft_;
  muted.karaokeAudio = false;
  setDraft(muted);
  setQueue(record.queue);
  setMixTransitions(record.mixTransitions.value_or(DeckTransitionSettings{}).normalized());
  setCameraSettings(record.camera.value_or(CameraOverlaySettings{}));
  requests_->setSettings(record.requestDisplay.value_or(RequestDisplaySettings{}));
  setTextEnabled(record.textEnabled.value_or(true));
  applyTextVisibility();
  setRecordingAudioDeviceID(record.recordingAudioDeviceID.value_or(QString()));
  const LogoOverlaySettings logo = record.logo.value_or(LogoOverlaySettings{});
  setLogo(logo);
  appliedLogo_ = logo;
  follow_->setDJLogo(appliedLogo_);
  output_->setDJLogo(appliedLogo_);

  std::vector<SavedCelebration> library;
  QSet<QUuid> seen;
  for (SavedCelebration& entry : record.library.value_or(std::vector<SavedCelebration>{})) {
    if (library.size() >= size_t(kLibraryLimit)) break;
    if (seen.contains(entry.id)) continue;
    seen.insert(entry.id);
    library.push_back(std::move(entry));
  }
  setLibrary(library);
  rebuildThumbnails();
}

void Workspace::save() {
  saveThen(nullptr);
}

void Workspace::saveThen(std::function<void(bool notFailed)> then) {
  if (!mayWrite()) {
    if (then) then(true);
    return;
  }
  const auto path = workspaceURL();
  if (!path) {
    setStatus(kSaveFailure + QStringLiteral("the system names no folder for application data."));
    if (then) then(false);
    return;
  }
  if (protectedFile_ && *protectedFile_ == *path) {
    setStatus(kSaveFailure + QStringLiteral("the unreadable workspace file could not be moved aside."));
    if (then) then(false);
    return;
  }
  const QPointer<Workspace> self(this);
  saver_->submit(*path, snapshot(draft_), [self, then](const std::optional<QString>& failure) {
    if (!self) return;
    if (failure) self->setStatus(kSaveFailure + *failure);
    if (then) then(!failure);
  });
}

void Workspace::flushSaves() {
  saver_->flush();
}

}  // namespace glowmark
