#pragma once

// Stored grants. Linux has no bookmarks that carry an access right, so a
// stored grant keeps the canonical path (in these bytes) beside the item's
// identity (stored apart by the caller), and starting access re-checks that
// identity: a grant is honoured only while the path still names the same
// file-system object.

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/files/FileIdentity.h"

namespace glowmark::platform {

// The bookmark bytes for a canonical absolute path.
QByteArray makeFileBookmark(const QString& canonicalPath);

struct ResolvedFileBookmark {
  // Canonical form of the stored path as it resolves now.
  QString path;
  // The stored path no longer is the canonical one (a folder on the way was
  // replaced by a link); the grant should be stored again.
  bool stale = false;
};

// The location of a bookmark whose item exists now (nothing is mounted to find
// it); none for foreign bytes, an unusable path or a missing item.
std::optional<ResolvedFileBookmark> resolveFileBookmark(const QByteArray& bookmark);

// True when the item at the path is still the stored object.
bool startFileAccess(const QString& path, const FileIdentity& stored);

}  // namespace glowmark::platform
