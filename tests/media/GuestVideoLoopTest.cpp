/*
 * Drives a GuestVideoLoop with small movies that ffmpeg makes in a temporary folder. A test
 * usually prepares a movie, waits until its check is over, starts the loop and compares what the
 * registered viewers receive with what the loop reports. Starting needs a prepared file, and a
 * playing video has to be stopped or cleared before another is chosen. Pictures are told apart by
 * QImage cache keys, which match only when two images share the same data, not when their pixels
 * merely look alike.
 */
#include <gtest/gtest.h>

#include <array>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include "media/GuestVideoLoop.h"
#include "platform/video/MediaThreads.h"
#include "serato/SeratoGuestMediaAccess.h"
#include "support/DisguisedMovies.h"
#include "support/FixtureMedia.h"
#include "support/TestSupport.h"
#include "support/Waiting.h"

namespace glowmark {
namespace {

const QString kEmpty = QStringLiteral("Choose a local MP4 or other supported movie.");
const QString kReady = QStringLiteral("Ready privately · muted · repeats until Eject.");
const QString kMoved = QStringLiteral("Guest video moved or access changed. Choose it again.");
const QString kLooping =
    QStringLiteral("Guest video looping · muted · Eject returns to the underlying programme.");

// GoogleTest builds a new fixture for each test, so no state is carried over. The folder is
// declared before the loop and so outlives it, because members are destroyed in reverse order.
class GuestLoopTest : public testing::Test {
 protected:
  QTemporaryDir folder_;
  GuestVideoLoop loop_{SeratoGuestMediaAccess::make};

  QString path(const QString& name) const { return folder_.filePath(name); }
  // A movie of `seconds` of a flat colour at `size`, encoded with `extra` arguments.
  QString movie(const QString& name, const QString& size = "320x180", double seconds = 0.5,
                const QString& colour = "red", const QStringList& extra = {}) {
    // At 100 pictures a second each one lasts 10 ms, so 0.05 s gives five pictures and 0.06 s
    // gives six; the check of the shortest duration depends on this.
    return test::makeWithFfmpeg(
        path(name), QStringList{"-f", "lavfi", "-i",
                                QStringLiteral("color=c=%1:s=%2:r=100:d=%3").arg(colour, size).arg(seconds)} +
                        extra +
                        QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  }
  // Prepares and waits for the outcome.
  void prepare(const QString& file, const QStringList& denied = {}) {
    loop_.prepare(file, denied);
    ASSERT_TRUE(test::waitUntil([&] { return !loop_.preparing(); }));
  }
  void settle() {
    // The work has to end before the events run: an outcome posted to this thread takes effect
    // only when its event is handled. Afterwards a late outcome has had its chance to change the
    // loop.
    EXPECT_TRUE(platform::waitForMediaWork(10000));
    QCoreApplication::processEvents();
  }
};

TEST_F(GuestLoopTest, AGoodMovieIsPreparedPrivatelyWithItsPoster) {
  const QString file = movie("clip.mp4", "1920x1080");
  loop_.prepare(file, {});
  EXPECT_TRUE(loop_.preparing());
  EXPECT_EQ(loop_.status(), "Checking guest video…");
  ASSERT_TRUE(test::waitUntil([&] { return !loop_.preparing(); }));
  EXPECT_TRUE(loop_.ready());
  EXPECT_FALSE(loop_.active());
  EXPECT_EQ(loop_.status(), kReady);
  EXPECT_EQ(loop_.name(), "clip.mp4");
  // The 1920×1080 picture is scaled by two thirds. The poster then fills the frame without bars
  // and can serve as the frame itself, hence the equal keys below.
  EXPECT_EQ(loop_.poster().size(), QSize(1280, 720));
  EXPECT_EQ(loop_.frame().cacheKey(), loop_.poster().cacheKey());
  EXPECT_TRUE(test::nearColor(loop_.poster().pixelColor(640, 360), Qt::red, 24));
}

TEST_F(GuestLoopTest, EachRefusalNamesItsReason) {
  QDir().mkpath(path("private"));
  const QString audioOnly = test::makeWithFfmpeg(
      path("talk.mp4"), {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-c:a", "aac"});
  const QString song =
      test::makeWithFfmpeg(path("song.mp3"), {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5"});
  // All these files are made while the table is built, before the first check. The first entry
  // marks the lower limit: 0.05 s is refused, while 0.06 s passes at the end.
  const struct Case {
    QString file;
    QStringList denied;
    QString reason;
  } cases[] = {
      {movie("exact.mp4", "320x180", 0.05), {}, "Choose a finite video with a valid duration."},
      {audioOnly, {}, "This file has no playable video track."},
      {test::writeFixtureFile(path("junk.mp4"), "not a movie at all"),
       {},
       "This file has no playable video track."},
      {song, {}, "Select a regular local video file"},
      {movie("private/hidden.mp4"),
       {path("private")},
       "Private app caches and broad folders containing them cannot be authorized as DJ media"},
      {folder_.path(), {}, "Choose a regular local movie file."},
      {"relative.mp4", {}, "Select a local video or video folder"},
      {path("gone.mp4"), {}, "Could not read \u201cgone.mp4\u201d: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason.toStdString());
    prepare(c.file, c.denied);
    EXPECT_FALSE(loop_.ready());
    EXPECT_EQ(loop_.status(), "Guest video: " + c.reason);
    EXPECT_EQ(loop_.name(), "No guest video selected");
  }
  // One frame more than the shortest refused duration is enough.
  prepare(movie("longer.mp4", "320x180", 0.06));
  EXPECT_TRUE(loop_.ready());
}

// A playlist, a script, a pipe or a device under a movie's name would put other files on the
// programme (even the private ones the grant set refuses) or keep the check waiting for ever.
TEST_F(GuestLoopTest, AFileNamedLikeAMovieIsRefusedWithoutReadingAnythingElse) {
  test::DisguisedMovies disguised(movie("real.mp4"));
  for (const auto& c : disguised.cases()) {
    SCOPED_TRACE(c.what);
    loop_.prepare(c.path, {});
    ASSERT_TRUE(test::waitUntil([&] { return !loop_.preparing(); }, 30000)) << "the check never ended";
    EXPECT_FALSE(loop_.ready());
    EXPECT_TRUE(loop_.status().startsWith("Guest video: ")) << loop_.status().toStdString();
    EXPECT_FALSE(loop_.start());
    disguised.expectBaitsUntouched(c.what);
    // preparing() can turn false while a worker is still busy, as after a time limit, so the work
    // itself is awaited before the next case begins.
    EXPECT_TRUE(platform::waitForMediaWork(5000)) << "a check is still running";
  }
}

TEST_F(GuestLoopTest, ACheckThatTakesTooLongIsGivenUpAndItsLateOutcomeDropped) {
  // Ownership is shared because the inspection may still use the gate when the test returns early;
  // the copy in the lambda keeps it alive.
  auto gate = std::make_shared<test::Gate>();
  // The gate holds the inspection beyond the 2000 ms limit. After that the real inspection runs,
  // so the late outcome would be a success.
  GuestVideoLoop slow(SeratoGuestMediaAccess::make,
                      GuestVideoLoop::Options{.preparationLimitMs = 2000,
                                              .inspect = [gate](const platform::MovieSource& movie) {
                                                gate->wait();
                                                return GuestVideoLoop::inspect(movie);
                                              }});
  slow.prepare(movie("stuck.mp4"), {});
  ASSERT_TRUE(test::waitUntil([&] { return !slow.preparing(); }));
  // Shows that the time limit ended the preparation: the inspection was still held at the gate.
  EXPECT_TRUE(gate->someoneWaiting());
  EXPECT_FALSE(slow.ready());
  EXPECT_EQ(slow.status(), "Guest video: This file has no playable video track.");

  // Now the inspection of a good movie can finish. If its outcome were taken, ready() would turn
  // true, so the refused state is checked again.
  gate->open();
  settle();
  EXPECT_FALSE(slow.ready());
  EXPECT_EQ(slow.status(), "Guest video: This file has no playable video track.");
  EXPECT_EQ(slow.name(), "No guest video selected");
  // The next choice is checked afresh.
  slow.prepare(movie("next.mp4"), {});
  ASSERT_TRUE(test::waitUntil([&] { return !slow.preparing(); }));
  EXPECT_TRUE(slow.ready());
}

TEST_F(GuestLoopTest, OnlyTheNewestPreparationPublishes) {
  const QString first = movie("first.mp4");
  const QString second = movie("second.mp4", "320x180", 0.5, "blue");
  loop_.prepare(first, {});
  loop_.prepare(second, {});
  settle();
  ASSERT_TRUE(test::waitUntil([&] { return !loop_.preparing(); }));
  // One more round after the newest outcome is in, so that a late one from first.mp4 would have
  // replaced the name before it is compared.
  settle();
  EXPECT_EQ(loop_.name(), "second.mp4");
  EXPECT_EQ(loop_.status(), kReady);

  // Cleared while checking: the empty state stays when the check ends.
  loop_.prepare(first, {});
  loop_.clear();
  settle();
  EXPECT_FALSE(loop_.ready());
  EXPECT_FALSE(loop_.preparing());
  EXPECT_EQ(loop_.status(), kEmpty);
  EXPECT_TRUE(loop_.poster().isNull());
}

TEST_F(GuestLoopTest, StartRefusesAFileThatIsGoneOrNoLongerTheSame) {
  // With nothing prepared there is no file to compare, and the refusal uses the same text as for a
  // moved file.
  EXPECT_FALSE(loop_.start());
  EXPECT_EQ(loop_.status(), kMoved);

  // In the last two cases the path still leads to a playable movie made with the same settings.
  // Neither the path nor playability is therefore enough for start(); it has to notice that the
  // file is a different one or has become a link.
  const struct Case {
    const char* name;
    std::function<void(const QString& file)> change;
  } cases[] = {
      {"moved", [](const QString& file) { ASSERT_TRUE(QFile::rename(file, file + ".away.mp4")); }},
      {"replaced",
       [this](const QString& file) {
         const QString other = movie("other.mp4");
         ASSERT_TRUE(QFile::remove(file));
         ASSERT_TRUE(QFile::rename(other, file));
       }},
      {"made a link",
       [this](const QString& file) {
         const QString other = movie("target.mp4");
         ASSERT_TRUE(QFile::remove(file));
         ASSERT_TRUE(QFile::link(other, file));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = movie(QStringLiteral("%1.mp4").arg(c.name).replace(' ', '-'));
    prepare(file);
    ASSERT_TRUE(loop_.ready());
    c.change(file);
    EXPECT_FALSE(loop_.start());
    EXPECT_EQ(loop_.status(), kMoved);
    EXPECT_FALSE(loop_.active());
    // A refused start keeps the preparation. The next case can prepare over it because nothing is
    // playing.
    EXPECT_TRUE(loop_.ready());
  }
}

TEST_F(GuestLoopTest, ThePlayingLoopFeedsItsCanvasesUntilStoppedOrCleared) {
  QObject early, late;
  QImage earlyShows, lateShows;
  int lateCalls = 0;
  // An empty loop has nothing to show.
  loop_.registerViewer(&early, [&](const QImage& picture) { earlyShows = picture; });
  EXPECT_TRUE(earlyShows.isNull());
  loop_.stopPlayback();
  EXPECT_EQ(loop_.status(), kEmpty);

  prepare(movie("loop.mp4", "640x360", 0.3));
  // A viewer that joins late is handed the current picture during registration, before any event
  // runs.
  loop_.registerViewer(&late, [&](const QImage& picture) {
    lateShows = picture;
    ++lateCalls;
  });
  EXPECT_EQ(lateShows.cacheKey(), loop_.poster().cacheKey());  // ready: the poster

  ASSERT_TRUE(loop_.start());
  EXPECT_TRUE(loop_.active());
  EXPECT_EQ(loop_.status(), kLooping);
  EXPECT_TRUE(loop_.start());  // once more while playing: nothing changes
  EXPECT_FALSE(earlyShows.isNull());

  // The movie's own pictures arrive, and the loop counts its repetitions.
  ASSERT_TRUE(test::waitUntil([&] { return loop_.loops() >= 2; }));
  EXPECT_GT(lateCalls, 2);
  EXPECT_EQ(lateShows.size(), QSize(640, 360));
  EXPECT_EQ(lateShows.cacheKey(), loop_.picture().cacheKey());
  EXPECT_EQ(loop_.frame().size(), QSize(1280, 720));
  EXPECT_GT(loop_.framesComposed(), 0u);

  // A null image tells the viewers to show nothing. The preparation is kept, which is why start()
  // succeeds again below.
  loop_.stopPlayback();
  EXPECT_FALSE(loop_.active());
  EXPECT_TRUE(lateShows.isNull());
  EXPECT_EQ(loop_.status(), "Guest video stopped · Play loop to show it again.");
  EXPECT_TRUE(loop_.ready());

  // The same file plays again without a new preparation.
  ASSERT_TRUE(loop_.start());
  EXPECT_FALSE(lateShows.isNull());
  loop_.unregisterViewer(&late);
  EXPECT_TRUE(lateShows.isNull());

  loop_.clear();
  EXPECT_FALSE(loop_.active());
  EXPECT_FALSE(loop_.ready());
  EXPECT_EQ(loop_.loops(), 0);
  EXPECT_EQ(loop_.name(), "No guest video selected");
  EXPECT_EQ(loop_.status(), kEmpty);
  EXPECT_TRUE(earlyShows.isNull());
}

// Each picture is decoded once, at the movie's size within 1920×1080, the largest any canvas
// paints; the 1280×720 frame (for the recorder) is composed from the newest one when asked for.
TEST_F(GuestLoopTest, PicturesAreDecodedWithin1080pAndTheFrameIsComposedAt720pWhenAsked) {
  // Scaling keeps the proportions: 2560×1440 times 0.75 is 1920×1080, and smaller movies are not
  // enlarged. The 4:3 movie becomes 960×720 in the frame, leaving (1280 − 960) / 2 = 160 black
  // columns on each side, so the pixel at x = 20 is black.
  const struct {
    const char* size;
    QSize decoded;
    bool bars;  // black left and right of the frame
  } cases[] = {
      {"640x360", QSize(640, 360), false},
      {"1920x1080", QSize(1920, 1080), false},
      {"2560x1440", QSize(1920, 1080), false},
      {"1440x1080", QSize(1440, 1080), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The previous case is still playing, and prepare() refuses during playback.
    loop_.clear();
    prepare(movie(QStringLiteral("%1.mp4").arg(c.size), c.size, 0.3, "white"));
    ASSERT_TRUE(loop_.ready());
    EXPECT_EQ(loop_.frame().cacheKey(), loop_.poster().cacheKey());
    QObject canvas;
    QImage shown;
    loop_.registerViewer(&canvas, [&](const QImage& picture) { shown = picture; });
    ASSERT_TRUE(loop_.start());
    // The poster first (at most 1280×720), then the movie's pictures.
    const qint64 poster = loop_.poster().cacheKey();
    // The viewer may still hold the poster at this point, so the wait passes over its key to reach
    // the first decoded picture.
    ASSERT_TRUE(test::waitUntil([&] { return !shown.isNull() && shown.cacheKey() != poster; }));
    EXPECT_EQ(shown.size(), c.decoded);
    EXPECT_FALSE(shown.hasAlphaChannel());

    const QImage frame = loop_.frame();
    ASSERT_EQ(frame.size(), QSize(1280, 720));
    EXPECT_EQ(loop_.frame().cacheKey(), frame.cacheKey()) << "composed once per picture";
    EXPECT_TRUE(test::nearColor(frame.pixelColor(640, 360), Qt::white, 12));
    EXPECT_TRUE(test::nearColor(frame.pixelColor(20, 360), c.bars ? Qt::black : Qt::white, 12));
    // The movie is plain white throughout, so only the cache key can tell that a new picture has
    // arrived.
    const qint64 before = shown.cacheKey();
    ASSERT_TRUE(test::waitUntil([&] { return shown.cacheKey() != before; }));
    EXPECT_NE(loop_.frame().cacheKey(), frame.cacheKey()) << "a new picture, a new frame";
    loop_.unregisterViewer(&canvas);
  }
}

TEST_F(GuestLoopTest, PreparingWhilePlayingOnlySaysToEjectFirst) {
  prepare(movie("playing.mp4"));
  ASSERT_TRUE(loop_.start());
  // Called directly instead of through the helper, because the refusal is immediate and no check
  // begins.
  loop_.prepare(movie("next.mp4"), {});
  EXPECT_EQ(loop_.status(), "Eject the playing guest video before choosing another.");
  EXPECT_TRUE(loop_.active());
  EXPECT_EQ(loop_.name(), "playing.mp4");
  EXPECT_FALSE(loop_.preparing());
}

TEST_F(GuestLoopTest, PicturesAreFittedUprightAndCentredOnBlack) {
  // A landscape movie turned by 90°: taller than wide, with bars left and right.
  const QString plain = movie("plain.mp4", "320x180", 0.2, "white");
  // Copying the stream leaves the stored pixels at 320×180 and changes only the rotation data, so
  // a poster taller than wide proves that the rotation is applied.
  const QString turned =
      test::makeWithFfmpeg(path("turned.mp4"), {"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
  prepare(turned);
  ASSERT_TRUE(loop_.ready());
  const QImage poster = loop_.poster();
  EXPECT_GT(poster.height(), poster.width());
  // Upright, 180×320 grows to 405×720, with bars of about 437 pixels at each side. Columns 20 and
  // 1260 are therefore black, while row 5 is white because the picture reaches the top.
  const QImage composed = GuestVideoLoop::compose(poster);
  ASSERT_EQ(composed.size(), QSize(1280, 720));
  EXPECT_TRUE(test::nearColor(composed.pixelColor(20, 360), Qt::black, 4));
  EXPECT_TRUE(test::nearColor(composed.pixelColor(1260, 360), Qt::black, 4));
  EXPECT_TRUE(test::nearColor(composed.pixelColor(640, 360), Qt::white, 12));
  EXPECT_TRUE(test::nearColor(composed.pixelColor(640, 5), Qt::white, 12));

  // Smaller pictures are scaled up; a picture of the frame's size is used as it is.
  QImage small(160, 90, QImage::Format_RGB32);
  small.fill(Qt::green);
  const QImage grown = GuestVideoLoop::compose(small);
  // 160×90 times 8 is exactly 1280×720, so even a pixel near the corner belongs to the picture.
  EXPECT_TRUE(test::nearColor(grown.pixelColor(2, 2), Qt::green, 4));
  QImage exact(1280, 720, QImage::Format_RGB32);
  exact.fill(Qt::blue);
  EXPECT_EQ(GuestVideoLoop::compose(exact).cacheKey(), exact.cacheKey());

  // A movie's fitted pictures reuse the canvas that nobody holds any more, never one shown.
  std::array<QImage, 2> ring;
  QImage first = GuestVideoLoop::compose(small, ring);
  const QImage second = GuestVideoLoop::compose(small, ring);
  EXPECT_NE(second.constBits(), first.constBits()) << "the first is still held";
  // constBits() does not detach, whereas bits() would copy the shared data and spoil the
  // comparison. The ring still holds this canvas after first is reset, so the address can be
  // compared later.
  const uchar* firstBuffer = first.constBits();
  first = QImage();
  small.fill(Qt::red);
  const QImage third = GuestVideoLoop::compose(small, ring);
  EXPECT_EQ(third.constBits(), firstBuffer);
  EXPECT_TRUE(test::nearColor(third.pixelColor(640, 360), Qt::red, 4));
  EXPECT_TRUE(test::nearColor(second.pixelColor(640, 360), Qt::green, 4)) << "the one shown is untouched";
}

}  // namespace
}  // namespace glowmark
