#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace glowmark {

// What the workspace remembers of its recordings so that, after a crash, the next
// start can find the movies they left and give them back under the names the
// operator chose: the folders recordings went to, and for each recording begun
// the name chosen and the hidden file it was written to. A small private JSON file
// ("recordings.json") beside the workspace file; nothing in it is needed once its
// hidden files are gone, so each start keeps only what may still be found.
struct RecordingJournal {
  struct Recording {
    QString folder;
    QString chosenName;                 // the movie's file name as chosen ("Glowmark-set-….mp4")
    std::optional<QString> hiddenName;  // known once the movie is being written
    friend bool operator==(const Recording&, const Recording&) = default;
  };

  static constexpr int kMostFolders = 16;
  static constexpr int kMostRecordings = 64;
  static QString fileName() { return QStringLiteral("recordings.json"); }

  std::vector<QString> folders;       // most recent first
  std::vector<Recording> recordings;  // most recent first

  // A recording begun: its folder first among the folders, it first among the
  // recordings (replacing one of the same hidden file or, without one, the same
  // folder and name), both lists within their limits.
  void note(const Recording& recording);
  // The name to give what is left of `hiddenName` in `folder`: the chosen name
  // without ".mp4", or a name of the default form for a movie it does not know.
  QString stemFor(const QString& folder, const QString& hiddenName) const;

  // Missing, unreadable or not of this form: an empty journal.
  static RecordingJournal read(const QString& path);
  // Atomically, private (0600). Throws platform::FileError.
  void write(const QString& path) const;
  // At start, before anything writes it: what killed writes of the journal left beside it.
  static void removeLeftovers(const QString& path);
};

}  // namespace glowmark
