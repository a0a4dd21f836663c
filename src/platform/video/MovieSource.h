#pragma once

#include <QString>
#include <memory>

#include "platform/files/FileIdentityOpen.h"

namespace glowmark::platform {

// Where the bytes of a movie come from: a local file path, opened by the library with only the
// file protocol allowed, or a descriptor that the caller opened and checked beforehand. A
// descriptor is read with positioned reads only, so every decoder of one movie can share it;
// it is never opened again by name.
class MovieSource {
 public:
  static MovieSource file(const QString& path);
  // `path` only names the movie (for path() and diagnostics); it is never opened.
  static MovieSource descriptor(std::shared_ptr<const UniqueFd> descriptor, const QString& path);

  const QString& path() const { return path_; }
  bool isDescriptor() const { return descriptor_ != nullptr; }
  // The descriptor, or −1 for a file source.
  int descriptorValue() const { return descriptor_ ? descriptor_->get() : -1; }
  const std::shared_ptr<const UniqueFd>& sharedDescriptor() const { return descriptor_; }

 private:
  MovieSource(QString path, std::shared_ptr<const UniqueFd> descriptor)
      : path_(std::move(path)), descriptor_(std::move(descriptor)) {}

  QString path_;
  std::shared_ptr<const UniqueFd> descriptor_;
};

}  // namespace glowmark::platform
