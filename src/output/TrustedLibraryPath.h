#pragma once

#include <string>

namespace glowmark {

// The outcome of vetting a shared library before it is loaded into the process.
// Loading runs the library's code with the program's rights, so a library that
// someone else could have replaced is refused.
struct TrustedLibraryPath {
  std::string path;     // the file to load (symbolic links of its folders resolved), when trusted
  // Why it is not trusted, naming the file or folder by its last component only:
  // "“<name>”: refused: <reason>", or "Could not read “<name>”: <system reason>"; empty when trusted.
  std::string refusal;

  bool trusted() const { return refusal.empty(); }
};

// Trusts `path` when it is a regular file itself (not a symbolic link), owned by
// root or the effective user and writable by no one else, and every folder from
// its own up to "/" (after resolving symbolic links) is owned by root or the
// effective user and writable by no one else, sticky or not. Then no other user
// can swap the file between this check and the load of the returned path.
TrustedLibraryPath trustLibraryPath(const std::string& path);

}  // namespace glowmark
