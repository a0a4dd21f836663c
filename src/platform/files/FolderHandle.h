#pragma once

#include <QString>

namespace glowmark::platform {

// One folder held open by descriptor, so that files created in it and moved
// within it stay in that folder even when its path is renamed meanwhile.
class FolderHandle {
 public:
  // Whether a symbolic link at the last component of the folder's path is followed.
  enum class Link { follow, refuse };

  // Opens `path` as a folder; check isOpen() and errorNumber() (ELOOP for a
  // refused link).
  explicit FolderHandle(const QString& path, Link link = Link::follow);
  ~FolderHandle();
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int errorNumber() const { return openError_; }
  const QString& path() const { return path_; }

  // A new file `name` (a single path component) opened for writing with mode 0600.
  // Never follows a symbolic link and never opens a file that exists already.
  // The descriptor (close-on-exec), or -1 with errno set.
  int createExclusive(const QString& name) const;

  // `name` opened for reading, when it is a regular file (never through a symbolic
  // link, never blocking on a pipe). The descriptor (close-on-exec), or -1 with errno set.
  int openForReading(const QString& name) const;

  // True when something, a dangling symbolic link included, is at `name`.
  bool exists(const QString& name) const;

  // Removes `name`; 0, or an errno value.
  int remove(const QString& name) const;

  enum class MoveResult { moved, destinationExists, failed };
  struct MoveOutcome {
    MoveResult result = MoveResult::failed;
    int error = 0;  // errno when failed
  };

  // Moves `from` to `to` in this folder without ever replacing a file at `to`:
  // a rename that refuses an existing target, or, where the file system lacks
  // one, a hard link followed by removing the old name.
  MoveOutcome moveWithoutReplacing(const QString& from, const QString& to) const;

  // The fallback on its own: link `from` as `to` (refused when `to` exists), then
  // remove `from`.
  MoveOutcome linkThenUnlink(const QString& from, const QString& to) const;

  // Renames `from` to `to` in this folder, replacing what is at `to`: only for
  // names that are the caller's own. 0, or an errno value.
  int replace(const QString& from, const QString& to) const;

  // Makes the folder's entries durable (after a create or a move).
  void syncEntries() const;

 private:
  QString path_;
  int fd_ = -1;
  int openError_ = 0;
};

// The system's description of an errno value, for messages.
QString systemErrorText(int error);

}  // namespace glowmark::platform
