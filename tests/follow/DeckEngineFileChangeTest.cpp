// A deck's movie written to while the deck plays it: saved over in place, cut short, or grown
// (a copy into the granted folder still under way when the deck loaded it). The player must
// fail rather than decode a mixture, the engine must load the movie again after its retry time,
// and the main thread must keep answering throughout.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

#include "follow/SeratoDeckEngine.h"
#include "platform/files/FileIdentity.h"
#include "serato/SeratoSourceReader.h"
#include "support/FixtureMedia.h"
#include "support/MainThreadWatch.h"

using namespace glowmark;

namespace {

// Sixteen seconds at 10 fps, as MPEG transport streams, which stay playable when cut anywhere.
struct ChangingMovies {
  static ChangingMovies& shared() {
    static ChangingMovies movies;
    return movies;
  }
  QByteArray grey;  // grey pictures
  QByteArray blue;  // blue pictures: what a rewrite puts in

 private:
  ChangingMovies() {
    grey = make("grey.ts", "color=c=0x808080:s=64x48:r=10:d=16");
    blue = make("blue.ts", "color=c=0x2040E0:s=64x48:r=10:d=16");
  }
  QByteArray make(const QString& name, const char* source) {
    QFile file(test::makeWithFfmpeg(dir_.filePath(name), {"-f", "lavfi", "-i", source, "-c:v", "libx264",
                                                          "-g", "10", "-pix_fmt", "yuv420p", "-f", "mpegts"}));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }
  QTemporaryDir dir_;
};

// The first half of a transport stream, cut on a packet boundary.
QByteArray firstHalf(const QByteArray& movie) {
  return movie.left(movie.size() / 2 / 188 * 188);
}

// Writes into the file that is there (the same inode): truncating first when asked.
void writeInPlace(const QString& path, const QByteArray& bytes, int flags) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | flags);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
  ::close(fd);
}

struct Change {
  const char* what;
  QByteArray (*initial)();
  std::function<void(const QString& path)> make;
  bool blueAfter;  // the reloaded movie shows the rewritten pictures
};

const Change kChanges[] = {
    {"rewritten", [] { return ChangingMovies::shared().grey; },
     [](const QString& path) { writeInPlace(path, ChangingMovies::shared().blue, O_TRUNC); }, true},
    {"truncated", [] { return ChangingMovies::shared().grey; },
     [](const QString& path) {
       const qint64 half = firstHalf(ChangingMovies::shared().grey).size();
       ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), half), 0);
     },
     false},
    {"grown", [] { return firstHalf(ChangingMovies::shared().grey); },
     [](const QString& path) {
       const QByteArray whole = ChangingMovies::shared().grey;
       writeInPlace(path, whole.mid(firstHalf(whole).size()), O_APPEND);
     },
     false},
};

class DeckEngineFileChangeTest : public ::testing::TestWithParam<Change> {};

TEST_P(DeckEngineFileChangeTest, TheDeckReloadsTheMovieAndTheMainThreadKeepsAnswering) {
  const Change& change = GetParam();
  const SeratoFollowCalibration profile{.positionIsSeconds = true,
                                        .positionOriginVerified = true,
                                        .qualifiedRates = {0, 1, 2},
                                        .normalizedMixerControls = true};
  QTemporaryDir dir;
  const QString path = platform::canonicalPath(dir.path()) + "/deck.ts";
  double worst = 0;
  for (const double rate : {1.0, 2.0, 0.0}) {
    SCOPED_TRACE(testing::Message() << change.what << " at rate " << rate);
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_EQ(file.write(change.initial()), change.initial().size());
    }
    const auto identity = platform::fileIdentity(path);
    SeratoDeckEngine engine;
    test::MainThreadWatch watch;
    // The deck plays from 1 s; once the failure shows, the DJ cues back to 1 s.
    double base = 1.0, baseAt = seratoMonotonicSeconds();
    bool changed = false, failureShown = false;
    int usableInARow = 0;
    quint64 firstItem = 0;
    const bool reloaded = QTest::qWaitFor(
        [&] {
          const double now = seratoMonotonicSeconds();
          engine.apply(SeratoDeckState{.videoPath = path, .position = base + (now - baseAt) * rate, .velocity = rate},
                       QUrl::fromLocalFile(path), now, profile);
          engine.copyFrame();
          usableInARow = engine.researchFrameUsable(seratoMonotonicSeconds()) ? usableInARow + 1 : 0;
          if (!changed && usableInARow >= 2) {
            firstItem = engine.player()->itemToken();
            change.make(path);
            changed = true;
            usableInARow = 0;
          }
          if (changed && !failureShown && engine.status() == "Video decoder failed; bounded retry pending") {
            failureShown = true;
            base = 1.0;
            baseAt = now;
          }
          return failureShown && engine.loadAttempts() >= 2 && usableInARow >= 3;
        },
        30000);
    worst = std::max(worst, watch.worstSeconds());
    ASSERT_TRUE(reloaded) << engine.status().toStdString() << " attempts=" << engine.loadAttempts();
    EXPECT_EQ(platform::fileIdentity(path)->inode, identity->inode) << "changed in place";
    EXPECT_NE(engine.player()->itemToken(), firstItem) << "a new item";
    EXPECT_TRUE(engine.player()->muted());
    const QColor centre = engine.frame().pixelColor(32, 24);
    EXPECT_EQ(centre.blue() > centre.red() + 60, change.blueAfter) << centre.name().toStdString();
  }
  std::cout << "worst main-thread answer while the movie was " << change.what << ": "
            << std::lround(worst * 1000) << " ms\n";
  RecordProperty("worst_main_thread_answer_ms", int(std::lround(worst * 1000)));
  // A freeze bound, not a speed goal: a player that waits on its decoder would hold seconds.
  EXPECT_LT(worst, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Changes, DeckEngineFileChangeTest, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.what); });

}  // namespace
