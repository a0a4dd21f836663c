/*
 * Finds what interrupted recordings left in a folder and turns it back into visible movies. Names
 * that fit one of two UUID patterns are picked from the listing, and each file is claimed by
 * descriptor and lock before it is touched. An unfinished copy is then deleted, while a hidden
 * movie is renamed. The name builders and the matchers have to agree on one format, because the
 * matchers alone decide which files recovery handles.
 */
#include "output/RecordingRecovery.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <algorithm>

#include "platform/files/FolderHandle.h"
#include "platform/files/UserFileMode.h"

namespace glowmark {

namespace recording_files {

namespace {

// Upper-case digits only, as canonical() writes them; a name with lower-case digits does not match
// and is left alone.
const QString kUuid = QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

QString canonical(const QUuid& id) {
  return id.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

QString hiddenName(const QUuid& id) {
  return QStringLiteral(".Glowmark-recording-") + canonical(id) + QStringLiteral(".mp4");
}

QString finishingName(const QUuid& id) {
  return QStringLiteral(".Glowmark-finishing-") + canonical(id) + QStringLiteral(".mp4");
}

bool isHiddenName(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^\\.Glowmark-recording-") + kUuid +
                                          QStringLiteral("\\.mp4$"));
  return pattern.match(name).hasMatch();
}

bool isFinishingName(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^\\.Glowmark-finishing-") + kUuid +
                                          QStringLiteral("\\.mp4$"));
  return pattern.match(name).hasMatch();
}

QString recoveredName(const QString& stem, int attempt) {
  return attempt <= 1 ? QStringLiteral("%1 (recovered).mp4").arg(stem)
                      : QStringLiteral("%1 (recovered %2).mp4").arg(stem).arg(attempt);
}

}  // namespace recording_files

namespace {

// Bounds the search for a free name. If every candidate is taken, the movie keeps its hidden name
// and is not reported.
constexpr int kMostNameAttempts = 1000;

// A leftover of this user's that no running recording holds: its descriptor,
// locked, or -1.
int claim(const platform::FolderHandle& folder, const QString& name) {
  const int fd = folder.openForReading(name);
  if (fd < 0) return -1;
  struct stat st;
  // LOCK_NB makes a lock held elsewhere fail at once, so the file is skipped instead of waited
  // for. The lock lasts as long as the descriptor, so the caller keeps it open until the file is
  // moved or removed.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::vector<RecoveredRecording> recoverUnfinishedRecordings(
    const QString& folderPath, const std::function<QString(const QString& hiddenName)>& stemFor) {
  std::vector<RecoveredRecording> recovered;
  const platform::FolderHandle folder(folderPath);
  if (!folder.isOpen()) return recovered;
  QStringList names = QDir(folderPath).entryList(QDir::Files | QDir::Hidden | QDir::System);
  std::sort(names.begin(), names.end());
  for (const QString& name : names) {
    const bool hidden = recording_files::isHiddenName(name);
    if (!hidden && !recording_files::isFinishingName(name)) continue;
    const int fd = claim(folder, name);
    if (fd < 0) continue;
    if (!hidden) {
      // Half a copy: its movie is still complete in the hidden file.
      folder.remove(name);
      ::close(fd);
      continue;
    }
    const QString stem = stemFor(name);
    for (int attempt = 1; attempt <= kMostNameAttempts; ++attempt) {
      const QString target = recording_files::recoveredName(stem, attempt);
      const auto moved = folder.moveWithoutReplacing(name, target);
      // Only a taken name leads to the next number; any other failure ends the search and the file
      // goes unreported.
      if (moved.result == platform::FolderHandle::MoveResult::destinationExists) continue;
      if (moved.result == platform::FolderHandle::MoveResult::moved) {
        ::fchmod(fd, platform::userFileMode());
        recovered.push_back({name, target});
      }
      break;
    }
    ::close(fd);
  }
  // One sync after the loop covers all the renames; a pass that only removed copies skips it.
  if (!recovered.empty()) folder.syncEntries();
  return recovered;
}

}  // namespace glowmark
