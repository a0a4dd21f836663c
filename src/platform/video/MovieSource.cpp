#include "platform/video/MovieSource.h"

namespace glowmark::platform {

MovieSource MovieSource::file(const QString& path) {
  return MovieSource(path, nullptr);
}

MovieSource MovieSource::descriptor(std::shared_ptr<const UniqueFd> descriptor, const QString& path) {
  return MovieSource(path, std::move(descriptor));
}

}  // namespace glowmark::platform
