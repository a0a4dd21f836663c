#pragma once

// Opening a media file that another process named. The path has already been
// resolved to its canonical form and authorized; between that check and the
// open, any component could be swapped for a symbolic link or the file for
// another one. So the path is opened one component at a time without following
// any link, and the descriptor itself must still be the authorized object.
// Decoders then read from this descriptor, never from the path again.

#include <QString>
#include <optional>

#include "platform/files/FileIdentity.h"

namespace glowmark::platform {

// Owns one file descriptor and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

struct VerifiedFile {
  UniqueFd descriptor;
  FileIdentity identity;
};

// Opens a canonical absolute path read-only (close-on-exec, blocking reads).
// Fails when any component is a symbolic link, "." or "..", when the item is
// not a regular file, or when `expected` is given and the descriptor's identity
// is not the same object. On failure `error` gets a short reason and `errorCode` the errno
// value it stands for: the system's own, ELOOP for a symbolic link, EINVAL for a path that is
// not canonical or absolute, EISDIR or ENODEV for an item that is no regular file, and ESTALE
// for a file that is not the expected object.
std::optional<VerifiedFile> openCanonicalNoFollow(const QString& canonicalPath,
                                                  const std::optional<FileIdentity>& expected,
                                                  QString* error = nullptr, int* errorCode = nullptr);

}  // namespace glowmark::platform
