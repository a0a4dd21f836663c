/*
 * Keeps the set of video files and folders the user has granted and decides whether a path falls
 * under one of them. allow stores a canonical location together with the identity of the item
 * found there. resolve canonicalizes a requested path and accepts it only if a grant covers it and
 * the granted item still has that identity. Denied folders take precedence over grants in both.
 */
#include "serato/SeratoLocalMediaAccess.h"

#include <QStandardPaths>

#include "platform/files/FileError.h"
#include "platform/files/FileIdentity.h"
#include "platform/files/MovieFileType.h"
#include "scene/RizirazavError.h"

namespace glowmark {
namespace {

// Counted in UTF-8 bytes, not characters: 2100 letters of two bytes each make 4200 and are
// refused.
constexpr qsizetype kMaximumPathBytes = 4096;

[[noreturn]] void refuse(const char* text) {
  throw RizirazavError::message(QString::fromUtf8(text));
}

QString canonicalOf(const QUrl& url) {
  return platform::canonicalPath(url.toLocalFile());
}

QStringList componentsOf(const QString& path) {
  return platform::pathComponents(platform::standardizedPath(path));
}

bool isLocalAbsoluteFile(const QUrl& url) {
  return url.isLocalFile() && url.host().isEmpty() && url.toLocalFile().startsWith(QLatin1Char('/'));
}

}  // namespace

SeratoLocalMediaAccess::SeratoLocalMediaAccess(const QList<QUrl>& extraDeniedRoots) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  QList<QUrl> candidates{QUrl::fromLocalFile(data + QStringLiteral("/Tessaloom Companion")),
                         QUrl::fromLocalFile(data + QStringLiteral("/Parlovane"))};
  candidates.append(extraDeniedRoots);
  QStringList seen;
  for (const QUrl& root : candidates) {
    const QString canonical = canonicalOf(root);
    // Duplicates are found by canonical path, but the root is stored as given, since
    // deniedComponents canonicalizes it again on each call.
    if (seen.contains(canonical)) continue;
    seen.append(canonical);
    deniedRoots_.append(root);
  }
}

QList<QStringList> SeratoLocalMediaAccess::deniedComponents() const {
  QList<QStringList> result;
  for (const QUrl& root : deniedRoots_) result.append(componentsOf(canonicalOf(root)));
  return result;
}

void SeratoLocalMediaAccess::allow(const QUrl& url) {
  if (!isLocalAbsoluteFile(url)) refuse("Select a local video or video folder");
  const QString canonical = canonicalOf(url);
  const QUrl location = QUrl::fromLocalFile(canonical);

  int error = 0;
  const auto facts = platform::fileFacts(canonical, &error);
  // The file system's own error, naming the item as it was chosen.
  if (!facts)
    throw platform::FileError::fromErrno(QStringLiteral("Could not read \u201c") +
                                             platform::displayName(url.toLocalFile()) +
                                             QStringLiteral("\u201d"),
                                         error);
  if (!facts->volumeIsLocal) refuse("Only already-mounted local video storage can be authorized");

  const QStringList components = componentsOf(canonical);
  for (const QStringList& denied : deniedComponents()) {
    // Tested both ways. With /a/b denied, /a/b/c is refused for lying inside it and /a for
    // containing it. Comparing whole components keeps /a/bc unaffected.
    if (platform::hasComponentPrefix(components, denied) || platform::hasComponentPrefix(denied, components))
      refuse("Private app caches and broad folders containing them cannot be authorized as DJ media");
  }

  // Taken before anything is stored, so a refusal leaves the earlier grants as they were.
  const auto itemIdentity = identity(location);
  if (!itemIdentity) refuse("Selected video storage identity is unavailable");

  if (facts->isDirectory) {
    if (!roots_.contains(location)) roots_.append(location);
  } else {
    if (!facts->isRegularFile || !platform::isMovieFile(canonical))
      refuse("Select a regular local video file");
    if (!files_.contains(location)) files_.append(location);
  }
  // Replaces an earlier identity, so allowing a location again renews a grant whose item has been
  // exchanged. The key must be the same canonical URL that the lists hold, because matches looks
  // it up.
  identities_.insert(location, *itemIdentity);
}

std::optional<QUrl> SeratoLocalMediaAccess::resolve(const std::optional<QString>& path) const {
  if (!path || !path->startsWith(QLatin1Char('/')) || path->contains(QChar(0)) ||
      path->toUtf8().size() > kMaximumPathBytes)
    return std::nullopt;
  const QString canonical = platform::canonicalPath(*path);
  const QUrl location = QUrl::fromLocalFile(canonical);
  if (platform::movieName(canonical) == platform::MovieName::none) return std::nullopt;

  const QStringList components = componentsOf(canonical);
  // One direction is enough here: grants were tested against containing folders in allow, and this
  // path has to name a file.
  for (const QStringList& denied : deniedComponents())
    if (platform::hasComponentPrefix(components, denied)) return std::nullopt;

  // A file grant that no longer matches does not settle the matter; a granted folder above the
  // file can still admit it.
  bool granted = files_.contains(location) && matches(location);
  for (qsizetype i = 0; !granted && i < roots_.size(); ++i) {
    // A folder that contains the file but no longer matches is passed over.
    granted =
        platform::hasComponentPrefix(components, componentsOf(roots_[i].toLocalFile())) && matches(roots_[i]);
  }
  if (!granted) return std::nullopt;

  // Read anew on each call, because a folder grant says nothing about the kind of item now at this
  // path.
  const auto facts = platform::fileFacts(canonical);
  if (!facts || !facts->isRegularFile || !facts->volumeIsLocal) return std::nullopt;
  // Only now, inside a grant, may the file's content be read where its name leaves its type open.
  if (!platform::isMovieFile(canonical)) return std::nullopt;
  return location;
}

// Drops the grants and their identities together; the denied folders stay in force.
void SeratoLocalMediaAccess::clear() {
  roots_.clear();
  files_.clear();
  identities_.clear();
}

std::optional<SeratoMediaIdentity> SeratoLocalMediaAccess::identity(const QUrl& url) {
  if (!url.isLocalFile()) return std::nullopt;
  const auto current = platform::lastingFileIdentity(url.toLocalFile());
  if (!current) return std::nullopt;
  return SeratoMediaIdentity::from(*current);
}

bool SeratoLocalMediaAccess::matches(const QUrl& url) const {
  const auto stored = identities_.constFind(url);
  // A location without a recorded identity, or one whose identity cannot be read now, does not
  // match.
  if (stored == identities_.constEnd()) return false;
  const auto current = identity(url);
  return current && *current == *stored;
}

bool SeratoLocalMediaAccess::isMovie(const QUrl& url) {
  // The DJ software reports a deck's audio path as sound: a name that may be sound or a movie
  // is taken for sound there.
  const platform::MovieName name = platform::movieName(url.fileName());
  return name == platform::MovieName::movie || name == platform::MovieName::ambiguous;
}

}  // namespace glowmark
