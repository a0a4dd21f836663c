#pragma once

#include <optional>

namespace glowmark {

// What a canvas registered with the follow controller shows. The raw value is the deck index
// it shows, −1 for the composed programme.
enum class SeratoPreviewFeed : int { programme = -1, deck1 = 0, deck2 = 1 };

constexpr int rawValue(SeratoPreviewFeed feed) {
  return static_cast<int>(feed);
}

// Exactly −1, 0 and 1 name a feed.
constexpr std::optional<SeratoPreviewFeed> seratoPreviewFeed(int rawValue) {
  if (rawValue < -1 || rawValue > 1) return std::nullopt;
  return static_cast<SeratoPreviewFeed>(rawValue);
}

}  // namespace glowmark
