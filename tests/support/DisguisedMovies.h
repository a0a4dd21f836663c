#pragma once

// Files named like movies that are none, made at test time, for every part that opens a movie a
// person chose: each must be refused without reading anything else and without waiting. The
// playlists and the script name bait files beside them, and the test can tell whether any bait
// was opened: the regular bait is watched with inotify, and a pipe bait has a reader exactly when
// someone opened it (it would block there). Header only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <vector>

#include "platform/files/FileIdentity.h"
#include "support/FixtureMedia.h"

namespace glowmark::test {

class DisguisedMovies {
 public:
  struct Case {
    const char* what;
    QString path;  // canonical folder, the disguised name itself (maybe a link)
  };

  // `movie` is a real movie: its copy is the bait that the playlists name.
  explicit DisguisedMovies(const QString& movie) {
    EXPECT_TRUE(dir_.isValid());
    root_ = platform::canonicalPath(dir_.path());
    bait_ = root_ + "/bait.mp4";
    baitPipe_ = root_ + "/bait-pipe.mp4";
    EXPECT_TRUE(QFile::copy(movie, bait_));
    EXPECT_EQ(::mkfifo(QFile::encodeName(baitPipe_).constData(), 0600), 0);
    const QByteArray bait = QFile::encodeName(bait_);
    const QByteArray baitPipe = QFile::encodeName(baitPipe_);
    const auto playlist = [](const QByteArray& segment) {
      return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:3.0,\n" +
             segment + "\n#EXT-X-ENDLIST\n";
    };
    cases_ = {
        {"an HLS playlist", write("playlist.mp4", playlist(bait))},
        {"an ffconcat script", write("concat.mp4", "ffconcat version 1.0\nfile '" + bait + "'\n")},
        {"a playlist naming a pipe", write("pipe-playlist.mp4", playlist(baitPipe))},
        {"a text file", write("notes.mp4", "These are words, not pictures.\n")},
        {"a pipe", pipe("pipe.mp4")},
        {"the zero device", link("zero.mp4", "/dev/zero")},
        {"a link to a pipe", link("link.mp4", baitPipe_)},
    };
    // Watched only now: making the fixtures read nothing of the bait, but copying wrote it.
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(inotify_, 0);
    EXPECT_GE(::inotify_add_watch(inotify_, bait.constData(), IN_OPEN | IN_ACCESS), 0);
  }
  ~DisguisedMovies() {
    if (inotify_ >= 0) ::close(inotify_);
  }
  DisguisedMovies(const DisguisedMovies&) = delete;
  DisguisedMovies& operator=(const DisguisedMovies&) = delete;

  const std::vector<Case>& cases() const { return cases_; }
  const QString& folder() const { return root_; }

  // Adds a failure naming `what` when any bait has been opened since the last look.
  void expectBaitsUntouched(const char* what) {
    char events[4096];
    const ssize_t read = ::read(inotify_, events, sizeof events);
    EXPECT_LT(read, 0) << what << ": the movie a playlist names was opened";
    // A writer that does not wait finds no reader unless someone is stuck opening the pipe.
    const int writer = ::open(QFile::encodeName(baitPipe_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const int error = errno;
    EXPECT_LT(writer, 0) << what << ": the pipe a playlist names was opened";
    if (writer >= 0) ::close(writer);  // lets the stuck reader go
    else EXPECT_EQ(error, ENXIO) << what;
  }

 private:
  QString write(const char* name, const QByteArray& bytes) {
    return writeFixtureFile(root_ + "/" + name, bytes);
  }
  QString pipe(const char* name) {
    const QString path = root_ + "/" + name;
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
  }
  QString link(const char* name, const QString& target) {
    const QString path = root_ + "/" + name;
    EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    return path;
  }

  QTemporaryDir dir_;
  QString root_;
  QString bait_;
  QString baitPipe_;
  std::vector<Case> cases_;
  int inotify_ = -1;
};

}  // namespace glowmark::test
