// The library's thumbnails: drawn off the main thread, published as they arrive.

#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "workspace/ThumbnailMaker.h"
#include "workspace/Workspace.h"

namespace glowmark {

// Outstanding requests are forgotten first, so a picture still being drawn for the old library
// finds no token and is dropped. The empty map clears the old pictures at once.
void Workspace::rebuildThumbnails() {
  forgetThumbnails();
  setThumbnails({});
  for (const SavedCelebration& entry : library_) requestThumbnail(entry.id, entry.scene);
}

void Workspace::requestThumbnail(const QUuid& id, const Scene& scene) {
  const quint64 token = ++thumbnailToken_;
  // Replaces the token of an earlier request for the same id. If token 7 is being drawn when 8 is
  // asked for, the picture for 7 no longer matches when it lands.
  thumbnailTokens_.insert(id, token);
  landedThumbnails_.remove(id);  // an older picture waiting to be published is superseded
  const QPointer<Workspace> self(this);
  thumbnailMaker_->make(scene, [self, id, token](const QImage& picture) {
    if (self) self->thumbnailLanded(id, token, picture);
  });
}

void Workspace::thumbnailLanded(const QUuid& id, quint64 token, const QImage& picture) {
  const auto current = thumbnailTokens_.constFind(id);
  if (current == thumbnailTokens_.cend() || *current != token) return;  // superseded or deleted
  thumbnailTokens_.erase(current);
  const bool listed = std::any_of(library_.cbegin(), library_.cend(),
                                  [&id](const SavedCelebration& entry) { return entry.id == id; });
  if (!listed) return;
  landedThumbnails_.insert(id, picture);
  // A running timer is not restarted, so a steady stream of pictures cannot keep putting off the
  // publication.
  if (!thumbnailPublish_->isActive()) thumbnailPublish_->start();
}

// Merges the waiting pictures into a copy and sets it once, so a batch causes one change signal.
void Workspace::publishThumbnails() {
  if (landedThumbnails_.isEmpty()) return;
  QHash<QUuid, QImage> pictures = thumbnails_;
  for (auto it = landedThumbnails_.cbegin(); it != landedThumbnails_.cend(); ++it)
    pictures.insert(it.key(), it.value());
  landedThumbnails_.clear();
  setThumbnails(pictures);
}

void Workspace::forgetThumbnails() {
  thumbnailTokens_.clear();
  landedThumbnails_.clear();
  thumbnailPublish_->stop();
}

}  // namespace glowmark
