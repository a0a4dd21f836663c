/*
 * Opens real fixture files through the follow engines' movie opening and checks both outcomes: a
 * prepared movie that reports its facts and builds a player, or a failure with domain, code and
 * message. Most tests call the opening directly through two small helpers, one that supplies the
 * file identity and one that unpacks the failure. The last test goes through the loader, which
 * answers later on the main thread. Players and loader work asynchronously, so the tests wait with
 * Qt's event loop running and a time limit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <vector>

#include "FollowFakes.h"
#include "FollowMoviesFixture.h"
#include "follow/FollowMovieOpening.h"
#include "platform/video/MediaThreads.h"
#include "support/DisguisedMovies.h"

using namespace glowmark;
using glowmark::test::FollowMovies;

namespace {

// Uses EXPECT because googletest's ASSERT macros cannot be used in a function that returns a
// value. If the movie was accepted, the test is marked failed and an empty failure is returned, so
// the caller's comparisons can still run.
FollowLoadFailure failureOf(FollowLoadResult result) {
  auto* failure = std::get_if<FollowLoadFailure>(&result);
  EXPECT_TRUE(failure) << "the movie was accepted";
  return failure ? *failure : FollowLoadFailure{};
}

// Without an expected identity, the file's present one is taken, so the identity check cannot be
// what refuses it. A test that wants a mismatch passes the identity of another file.
FollowLoadResult prepare(const QString& path, std::optional<platform::FileIdentity> expected = std::nullopt) {
  if (!expected) expected = platform::fileIdentity(path);
  return prepareFollowMovie(path, expected, DeckMovieLoader::deckPlayerOptions());
}

TEST(FollowMovieOpeningTest, InspectsAMovieAndBuildsItsPlayer) {
  const FollowMovies& movies = FollowMovies::shared();
  auto result = prepare(movies.indexed);
  auto* prepared = std::get_if<std::unique_ptr<FollowPreparedMovie>>(&result);
  ASSERT_TRUE(prepared);
  const FollowMovieFacts facts = (*prepared)->facts();
  EXPECT_NEAR(facts.trackEnd, 3.0, 0.05);
  EXPECT_NEAR(facts.duration, 3.0, 0.05);
  EXPECT_DOUBLE_EQ(facts.nominalFrameRate, 10.0);
  EXPECT_EQ(facts.rotation, 0);

  const auto player = (*prepared)->makePlayer();
  // The player becomes ready only after its creation, so the wait has to keep the event loop
  // turning; a plain sleep would not.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->readyToPlay(); }, 5000));
  EXPECT_FALSE(player->failed());
  const auto frame = player->copyFrameForItemTime(0);
  ASSERT_TRUE(frame);
  // The fixture's pictures carry their own index, so this proves that time 0 delivers the first
  // picture and not just some picture.
  EXPECT_EQ(FollowMovies::indexOf(frame->image), 0);

  // The video track ends before the sound: both ends are reported.
  auto longer = prepare(movies.longerSound);
  // The two ends must not be mixed up: here the pictures stop at about 2 s while the whole file
  // lasts about 3 s.
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<FollowPreparedMovie>>(longer));
  auto& withSound = std::get<std::unique_ptr<FollowPreparedMovie>>(longer);
  const FollowMovieFacts longerFacts = withSound->facts();
  EXPECT_NEAR(longerFacts.trackEnd, 2.0, 0.05);
  EXPECT_NEAR(longerFacts.duration, 3.0, 0.05);
  // Its sound is never read; muting is the engine's say (the player starts unmuted).
  const auto soundPlayer = withSound->makePlayer();
  EXPECT_EQ(soundPlayer->soundTracksRead(), 0);
  EXPECT_FALSE(soundPlayer->muted());
  soundPlayer->setMuted(true);
  EXPECT_TRUE(soundPlayer->muted());
  // Every load is an item of its own, also of the same file.
  auto again = prepare(movies.indexed);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<FollowPreparedMovie>>(again));
  EXPECT_NE(std::get<std::unique_ptr<FollowPreparedMovie>>(again)->makePlayer()->itemToken(), player->itemToken());
}

// A decoder that stops delivering pictures mid-set: the clock runs on, the video output stays empty.
TEST(FollowMovieOpeningTest, VideoTracksSwitchedOffLeaveTheClockRunningWithoutNewPictures) {
  auto result = prepare(FollowMovies::shared().indexed);
  auto* prepared = std::get_if<std::unique_ptr<FollowPreparedMovie>>(&result);
  ASSERT_TRUE(prepared);
  const auto player = (*prepared)->makePlayer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->readyToPlay(); }, 5000));
  EXPECT_EQ(player->videoTrackCount(), 1);

  // The track is switched off before playback starts. The wait then lets the clock pass 0.5 s, in
  // which about five pictures of this 10 fps movie fall due, so an empty output cannot be
  // explained by too short a wait.
  player->setVideoTracksEnabled(false);
  player->play(1.0f);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentTime() > 0.5; }, 10000));
  const double now = player->currentTime();
  EXPECT_FALSE(player->hasNewFrameForItemTime(now));
  EXPECT_FALSE(player->copyFrameForItemTime(now));

  player->setVideoTracksEnabled(true);
  // Pictures return some time after the track is switched on again, so the player is asked
  // repeatedly, each time for its current time.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->copyFrameForItemTime(player->currentTime()).has_value(); },
                              5000));
  player->pause();
}

TEST(FollowMovieOpeningTest, RefusesWhatIsNoMovieWithPicturesUnderTheGeneralError) {
  const FollowMovies& movies = FollowMovies::shared();
  QTemporaryDir dir;
  struct Case {
    QString path;
    const char* message;
  };
  // Three ways to have no usable pictures: sound alone, no valid duration, and a file of zero
  // bytes. They share domain and code 0, so only the message tells them apart.
  const std::vector<Case> cases{
      {movies.soundOnly, "Source file has no video track"},
      {movies.instant, "Choose a finite video with a valid duration."},
      {test::writeFixtureFile(dir.filePath("empty.mp4"), QByteArray()), "Video cannot be decoded"},
  };
  for (const Case& c : cases) {
    // The path is made canonical first because opening refuses links on the way. A temporary
    // folder reached through a link would otherwise fail with ELOOP in the POSIX domain, before
    // the content is looked at.
    const FollowLoadFailure failure = failureOf(prepare(platform::canonicalPath(c.path)));
    EXPECT_EQ(failure.domain, kGeneralErrorDomain) << c.path.toStdString();
    EXPECT_EQ(failure.code, 0);
    EXPECT_EQ(failure.message, c.message) << c.path.toStdString();
  }
}

// The files that the guest loop, posters and scene videos refuse as well.
TEST(FollowMovieOpeningTest, AFileNamedLikeAMovieIsRefusedWithoutReadingAnythingElse) {
  test::DisguisedMovies disguised(FollowMovies::shared().indexed);
  for (const auto& c : disguised.cases()) {
    SCOPED_TRACE(c.what);
    // Runs the opening as media work with a limit of 10 s. An opening that blocks on one of these
    // files then yields no value and fails the test instead of hanging the whole run.
    const auto failure =
        platform::runMediaWorkWithin<FollowLoadFailure>(10000, "test load", [&] { return failureOf(prepare(c.path)); });
    ASSERT_TRUE(failure.has_value()) << "opening waited";
    EXPECT_FALSE(failure->message.isEmpty());
    EXPECT_EQ(failure->message.indexOf(disguised.folder()), -1) << "no path in the reason";
    disguised.expectBaitsUntouched(c.what);
  }
  // Waits for the media work to end while the disguised files still exist, since they go away with
  // `disguised` at the end of the test.
  EXPECT_TRUE(platform::waitForMediaWork(5000));
}

TEST(FollowMovieOpeningTest, OpensOnlyTheCanonicalPathsOwnFileWithoutFollowingLinks) {
  const FollowMovies& movies = FollowMovies::shared();
  QTemporaryDir dir;
  // With the root made canonical, the two links created below are the only ones on any tested
  // path, so ELOOP can only come from them.
  const QString root = platform::canonicalPath(dir.path());
  ASSERT_TRUE(QDir(root).mkdir("real"));
  ASSERT_TRUE(QFile::copy(movies.indexed, root + "/real/deck.mp4"));
  ASSERT_EQ(::symlink((root + "/real").toUtf8().constData(), (root + "/linked").toUtf8().constData()), 0);
  ASSERT_EQ(::symlink((root + "/real/deck.mp4").toUtf8().constData(),
                      (root + "/deck-link.mp4").toUtf8().constData()),
            0);
  // The identity of the real file is also passed for the links, so they are refused for being
  // links although they lead to the expected file. Only the ESTALE case gets a foreign identity.
  const auto identity = platform::fileIdentity(root + "/real/deck.mp4");
  const auto otherIdentity = platform::fileIdentity(movies.shortLoop);

  struct Case {
    QString path;
    std::optional<platform::FileIdentity> expected;
    int code;
  };
  for (const Case& c : std::vector<Case>{
           {root + "/linked/deck.mp4", identity, ELOOP},      // a folder on the way is a link
           {root + "/deck-link.mp4", identity, ELOOP},        // the file itself is a link
           {root + "/real/deck.mp4", otherIdentity, ESTALE},  // another file than the path named
           {root + "/real/missing.mp4", identity, ENOENT},
           {root + "/real", identity, EISDIR},
           {"real/deck.mp4", identity, EINVAL}}) {
    const FollowLoadFailure failure = failureOf(prepare(c.path, c.expected));
    EXPECT_EQ(failure.domain, kPosixErrorDomain) << c.path.toStdString();
    EXPECT_EQ(failure.code, c.code) << c.path.toStdString();
  }
  // The counterpart to the refusals: the same file, by its real path and with its own identity,
  // opens.
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<FollowPreparedMovie>>(
      prepare(root + "/real/deck.mp4", identity)));
}

TEST(FollowMovieOpeningTest, TheLoaderAnswersOnTheMainThreadUnlessCancelled) {
  const FollowMovies& movies = FollowMovies::shared();
  DeckMovieLoader loader;
  std::optional<FollowLoadResult> answer;
  auto task = loader.load(QUrl::fromLocalFile(movies.indexed),
                          [&](FollowLoadResult result) { answer = std::move(result); });
  EXPECT_FALSE(answer);  // never inside the call
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<FollowPreparedMovie>>(*answer));

  bool cancelledAnswered = false;
  auto cancelled =
      loader.load(QUrl::fromLocalFile(movies.indexed), [&](FollowLoadResult) { cancelledAnswered = true; });
  // Cancelled before the event loop turns again, so no answer can have been delivered yet. The
  // next load shows that the loader still answers others after a cancellation.
  cancelled->cancel();
  std::optional<FollowLoadResult> missing;
  auto after = loader.load(QUrl::fromLocalFile(movies.path("nothing-here.mp4")),
                           [&](FollowLoadResult result) { missing = std::move(result); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return missing.has_value(); }, 5000));
  EXPECT_EQ(std::get<FollowLoadFailure>(*missing).domain, kPosixErrorDomain);
  // The load has run by now or will drop its result; either way it never answers.
  ASSERT_TRUE(platform::waitForMediaWork(5000));
  // Waiting for the media work covers only the background part. An answer already queued for the
  // main thread would arrive in this call, so the flag is checked after it.
  QCoreApplication::processEvents();
  EXPECT_FALSE(cancelledAnswered);
}

}  // namespace
