/*
 * Keeps the list of recordings begun, and turns it into JSON and back. note puts the newest entry
 * first in both lists and cuts them to their limits, so the oldest entries fall off the end. read
 * keeps that order when it rebuilds the lists, and stemFor takes the first usable match, which is
 * thus the most recent one.
 */
#include "workspace/RecordingJournal.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "platform/files/AtomicPrivateFile.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/FileError.h"

namespace glowmark {

namespace {

constexpr qint64 kMostBytes = 1 << 20;

}  // namespace

void RecordingJournal::note(const Recording& recording) {
  // Removing before inserting moves a known folder to the front and leaves no duplicate.
  folders.erase(std::remove(folders.begin(), folders.end(), recording.folder), folders.end());
  folders.insert(folders.begin(), recording.folder);
  if (folders.size() > size_t(kMostFolders)) folders.resize(size_t(kMostFolders));
  recordings.erase(std::remove_if(recordings.begin(), recordings.end(),
                                  [&recording](const Recording& r) {
                                    if (r.folder != recording.folder) return false;
                                    // A recording noted first without a hidden name and again with
                                    // one takes the place of its first entry. Two entries with
                                    // different hidden names both stay, even under one chosen
                                    // name.
                                    if (recording.hiddenName && r.hiddenName)
                                      return *r.hiddenName == *recording.hiddenName;
                                    return !r.hiddenName && r.chosenName == recording.chosenName;
                                  }),
                   recordings.end());
  recordings.insert(recordings.begin(), recording);
  if (recordings.size() > size_t(kMostRecordings)) recordings.resize(size_t(kMostRecordings));
}

QString RecordingJournal::stemFor(const QString& folder, const QString& hiddenName) const {
  for (const Recording& r : recordings) {
    // An entry without a hidden name is unequal to every string, so it is passed over here.
    if (r.folder != folder || r.hiddenName != hiddenName) continue;
    QString stem = r.chosenName;
    // "Set.MP4" gives "Set". A bare ".mp4" leaves nothing, so the search goes on and may end at
    // the default name.
    if (stem.endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive)) stem.chop(4);
    if (!stem.isEmpty()) return stem;
  }
  return QStringLiteral("Glowmark-set");
}

RecordingJournal RecordingJournal::read(const QString& path) {
  RecordingJournal journal;
  QByteArray bytes;
  try {
    bytes = platform::readFileBounded(path, kMostBytes);
  } catch (const platform::FileError&) {
    return journal;
  }
  // Bytes that are no JSON object give an empty object, and both loops then do nothing.
  const QJsonObject root = QJsonDocument::fromJson(bytes).object();
  for (const QJsonValue& value : root.value(QStringLiteral("folders")).toArray()) {
    const QString folder = value.toString();
    // Entries are checked one by one: a relative folder is dropped and the rest are still read.
    if (!folder.isEmpty() && QFileInfo(folder).isAbsolute() && journal.folders.size() < size_t(kMostFolders))
      journal.folders.push_back(folder);
  }
  for (const QJsonValue& value : root.value(QStringLiteral("recordings")).toArray()) {
    const QJsonObject o = value.toObject();
    Recording r{.folder = o.value(QStringLiteral("folder")).toString(),
                .chosenName = o.value(QStringLiteral("name")).toString()};
    // Absence must stay distinct from an empty string, since stemFor and note treat an entry
    // without a hidden name differently.
    if (o.value(QStringLiteral("hidden")).isString())
      r.hiddenName = o.value(QStringLiteral("hidden")).toString();
    // A name is one path component: what the journal names is only ever looked up, never a path.
    if (r.folder.isEmpty() || r.chosenName.isEmpty() || r.chosenName.contains(QLatin1Char('/'))) continue;
    if (journal.recordings.size() < size_t(kMostRecordings)) journal.recordings.push_back(r);
  }
  return journal;
}

void RecordingJournal::write(const QString& path) const {
  QJsonArray folderList, recordingList;
  for (const QString& folder : folders) folderList.append(folder);
  for (const Recording& r : recordings) {
    QJsonObject o{{QStringLiteral("folder"), r.folder}, {QStringLiteral("name"), r.chosenName}};
    if (r.hiddenName) o.insert(QStringLiteral("hidden"), *r.hiddenName);
    recordingList.append(o);
  }
  const QJsonObject root{{QStringLiteral("folders"), folderList},
                         {QStringLiteral("recordings"), recordingList}};
  platform::writePrivateFileAtomically(path, QJsonDocument(root).toJson(QJsonDocument::Compact));
}

void RecordingJournal::removeLeftovers(const QString& path) {
  platform::removeLeftoverTemporaryFiles(path);
}

}  // namespace glowmark
