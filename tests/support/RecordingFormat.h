#pragma once

// What a recorded movie must be, as ffprobe sees it. Header only; the test links the movie probe.

#include <gtest/gtest.h>

#include <QString>

#include "MovieProbe.h"

namespace glowmark::test {

// The format recordings are written in: H.264 at 1280×720, AAC at 48 kHz in stereo. `facts`
// must hold both streams (the caller asserts that first).
inline void expectRecordingFormat(const probe::ProbeFacts& facts) {
  EXPECT_EQ(facts.video->codec, QStringLiteral("h264"));
  EXPECT_EQ(facts.video->width, 1280);
  EXPECT_EQ(facts.video->height, 720);
  EXPECT_EQ(facts.audio->codec, QStringLiteral("aac"));
  EXPECT_EQ(facts.audio->sampleRate, 48000);
  EXPECT_EQ(facts.audio->channels, 2);
}

}  // namespace glowmark::test
