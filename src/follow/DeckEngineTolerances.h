#pragma once

// The windows within which a deck engine counts its player and its picture as in step with the
// deck. The extra millionth of a second keeps a value that lands exactly on a window's edge
// inside it despite rounding.
namespace glowmark::deck_tolerance {

inline constexpr double kTimingSlack = 0.000001;
// A moving deck: picture and player within 0.15 s of the deck's position.
inline constexpr double kMovingTolerance = 0.15 + kTimingSlack;
// A paused deck: the player within 25 ms of the position, and the picture within one frame
// (or 25 ms when frames are shorter or unknown).
inline constexpr double kPausedTolerance = 0.025 + kTimingSlack;
inline constexpr double kPausedFrameTolerance = 0.025;
// A state older than this no longer says where the deck is.
inline constexpr double kStaleSeconds = 0.5;
// A moving deck's picture older than this is not shown.
inline constexpr double kFrameAgeSeconds = 0.5;
// Drift that re-anchors a moving player, seeks a paused one, or seeks a sampled reverse one.
inline constexpr double kMovingDrift = 0.15;
inline constexpr double kPausedDrift = 0.025;
inline constexpr double kSampledDrift = 0.04;
// How long a sampled reverse seek's picture is waited for, and the longest lead of its seeks.
inline constexpr double kSampledHold = 0.1;
inline constexpr double kSampledLeadLimit = 0.1;
// A failed load or player is tried again this long after the failure.
inline constexpr double kRetrySeconds = 2.0;
// Movie times are given to the player on a grid of 1/600 s, and the end clamp lies one step
// before the end.
inline constexpr double kTimescale = 600;

}  // namespace glowmark::deck_tolerance
