#pragma once

// Which local movies a deck may open. The DJ software reports each deck's
// video path; it opens nothing by itself. A path resolves only into a granted
// file or folder whose recorded identity still matches, to a regular movie file
// on local storage, never inside the program's private folders.
//
// Every location is held in canonical form (standardized, symbolic links
// resolved) and containment is decided on path components, never on text
// prefixes. Deck engines open the resolved path with
// platform::openCanonicalNoFollow and the identity taken just before, and
// decode from that descriptor.

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "serato/SeratoMediaIdentity.h"

namespace glowmark {

class SeratoLocalMediaAccess {
 public:
  // The denied roots are the folders "Tessaloom Companion" and "Parlovane" in
  // the user's application data folder, then the extra roots, without repeats.
  explicit SeratoLocalMediaAccess(const QList<QUrl>& extraDeniedRoots = {});

  // Granted folders and files in grant order, canonical, without duplicates.
  const QList<QUrl>& roots() const { return roots_; }
  const QList<QUrl>& files() const { return files_; }
  // As given; canonicalized each time they are used.
  const QList<QUrl>& deniedRoots() const { return deniedRoots_; }
  // The identity of each granted folder and file when it was granted.
  const QHash<QUrl, SeratoMediaIdentity>& identities() const { return identities_; }

  // Grants a folder or a single movie file. Throws RizirazavError, or
  // platform::FileError when the item cannot be read, and then leaves the grant
  // set unchanged.
  void allow(const QUrl& url);

  // The canonical location of an authorized local movie for a deck's reported
  // path, or none.
  std::optional<QUrl> resolve(const std::optional<QString>& path) const;

  // Forgets every grant; the denied roots stay.
  void clear();

  // The lasting identity of the item at a file location (a final link not
  // followed), or none when its status cannot be read: it knows the item again
  // after its volume was mounted again (platform::lastingFileIdentity).
  static std::optional<SeratoMediaIdentity> identity(const QUrl& url);

  // Whether the location's file name names a movie type, as the decks' paths are judged: a
  // name of movie types only, or of a movie type among types that are no sound (".ts"); a name
  // that may be sound (".ogg") or that names no type is no movie. The file is not looked at.
  // Granting and resolving also ask a file's content where its name names other types too.
  static bool isMovie(const QUrl& url);

 private:
  bool matches(const QUrl& url) const;
  QList<QStringList> deniedComponents() const;

  QList<QUrl> roots_;
  QList<QUrl> files_;
  QList<QUrl> deniedRoots_;
  QHash<QUrl, SeratoMediaIdentity> identities_;
};

}  // namespace glowmark
