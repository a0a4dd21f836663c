// Where a moving deck's picture is aimed: at the deck's position when the picture will be seen.

#include <algorithm>
#include <cmath>

#include "follow/SeratoDeckEngine.h"

namespace glowmark {

double SeratoDeckEngine::aimedItemTime(double playerTime, double now) {
  aimAhead_ = 0;
  // Only a player running forwards has its next frames decoded ahead of its clock; a paused or
  // sampled deck shows the frame its seek made, and reverse play hands out what it has.
  if (!(presentationLead_ > 0) || !(desiredRate_ > 0) || !player_ || player_->rate() <= 0 ||
      !std::isfinite(playerTime))
    return playerTime;
  const std::optional<double> seen = projectedTarget(now + presentationLead_);
  if (!seen) return playerTime;
  // Never behind the player: its older frames are gone. Within the limit the picture still
  // passes the check against the player's own time.
  aimAhead_ = std::clamp(*seen - playerTime, 0.0, kAimLimit);
  return playerTime + aimAhead_;
}

}  // namespace glowmark
