/*
 * Adapts SeratoLocalMediaAccess to the guest media interface by turning path strings into local
 * file URLs and back, and file errors into RizirazavError; the grants themselves live in access_.
 */
#include "serato/SeratoGuestMediaAccess.h"

#include "platform/files/FileError.h"
#include "scene/RizirazavError.h"

namespace glowmark {

namespace {

QList<QUrl> folders(const QStringList& paths) {
  QList<QUrl> urls;
  for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
  return urls;
}

}  // namespace

SeratoGuestMediaAccess::SeratoGuestMediaAccess(const QStringList& deniedRoots)
    : access_(folders(deniedRoots)) {}

void SeratoGuestMediaAccess::allow(const QString& path) {
  // A path that is not absolute is no local file location at all.
  try {
    // A relative path such as "clips/a.mov" becomes a URL without a file scheme, which the wrapped
    // object refuses with its own text.
    access_.allow(path.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(path) : QUrl(path));
  } catch (const platform::FileError& error) {
    throw RizirazavError::message(error.localizedDescription());
  }
}

std::optional<QString> SeratoGuestMediaAccess::resolve(const QString& path) const {
  const auto location = access_.resolve(path);
  if (!location) return std::nullopt;
  return location->toLocalFile();
}

std::unique_ptr<GuestMediaAccess> SeratoGuestMediaAccess::make(const QStringList& deniedRoots) {
  return std::make_unique<SeratoGuestMediaAccess>(deniedRoots);
}

}  // namespace glowmark
