#pragma once

// Stored grants. Linux has no bookmarks that carry an access right, so a
// stored grant keeps the canonical path and the item's lasting identity (device,
// inode, file system, and the volume's UUID with the item's place on it where
// inode numbers do not last) in a small versioned blob, and starting access
// re-checks that identity: a grant is honoured only while the path still names
// the same file-system object.

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/files/FileIdentity.h"

namespace glowmark::platform {

// The largest blob that is ever made or read.
constexpr qsizetype kMaximumFileBookmarkBytes = 4096 + 256;

// The bookmark bytes for a canonical absolute path and the identity of the item
// it names now. Throws FileError (ENAMETOOLONG) for a path too long to store.
QByteArray makeFileBookmark(const QString& canonicalPath, const FileIdentity& identity);

struct ResolvedFileBookmark {
  // Canonical form of the stored path as it resolves now.
  QString path;
  // The stored path no longer is the canonical one (a folder on the way was
  // replaced by a link); the grant should be stored again.
  bool stale = false;
  // The identity stored in the blob (none in blobs of the first version, which
  // held only the path).
  std::optional<FileIdentity> identity;
};

// The location of a bookmark whose item exists now (nothing is mounted to find
// it); none for foreign or oversized bytes, an unusable path or a missing item.
std::optional<ResolvedFileBookmark> resolveFileBookmark(const QByteArray& bookmark);

// True when the item at the path is still the stored object.
bool startFileAccess(const QString& path, const FileIdentity& stored);

}  // namespace glowmark::platform
