#include "platform/files/FileIdentityBookmark.h"

namespace glowmark::platform {
namespace {

const QByteArray kMagic = QByteArrayLiteral("glowmark-file-bookmark 1\n");
constexpr qsizetype kMaximumPathBytes = 4096;

}  // namespace

QByteArray makeFileBookmark(const QString& canonicalPath) {
  return kMagic + canonicalPath.toUtf8();
}

std::optional<ResolvedFileBookmark> resolveFileBookmark(const QByteArray& bookmark) {
  if (!bookmark.startsWith(kMagic)) return std::nullopt;
  const QByteArray bytes = bookmark.mid(kMagic.size());
  if (bytes.isEmpty() || bytes.size() > kMaximumPathBytes || bytes.contains('\0') || !bytes.startsWith('/'))
    return std::nullopt;
  const QString stored = QString::fromUtf8(bytes);
  if (stored.toUtf8() != bytes) return std::nullopt;  // not valid UTF-8
  const QString path = canonicalPath(stored);
  if (!fileIdentity(path)) return std::nullopt;
  return ResolvedFileBookmark{.path = path, .stale = path != stored};
}

bool startFileAccess(const QString& path, const FileIdentity& stored) {
  const auto current = fileIdentity(path);
  return current && sameFileObject(*current, stored);
}

}  // namespace glowmark::platform
