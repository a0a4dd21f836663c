#pragma once

// Whether a file is a movie. The type database knows types by file-name pattern and by
// content; some names belong to a movie type and to others (".ts" is an MPEG transport stream
// and a Qt translation file, ".ogg" sound or a movie), and only the content tells them apart.

#include <QMimeType>
#include <QString>

namespace glowmark::platform {

enum class MovieName {
  none,          // no type of the name is a movie type
  movie,         // every type of the name is a movie type
  ambiguous,     // a movie type among other types, none of them a sound type (".ts")
  soundOrMovie,  // a movie type and a sound type (".ogg", ".mp2")
};

// What the types of a file name (its last component) say.
MovieName movieName(const QString& fileName);

// A movie type: video/… or a kind of it.
bool isMovieType(const QMimeType& type);

// The most bytes read from the start of a file to judge its content, as the type database's
// own content rules look no further.
constexpr qint64 kMovieContentBytes = 16 * 1024;

// Whether the first bytes of an open regular file are a movie's by the type database's content
// rules; the file offset is left where it was.
bool contentIsMovie(int descriptor);

// Whether the regular file at a canonical absolute path is a movie: a name of movie types only,
// or a name of a movie type among others whose content is a movie's. The content is read through
// a descriptor opened without following any link, and its verdict is kept for as long as the file
// keeps its device, inode, size and modification time, so that asking again costs one status read.
bool isMovieFile(const QString& canonicalPath);

}  // namespace glowmark::platform
