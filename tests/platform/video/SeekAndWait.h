#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include "platform/video/MoviePlayer.h"

namespace glowmark::test {

// Seeks and waits for the completion; returns what it reported.
inline bool seekAndWait(platform::MoviePlayer& player, double seconds) {
  bool done = false, finished = false;
  player.seek(seconds, [&](bool ok) {
    done = true;
    finished = ok;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  return finished;
}

}  // namespace glowmark::test
