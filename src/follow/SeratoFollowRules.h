#pragma once

// How the follow controller applies its qualification rules to one snapshot: the profile of one
// deck once its tempo evidence counts, which decks the mixer puts in the mix, which decks must
// be seen moving, which path of a deck names its movie, and which decks are audio-only and so
// shown by the fallback loop. Pure computation on values; nothing here touches the source, a
// file or a view.

#include <QString>
#include <optional>
#include <set>

#include "follow/SeratoFollowCalibration.h"
#include "serato/SeratoSnapshot.h"

namespace glowmark::follow_rules {

// The calibration used while following automatically: seconds from the media start, pause and
// normal speed qualified, normalized mixer controls, further positive rates only on evidence.
const SeratoFollowCalibration& localTestProfile();

// Whether a path's file-name extension names a movie type.
bool namesMovie(const QString& path);

// The deck's video path, else its audio path when that names a movie, else none.
std::optional<QString> sourceVideoPath(const SeratoDeckState& deck);
// An audio path, no video path, and the audio path names no movie: shown by the fallback loop.
bool usesFallback(const SeratoDeckState& deck);
// A video path, or an audio path that names a movie.
bool playsOwnMovie(const SeratoDeckState& deck);
// The path that identifies the deck's media: its video path, else its audio path.
std::optional<QString> mediaPath(const SeratoDeckState& deck);

// The calibration that applies to `deck`: `calibration`, widened by the deck's own rate while
// its evidence corroborates a rate the calibration does not qualify.
std::optional<SeratoFollowCalibration> profile(const std::optional<SeratoFollowCalibration>& calibration,
                                               const SeratoPositiveTransportEvidence& evidence,
                                               const SeratoDeckState& deck);

// The mixer values may drive the mix: a calibration with normalized mixer controls whose domain
// admits all three values.
bool mixAdmitted(const std::optional<SeratoFollowCalibration>& calibration, const SeratoMixState& mix);

// The deck indices in the mix; none when the mixer values may not drive it.
std::optional<std::set<int>> contributingDecks(const std::optional<SeratoFollowCalibration>& calibration,
                                               const SeratoMixState& mix);

// The decks in the mix (both when the mixer decides nothing) that are not audio-only.
std::set<int> requiredMovingDecks(const std::optional<SeratoFollowCalibration>& calibration,
                                  const SeratoSnapshot& snapshot);

}  // namespace glowmark::follow_rules
