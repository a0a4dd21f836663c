/*
 * Vets a library file and the folders that lead to it, and returns either a resolved path or a
 * refusal text. The file is examined first without following a link, then each folder up to the
 * root, and finally the file is opened through the resolved path and compared with the first look.
 * The first failed check ends the work, and only the last return carries a path.
 */
#include "output/TrustedLibraryPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace glowmark {

namespace {

// Refusals reach the operator's status line, which names an item by its last component only.
std::string shownName(const std::string& path) {
  // "/opt/lib/" is shown as "lib", while "/" stays as it is.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::string::size_type slash = trimmed.rfind('/');
  return slash == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(slash + 1);
}

TrustedLibraryPath refuse(const std::string& path, const char* reason) {
  return {.path = {}, .refusal = "\u201c" + shownName(path) + "\u201d: refused: " + reason};
}

// The file system's own error, read before anything else can change errno.
TrustedLibraryPath unreadable(const std::string& path) {
  const int error = errno;
  return {.path = {},
          .refusal = "Could not read \u201c" + shownName(path) + "\u201d: " + std::strerror(error)};
}

bool ownedByUs(const struct stat& st) {
  return st.st_uid == 0 || st.st_uid == geteuid();
}
// Either bit is enough: mode 0775 counts as writable by others, 0755 does not.
bool writableByOthers(const struct stat& st) {
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

TrustedLibraryPath trustLibraryPath(const std::string& path) {
  if (path.empty()) return refuse(path, "no file named");
  struct stat file {};
  // stat() would follow a link and report its target, so the link test below could not work.
  if (lstat(path.c_str(), &file) != 0) return unreadable(path);
  if (S_ISLNK(file.st_mode)) return refuse(path, "it is a symbolic link");
  if (!S_ISREG(file.st_mode)) return refuse(path, "not a regular file");
  if (!ownedByUs(file)) return refuse(path, "owned by another user");
  if (writableByOthers(file)) return refuse(path, "writable by other users");

  const std::string::size_type slash = path.rfind('/');
  // "libx.so" gives ".", "/libx.so" gives "/", and "/opt/x/libx.so" gives "/opt/x".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Makes the folder absolute and free of links and dots, so that cutting at the last slash below
  // yields the real parent. realpath() allocates the result, hence free().
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(folder.c_str(), nullptr), &std::free);
  if (!resolved) return unreadable(folder);

  // Each folder on the resolved chain, the file's own first, "/" last.
  std::string current = resolved.get();
  for (;;) {
    struct stat dir {};
    if (lstat(current.c_str(), &dir) != 0) return unreadable(current);
    if (!S_ISDIR(dir.st_mode)) return refuse(current, "not a folder");
    if (!ownedByUs(dir)) return refuse(current, "folder owned by another user");
    if (writableByOthers(dir)) return refuse(current, "folder writable by other users");
    if (current == "/") break;
    const std::string::size_type up = current.rfind('/');
    // From "/usr/lib" the walk goes to "/usr" and then "/". A slash at position 0 needs its own
    // case, as the cut would leave an empty string.
    current = up == 0 ? "/" : current.substr(0, up);
  }

  // A file directly under "/" gets no second slash.
  const std::string canonical =
      std::string(resolved.get()) + (std::strcmp(resolved.get(), "/") == 0 ? "" : "/") + name;
  // The file reached through the resolved folders must be the one checked above.
  const int fd = open(canonical.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return unreadable(canonical);
  struct stat opened {};
  // Device and inode number together identify a file, so another one put under the same name is
  // noticed.
  const bool same = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == file.st_dev &&
                    opened.st_ino == file.st_ino;
  close(fd);
  if (!same) return refuse(path, "changed while it was checked");
  return {.path = canonical, .refusal = {}};
}

}  // namespace glowmark
