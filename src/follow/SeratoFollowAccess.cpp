// The controller's media grants and workspace scope: which local movies the decks may open, the
// fallback loop's movie, and the scope whose grants and remembered mode are loaded.
//
// Grants live in memory here. Storing them in the scope's permission and authority records, and
// restoring them from there, is the permission workflow's part; until a store is given, grants
// last until the program ends, as they do for the research and check modes.

#include "follow/SeratoFollowController.h"
#include "output/OutputView.h"
#include "scene/RizirazavError.h"

namespace glowmark {

namespace {

constexpr int kMaximumSelections = 128;

}  // namespace

void SeratoFollowController::setScope(const QString& scope, const QList<QUrl>& deniedRoots, bool keepFrame) {
  publish(automaticFollowing_, false);
  stopConnection(keepFrame);
  permissionStore_.reset();

  scopeID_ = scope;
  preferredMode_.reset();
  storedBookmarks_.clear();
  access_ = SeratoLocalMediaAccess(deniedRoots);
  publish(authorizedSelections_, 0);
  updateAccessStatus(std::nullopt);

  storedFallbackIdentity_.reset();
  fallbackURL_.reset();
  publish(fallbackLabel_, QStringLiteral("No fallback video selected"));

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
  if (!restore) return std::nullopt;
  return preferredMode_;
}

void SeratoFollowController::rememberMode(const QString& mode) {
  preferredMode_ = mode;
}

void SeratoFollowController::restoreBookmarks() {
  // Nothing is stored as bookmarks yet, so the grants made in memory are the whole grant set and
  // there is nothing to rebuild them from.
}

void SeratoFollowController::authorizeSelections(const QList<QUrl>& locations) {
  SeratoLocalMediaAccess widened = access_;
  for (const QUrl& location : locations) widened.allow(location);
  const int count = int(widened.files().size() + widened.roots().size());
  if (count > kMaximumSelections)
    throw RizirazavError::message(QStringLiteral("Use fewer than128 video access selections"));
  if (permissionStore_)
    throw RizirazavError::message(QStringLiteral("Saving video access is not available in this build"));
  access_ = std::move(widened);
  publish(authorizedSelections_, count);
  updateAccessStatus(std::nullopt);
}

void SeratoFollowController::setFallbackVideo(const std::optional<QUrl>& location) {
  if (!location) {
    if (permissionStore_)
      throw RizirazavError::message(QStringLiteral("Saving video access is not available in this build"));
    fallback_->stop();
    fallbackURL_.reset();
    storedFallbackIdentity_.reset();
    publish(fallbackLabel_, QStringLiteral("No fallback video selected"));
    return;
  }
  authorizeSelections({*location});
  const std::optional<QUrl> resolved = access_.resolve(location->toLocalFile());
  const std::optional<SeratoMediaIdentity> identity =
      resolved ? SeratoLocalMediaAccess::identity(*resolved) : std::nullopt;
  if (!identity) throw RizirazavError::message(QStringLiteral("Fallback video is not authorized"));
  storedFallbackIdentity_ = identity;
  fallback_->stop();
  fallbackURL_ = resolved;
  publish(fallbackLabel_, resolved->fileName());
}

void SeratoFollowController::chooseFallbackVideo() {
  publish(status_, QStringLiteral("Saving video access is not available in this build"));
}

}  // namespace glowmark
