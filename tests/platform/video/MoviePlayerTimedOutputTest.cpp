// The movie player's two outputs share its decoded frames: a frame the timed output handed out
// before it was due still reaches the player's layer when it is due.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "platform/layers/MediaClock.h"
#include "platform/video/MoviePlayer.h"
#include "support/FixtureMedia.h"

using glowmark::platform::currentMediaTime;
using glowmark::platform::MoviePlayer;

namespace {

TEST(MoviePlayerTimedOutput, AFrameTakenAheadOfTheClockIsStillShownWhenDue) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Thirty frames at 10 fps, frame n grey 16 + 7n.
  const QString movie = glowmark::test::makeWithFfmpeg(
      dir.filePath(QStringLiteral("numbered.mp4")), {"-f", "lavfi", "-i", glowmark::test::kNumberedGreyMovie,
                                                     "-c:v", "libx264", "-g", "12", "-pix_fmt", "yuv420p"});
  ASSERT_FALSE(movie.isEmpty());
  MoviePlayer player(movie);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.status() == MoviePlayer::Status::ReadyToPlay; }, 5000));
  player.play();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentTime() >= 0.5; }, 5000));

  // A frame three frames ahead, as the follow engine takes the frame that will be seen.
  const auto ahead = player.copyFrameForItemTime(player.currentTime() + 0.3);
  ASSERT_TRUE(ahead);
  const int frame = int(std::lround(ahead->displayTime * 10));
  const int before = glowmark::test::numberedGreyFrame(player.frameForHostTime(currentMediaTime()));
  ASSERT_LT(before, frame);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentTime() >= ahead->displayTime + 0.02; }, 5000));
  EXPECT_GE(glowmark::test::numberedGreyFrame(player.frameForHostTime(currentMediaTime())), frame);
}

}  // namespace
