/*
 * Builds a MovieSource either by opening a path or by taking over a descriptor the caller already
 * has; both ways give MediaFileHandle the same movie texts for its failures, so the messages don't
 * depend on the route.
 */
#include "platform/video/MovieSource.h"

#include "platform/video/MovieError.h"

namespace glowmark::platform {

MediaFileTexts movieFileTexts() {
  return MediaFileTexts{.notFound = movie_text::notFound,
                        .notOpenable = movie_text::notAMovie,
                        .unsupported = movie_text::unsupported,
                        .changed = movie_text::changed};
}

MovieSource MovieSource::open(const QString& path) {
  return MovieSource(path, MediaFileHandle::open(path, movieFileTexts()));
}

MovieSource MovieSource::descriptor(UniqueFd descriptor, const QString& path) {
  return MovieSource(path, MediaFileHandle::adopt(std::move(descriptor), movieFileTexts()));
}

}  // namespace glowmark::platform
