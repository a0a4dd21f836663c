// The controller's media grants and workspace scope: which local movies the decks may open, the
// fallback loop's movie, the scope's stored grants (its permission record and the authority
// record that vouches for it), and the performance mode remembered with them.
//
// A stored grant is trusted only while its authority record is not revoked and carries the
// permission record's revision. Every way of writing the pair keeps that rule fail-closed: the
// new permission record waits in a private temporary file until the authority record is
// written, so a failed authority write leaves the earlier consistent pair in place. A kill
// between the authority's write and the record's rename leaves the record the authority now
// vouches for complete in that temporary file: the next start puts it in place, so a killed
// save keeps either the earlier grants or the new ones, never none.

#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>

#include "follow/SeratoFollowController.h"
#include "output/OutputView.h"
#include "platform/files/AtomicPrivateFile.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/FileError.h"
#include "platform/files/FileIdentity.h"
#include "platform/files/FileIdentityBookmark.h"
#include "platform/files/PrivateFolder.h"
#include "scene/RizirazavError.h"

namespace glowmark {

namespace {

constexpr int kMaximumSelections = 128;
constexpr qint64 kMaximumPermissionFileBytes = 1048576;
// An authority record is three short fields.
constexpr qint64 kMaximumAuthorityFileBytes = 65536;

const QString kNoFallback = QStringLiteral("No fallback video selected");

QString newRevision() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

[[noreturn]] void fail(const QString& text) {
  throw RizirazavError::message(text);
}

// File-system failures reach the operator with the system's own description.
template <class Work>
void passingFileErrors(Work&& work) {
  try {
    work();
  } catch (const platform::FileError& error) {
    fail(error.localizedDescription());
  }
}

std::optional<SeratoMediaAuthority> readAuthority(const QString& file, QByteArray* bytes = nullptr) {
  try {
    QByteArray text = platform::readFileBounded(file, kMaximumAuthorityFileBytes);
    SeratoMediaAuthority authority = SeratoMediaAuthority::decode(text);
    if (bytes) *bytes = std::move(text);
    return authority;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The record in `bytes()`, or none when they cannot be read or decoded.
template <class Bytes>
std::optional<SeratoMediaPermissionRecord> decodedRecord(Bytes&& bytes) {
  try {
    return SeratoMediaPermissionRecord::decode(bytes());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QString canonicalOf(const QUrl& location) {
  return platform::canonicalPath(location.toLocalFile());
}

}  // namespace

std::optional<QString> SeratoFollowController::authorityURL() const {
  if (!permissionStore_) return std::nullopt;
  const QByteArray key = scopeID_.toUtf8() + '|' + platform::standardizedPath(*permissionStore_).toUtf8();
  const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
  return platform::standardizedPath(permissionAuthorityDirectory_) + QLatin1Char('/') +
         QString::fromLatin1(digest) + QStringLiteral(".json");
}

void SeratoFollowController::writePrivate(const QByteArray& data, const QString& file) const {
  const QString folder = platform::standardizedPath(QFileInfo(file).path());
  if (folder == platform::standardizedPath(permissionAuthorityDirectory_) && authorityWriteFailure_ &&
      authorityWriteFailure_())
    fail(QStringLiteral("Video access authority storage unavailable"));
  passingFileErrors([&] {
    platform::PrivateFolder::ensure(folder);
    platform::writePrivateFileAtomically(file, data);
  });
}

void SeratoFollowController::savePermissions() {
  if (!permissionStore_) return;
  const QList<QUrl> listed = access_.roots() + access_.files();
  if (listed.size() > kMaximumSelections) fail(QStringLiteral("Use fewer than128 video access selections"));

  QList<SeratoMediaBookmark> merged = storedBookmarks_;
  for (const QUrl& location : listed) {
    const std::optional<SeratoMediaIdentity> identity = SeratoLocalMediaAccess::identity(location);
    if (!identity) fail(QStringLiteral("Video storage identity changed"));
    SeratoMediaBookmark bookmark{.securityScoped = true, .identity = *identity};
    const QString path = canonicalOf(location);
    passingFileErrors([&] { bookmark.data = platform::makeFileBookmark(path, identity->fileIdentity()); });

    bool replaced = false;
    for (SeratoMediaBookmark& entry : merged) {
      const auto resolved = platform::resolveFileBookmark(entry.data);
      if (!resolved || resolved->path != path) continue;
      entry = bookmark;
      replaced = true;
      break;
    }
    if (!replaced) merged.append(bookmark);
  }
  // Entries that no longer resolve stay until access is cleared, and count.
  if (merged.size() > kMaximumSelections)
    fail(QStringLiteral("Clear unavailable video selections before adding more"));

  const QString revision = newRevision();
  SeratoMediaPermissionRecord record{.scope = scopeID_,
                                     .bookmarks = merged,
                                     .preferredMode = preferredMode_,
                                     .revision = revision,
                                     .fallbackIdentity = storedFallbackIdentity_};
  const QByteArray recordBytes = record.encode();
  const std::optional<QString> authority = authorityURL();
  const QByteArray authorityBytes =
      SeratoMediaAuthority{.revision = revision, .revoked = false, .preferredMode = preferredMode_}.encode();

  if (permissionWriter_) {
    // The seam writes the record itself; a failed authority write then leaves two revisions
    // that differ, which restores nothing.
    permissionWriter_(recordBytes, *permissionStore_);
    if (!authority) fail(QStringLiteral("Missing scoped video authority"));
    writePrivate(authorityBytes, *authority);
  } else {
    if (!authority) fail(QStringLiteral("Missing scoped video authority"));
    std::unique_ptr<platform::StagedPrivateFile> staged;
    passingFileErrors([&] {
      platform::PrivateFolder::ensure(QFileInfo(*permissionStore_).path());
      staged =
          std::make_unique<platform::StagedPrivateFile>(*permissionStore_, QList<QByteArray>{recordBytes});
    });
    // A failure here removes the staged record with `staged`.
    writePrivate(authorityBytes, *authority);
    passingFileErrors([&] { staged->commit(); });
  }
  storedBookmarks_ = merged;
  permissionFailure_.reset();
}

void SeratoFollowController::revokePermissions() {
  if (!permissionStore_) return;
  bool revokedWritten = false;
  if (const std::optional<QString> authority = authorityURL()) {
    try {
      writePrivate(
          SeratoMediaAuthority{.revision = newRevision(), .revoked = true, .preferredMode = preferredMode_}
              .encode(),
          *authority);
      revokedWritten = true;
    } catch (const std::exception&) {
      // Reported through the cleanup's outcome below.
    }
  }
  const QByteArray file = QFile::encodeName(*permissionStore_);
  const bool gone = ::unlink(file.constData()) == 0 || errno == ENOENT;
  if (gone || revokedWritten)
    permissionFailure_.reset();
  else
    permissionFailure_ = QStringLiteral(
        "Video access cleanup incomplete · storage must be repaired before restoring or authorizing videos");
}

void SeratoFollowController::stopSecurityScopedAccess(const QList<QUrl>& locations) {
  // A held grant is the identity check made when it was restored; nothing stays open that
  // would have to be closed, so stopping is forgetting the location.
  const QList<QUrl> stopping = locations;  // may be the held list itself
  for (const QUrl& location : stopping) securityScopedURLs_.removeAll(location);
}

void SeratoFollowController::forgetGrants() {
  access_.clear();
  storedBookmarks_.clear();
  publish(authorizedSelections_, 0);
  storedFallbackIdentity_.reset();
  fallbackURL_.reset();
  publish(fallbackLabel_, kNoFallback);
}

void SeratoFollowController::setScope(const QString& scope, const QList<QUrl>& deniedRoots, bool keepFrame) {
  playbackMeasurement_->cancel();
  publish(automaticFollowing_, false);
  stopConnection(keepFrame);
  revokePermissions();
  permissionStore_.reset();
  stopSecurityScopedAccess(securityScopedURLs_);
  securityScopedURLs_.clear();

  scopeID_ = scope;
  preferredMode_.reset();
  storedBookmarks_.clear();
  access_ = SeratoLocalMediaAccess(deniedRoots);
  publish(authorizedSelections_, 0);
  updateAccessStatus(std::nullopt);

  storedFallbackIdentity_.reset();
  fallbackURL_.reset();
  publish(fallbackLabel_, kNoFallback);

  setDJLogo(LogoOverlaySettings{});
  setTextVisible(true);
  transitionSettings_ = DeckTransitionSettings{};
  transitionCycle_ = DeckTransitionCycle{};
  transitionCycle_.configure(transitionSettings_);
  publish(activeTransition_, DeckTransitionEffect::dissolve);
  committedOverlay_ = blankOverlay();

  frame_ = QImage();
  lastProgrammeRenderKey_.reset();
  privateFrame_ = QImage();
  publish(privatePreviewDeck_, -1);
  setFrameReady(false);

  for (OutputView* view : views_.views()) {
    if (keepFrame && views_.isAudience(view)) continue;
    view->commit(blankOverlay(), true);
    view->setFollowFrame(QImage());
  }
}

std::optional<QString> SeratoFollowController::restorePermissions(const QString& permissionFile,
                                                                  bool restore) {
  permissionStore_ = permissionFile;
  // What killed writes of the two records left goes at every start, whatever is restored; a
  // staged record that the authority vouches for is put in place first.
  struct Leftovers {
    QString store;
    std::optional<QString> authority;
    ~Leftovers() {
      platform::removeLeftoverTemporaryFiles(store);
      if (authority) platform::removeLeftoverTemporaryFiles(*authority);
    }
  } leftovers{permissionFile, authorityURL()};
  if (!restore) {
    revokePermissions();
    return std::nullopt;
  }
  const std::optional<QString> authorityFile = authorityURL();
  if (!authorityFile) return std::nullopt;
  QByteArray authorityBytes;
  const std::optional<SeratoMediaAuthority> authority = readAuthority(*authorityFile, &authorityBytes);
  if (!authority) return std::nullopt;

  preferredMode_ = authority->preferredMode;
  if (authority->revoked) return preferredMode_;

  const auto trusted = [this, &authority](const SeratoMediaPermissionRecord& record) {
    return record.schema == 1 && record.scope == scopeID_ && record.bookmarks.size() <= kMaximumSelections &&
           record.revision == authority->revision;
  };
  // The bounded read refuses a file over the limit, however large it claims or grows to be.
  std::optional<SeratoMediaPermissionRecord> record =
      decodedRecord([&] { return platform::readFileBounded(permissionFile, kMaximumPermissionFileBytes); });
  if (!record || record->revision != authority->revision) {
    const std::optional<QByteArray> completed = platform::completeInterruptedWrite(
        permissionFile, kMaximumPermissionFileBytes, [&trusted](const QByteArray& bytes) {
          const auto staged = decodedRecord([&bytes] { return bytes; });
          return staged && trusted(*staged);
        });
    if (completed) record = decodedRecord([&completed] { return *completed; });
  }
  if (!record || !trusted(*record)) return preferredMode_;

  // Proves that the authority can be written, so that revoking later can work.
  try {
    writePrivate(authorityBytes, *authorityFile);
  } catch (const std::exception&) {
    permissionFailure_ =
        QStringLiteral("Video access cleanup unavailable · repair storage before restoring access");
    updateAccessStatus(std::nullopt);
    return preferredMode_;
  }

  storedBookmarks_ = record->bookmarks;
  storedFallbackIdentity_ = record->fallbackIdentity;
  if (!authority->preferredMode) preferredMode_ = record->preferredMode;
  restoreBookmarks();
  return preferredMode_;
}

void SeratoFollowController::restoreBookmarks() {
  if (!permissionStore_) return;
  SeratoLocalMediaAccess rebuilt(access_.deniedRoots());
  QList<QUrl> started;
  bool failed = false;

  for (const SeratoMediaBookmark& bookmark : storedBookmarks_) {
    const std::optional<platform::ResolvedFileBookmark> resolved =
        platform::resolveFileBookmark(bookmark.data);
    if (!resolved) {
      failed = true;
      continue;
    }
    const QUrl location = QUrl::fromLocalFile(resolved->path);
    // Both the record's identity and the one inside the blob must still name this item.
    const std::optional<SeratoMediaIdentity> current = SeratoLocalMediaAccess::identity(location);
    const bool same =
        current && *current == bookmark.identity &&
        (!resolved->identity || platform::sameFileObject(current->fileIdentity(), *resolved->identity));
    if (!same) {
      failed = true;
      continue;
    }
    try {
      rebuilt.allow(location);
    } catch (const RizirazavError&) {
      failed = true;
      continue;
    } catch (const platform::FileError&) {
      failed = true;
      continue;
    }
    if (bookmark.securityScoped) started.append(location);
    if (resolved->stale) failed = true;
  }

  // The new set is in place before the old one goes, so a location that stays granted is never
  // without access.
  const QList<QUrl> previous = securityScopedURLs_;
  securityScopedURLs_ += started;
  stopSecurityScopedAccess(previous);
  securityScopedURLs_ = started;

  access_ = std::move(rebuilt);
  publish(authorizedSelections_, int(access_.files().size() + access_.roots().size()));
  updateAccessStatus(std::nullopt);

  fallbackURL_.reset();
  if (storedFallbackIdentity_) {
    for (const QUrl& file : access_.files()) {
      const auto identity = SeratoLocalMediaAccess::identity(file);
      if (identity && *identity == *storedFallbackIdentity_) {
        fallbackURL_ = file;
        break;
      }
    }
  }
  if (fallbackURL_)
    publish(fallbackLabel_, fallbackURL_->fileName());
  else
    publish(fallbackLabel_,
            storedFallbackIdentity_ ? QStringLiteral("Saved fallback video unavailable") : kNoFallback);

  if (failed)
    publish(accessStatus_, QStringLiteral("Saved video storage unavailable or permission needs renewal · "
                                          "reconnect storage or choose its folder"));
}

void SeratoFollowController::rememberMode(const QString& mode) {
  preferredMode_ = mode;
  const std::optional<QString> authorityFile = authorityURL();
  if (!authorityFile) return;
  SeratoMediaAuthority authority{.revision = newRevision(), .revoked = true};
  if (const auto existing = readAuthority(*authorityFile)) {
    authority.revision = existing->revision;
    authority.revoked = existing->revoked;
  }
  authority.preferredMode = mode;
  try {
    writePrivate(authority.encode(), *authorityFile);
    return;
  } catch (const std::exception&) {
  }
  // The mode cannot be stored with the grants, so no grant of this scope may stay trusted.
  revokePermissions();
  publish(automaticFollowing_, false);
  stopConnection(false);
  forgetGrants();
  stopSecurityScopedAccess(securityScopedURLs_);
  securityScopedURLs_.clear();
  permissionFailure_ = QStringLiteral(
      "Performance mode could not be saved · media access cleared; repair storage before reopening");
  updateAccessStatus(std::nullopt);
}

void SeratoFollowController::authorizeSelections(const QList<QUrl>& locations) {
  SeratoLocalMediaAccess widened = access_;
  for (const QUrl& location : locations) widened.allow(location);
  const int count = int(widened.files().size() + widened.roots().size());
  if (count > kMaximumSelections) fail(QStringLiteral("Use fewer than128 video access selections"));
  SeratoLocalMediaAccess previous = std::move(access_);
  access_ = std::move(widened);
  try {
    savePermissions();
  } catch (...) {
    access_ = std::move(previous);
    throw;
  }
  publish(authorizedSelections_, count);
  updateAccessStatus(std::nullopt);
}

void SeratoFollowController::setFallbackVideo(const std::optional<QUrl>& location) {
  if (!location) {
    fallback_->stop();
    fallbackURL_.reset();
    storedFallbackIdentity_.reset();
    publish(fallbackLabel_, kNoFallback);
    try {
      savePermissions();
    } catch (...) {
      revokePermissions();
      throw;
    }
    return;
  }
  authorizeSelections({*location});
  const std::optional<QUrl> resolved = access_.resolve(location->toLocalFile());
  const std::optional<SeratoMediaIdentity> identity =
      resolved ? SeratoLocalMediaAccess::identity(*resolved) : std::nullopt;
  if (!identity) fail(QStringLiteral("Fallback video is not authorized"));
  const std::optional<SeratoMediaIdentity> previous = storedFallbackIdentity_;
  storedFallbackIdentity_ = identity;
  try {
    savePermissions();
  } catch (...) {
    storedFallbackIdentity_ = previous;
    throw;
  }
  fallback_->stop();
  fallbackURL_ = resolved;
  publish(fallbackLabel_, resolved->fileName());
}

void SeratoFollowController::chooseMedia() {
  const QList<QUrl> chosen = mediaPanel_(SeratoMediaPanelRequest{
      .message =
          QStringLiteral("Choose your video folder or individual videos once for this workspace. Matching "
                         "Serato-loaded videos in this access will load automatically; private app caches "
                         "stay excluded."),
      .directories = true,
      .multiple = true});
  if (chosen.isEmpty()) return;
  try {
    authorizeSelections(chosen);
  } catch (const RizirazavError& error) {
    publish(status_, error.localizedDescription());
  } catch (const platform::FileError& error) {
    publish(status_, error.localizedDescription());
  }
}

void SeratoFollowController::chooseFallbackVideo() {
  const QList<QUrl> chosen = mediaPanel_(SeratoMediaPanelRequest{
      .message =
          QStringLiteral("Choose a silent visual loop for audio-only Serato tracks. It is independent of the "
                         "song and saved only for this workspace."),
      .directories = false,
      .multiple = false});
  if (chosen.isEmpty()) return;
  try {
    setFallbackVideo(chosen.first());
  } catch (const RizirazavError& error) {
    publish(status_, error.localizedDescription());
  } catch (const platform::FileError& error) {
    publish(status_, error.localizedDescription());
  }
}

void SeratoFollowController::clearAccess() {
  const bool wasFollowing = automaticFollowing_;
  const bool scheduled = automaticScheduled_;
  publish(automaticFollowing_, false);
  stopConnection(false);
  revokePermissions();
  forgetGrants();
  stopSecurityScopedAccess(securityScopedURLs_);
  securityScopedURLs_.clear();
  try {
    savePermissions();
  } catch (const RizirazavError& error) {
    publish(status_, error.localizedDescription());
  }
  updateAccessStatus(std::nullopt);
  if (wasFollowing) startAutomaticFollowing(scheduled);
}

}  // namespace glowmark
