#pragma once

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

namespace glowmark {

// The files a recording keeps beside its destination while it is written and
// finished, and what becomes of them when a recording never finished (the
// process was killed or the power went).
namespace recording_files {

// ".Glowmark-recording-<UUID>.mp4": the movie being written.
QString hiddenName(const QUuid& id);
// ".Glowmark-finishing-<UUID>.mp4": its regular copy being made at a normal stop.
QString finishingName(const QUuid& id);
bool isHiddenName(const QString& name);
bool isFinishingName(const QString& name);

// The visible name a recovered movie gets: "<stem> (recovered).mp4", then
// "<stem> (recovered 2).mp4" and so on.
QString recoveredName(const QString& stem, int attempt);

}  // namespace recording_files

struct RecoveredRecording {
  QString hiddenName;     // what it was left as
  QString recoveredName;  // where it is now, in the same folder
};

// In `folder`, moves every hidden movie that a recording left unfinished to a
// visible name that no file has (never replacing one), with the mode the user's
// umask gives, and removes the regular copies a killed finish left half made.
// Only regular files of this user count, never through a link, and never one
// still in use: a recording that runs holds a lock on its files. `stemFor` names
// the movie from its hidden file's name (the name the operator chose, without
// ".mp4"). Returns what was recovered, in the order of the hidden names.
std::vector<RecoveredRecording> recoverUnfinishedRecordings(
    const QString& folder, const std::function<QString(const QString& hiddenName)>& stemFor);

}  // namespace glowmark
