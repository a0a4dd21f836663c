#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace glowmark::platform {

// The first half of an atomic private write, for a caller that must do
// something else between writing and replacing: the bytes go to a new
// temporary file beside `path` (created exclusively with mode 0600 before
// anything is written, flushed to disk), and only commit() renames it over
// `path`. A staged file that is never committed is removed when the object
// goes, so `path` keeps what it held. Throws FileError.
class StagedPrivateFile {
 public:
  StagedPrivateFile(const QString& path, const QList<QByteArray>& parts);
  ~StagedPrivateFile();
  StagedPrivateFile(const StagedPrivateFile&) = delete;
  StagedPrivateFile& operator=(const StagedPrivateFile&) = delete;

  // Puts the staged bytes at `path` and flushes the folder. Throws FileError;
  // the temporary file is then removed.
  void commit();
  // Removes the temporary file now (nothing when committed already).
  void discard();
  // The temporary file's path while staged, else empty.
  QString temporaryPath() const;

 private:
  QString path_;
  QByteArray tempName_;
  int folderFd_ = -1;
  bool staged_ = false;
};

// Replaces the file at `path` with `bytes` in one step, readable and writable
// by its owner only (mode 0600). The bytes go to a new temporary file in the
// same folder, created with mode 0600 before anything is written, then flushed
// to disk and renamed over `path`; the folder is flushed last, so the new name
// survives a power cut. On any failure the temporary file is removed, the file
// at `path` is left as it was, and FileError says what went wrong. The folder
// must exist; callers make it private first (PrivateFolder::ensure).
void writePrivateFileAtomically(const QString& path, const QByteArray& bytes);

// The same, with the file's bytes given as consecutive parts, so that large
// shared buffers are written without first being joined.
void writePrivateFileAtomically(const QString& path, const QList<QByteArray>& parts);

// Removes what writes of `path` that never finished (the process was killed mid-write)
// left beside it: files of exactly the temporary names above (".<name>.XXXXXXXX.tmp"),
// and of those only regular files owned by this user; a symbolic link is never followed.
// Returns how many were removed. Call only while nothing writes `path`.
//
// The first write of a path in a process does this by itself, so no writer's leftovers
// outlive its next run; an owner whose file may go unwritten for a whole run calls it
// when it starts. Writes of one path are never concurrent (they would race for the
// content anyway).
int removeLeftoverTemporaryFiles(const QString& path);

// Finishes a write of `path` that a kill cut off after its temporary file was complete
// and flushed but before the rename: the first leftover temporary file (as above) of at
// most `maxBytes` whose bytes `wanted` accepts replaces `path`, and the folder is
// flushed. Returns those bytes, or none when no leftover is wanted or the rename fails.
// Call only while nothing writes `path`.
std::optional<QByteArray> completeInterruptedWrite(const QString& path, qint64 maxBytes,
                                                   const std::function<bool(const QByteArray&)>& wanted);

// A test seam: the steps after which a write's effect on disk changes, in order. The
// observer is told of each as it completes, so that a test can stop the process there as
// a kill would; none is set in the application.
enum class PrivateWriteStep {
  temporaryFlushed,  // the temporary file holds every byte, flushed
  renamed,           // it replaced the file
  folderFlushed,     // the folder's entry is durable
};
using PrivateWriteObserver = void (*)(PrivateWriteStep step, const QString& path);
void setPrivateWriteObserver(PrivateWriteObserver observer);

}  // namespace glowmark::platform
