/*
 * Answers which of a deck's paths is its movie, which rates its calibration qualifies and which
 * decks the mixer lets through, from the values passed in. An audio path is put to namesMovie just
 * when the deck has no video path. The mixer questions build on each other: mixAdmitted gates
 * contributingDecks, and requiredMovingDecks takes that answer, or both decks when there is none,
 * and drops the decks on the fallback loop. Between calls nothing is kept but the fixed profile
 * and a small cache of path answers.
 */
#include "follow/SeratoFollowRules.h"

#include <QUrl>
#include <array>

#include "serato/SeratoLocalMediaAccess.h"

namespace glowmark::follow_rules {

const SeratoFollowCalibration& localTestProfile() {
  static const SeratoFollowCalibration profile{
      .positionIsSeconds = true,
      .positionOriginVerified = true,
      .qualifiedRates = {0, 1},
      .normalizedMixerControls = true,
      .evidence = QStringLiteral(
          "Observed Serato4.0.9.3054 experimental preview; seconds origin, baseline pause/normal; other "
          "positive rates require per-deck live position evidence; not supported/certified integration"),
      .mixerDomain = SeratoMixerDomain::normalizedUnitInterval,
      .reverseStrategy = SeratoReverseStrategy::native,
      .observesPositiveTransport = true,
  };
  return profile;
}

bool namesMovie(const QString& path) {
  // Asked several times per deck and snapshot, thirty times a second, mostly of the two paths
  // the decks hold: the answers for the last few paths are kept.
  struct Answer {
    QString path;
    bool movie = false;
  };
  // One cache per thread, so lookups need no lock.
  thread_local std::array<Answer, 4> recent;
  thread_local std::size_t next = 0;
  for (const Answer& answer : recent)
    if (!answer.path.isNull() && answer.path == path) return answer.movie;
  const bool movie = SeratoLocalMediaAccess::isMovie(QUrl::fromLocalFile(path));
  // A null path marks an unused slot, so a null argument is stored under a non-null one. Slots are
  // overwritten in turn: a fifth new path replaces the first.
  recent[next] = Answer{path.isNull() ? QStringLiteral("") : path, movie};
  next = (next + 1) % recent.size();
  return movie;
}

std::optional<QString> sourceVideoPath(const SeratoDeckState& deck) {
  if (deck.videoPath) return deck.videoPath;
  if (deck.audioPath && namesMovie(*deck.audioPath)) return deck.audioPath;
  return std::nullopt;
}

// Not the opposite of playsOwnMovie: a deck with neither path answers false to both.
bool usesFallback(const SeratoDeckState& deck) {
  return deck.audioPath && !deck.videoPath && !namesMovie(*deck.audioPath);
}

bool playsOwnMovie(const SeratoDeckState& deck) {
  return deck.videoPath || (deck.audioPath && namesMovie(*deck.audioPath));
}

std::optional<QString> mediaPath(const SeratoDeckState& deck) {
  return deck.videoPath ? deck.videoPath : deck.audioPath;
}

std::optional<SeratoFollowCalibration> profile(const std::optional<SeratoFollowCalibration>& calibration,
                                               const SeratoPositiveTransportEvidence& evidence,
                                               const SeratoDeckState& deck) {
  if (!calibration) return std::nullopt;
  // Evidence is asked for only when the calibration has no answer for the rate. Without it the
  // calibration goes back unwidened and the rate stays unqualified.
  if (calibration->observesPositiveTransport && !calibration->normalizedRate(deck.velocity) &&
      evidence.permits(deck))
    return calibration->addingObservedRate(deck.velocity);
  return calibration;
}

bool mixAdmitted(const std::optional<SeratoFollowCalibration>& calibration, const SeratoMixState& mix) {
  return calibration && calibration->normalizedMixerControls && permits(calibration->mixerDomain, mix);
}

std::optional<std::set<int>> contributingDecks(const std::optional<SeratoFollowCalibration>& calibration,
                                               const SeratoMixState& mix) {
  if (!mixAdmitted(calibration, mix)) return std::nullopt;
  // Reading the three values relies on the check above having passed.
  const double c = *mix.crossfader, l = *mix.leftLevel, r = *mix.rightLevel;
  std::set<int> decks;
  // A deck counts when fader share times level is above zero. With c = 0.25, l = 1 and r = 0, deck
  // 0 gets 0.75 and is in, deck 1 gets 0 and is out.
  if ((1 - c) * l > 0) decks.insert(0);
  if (c * r > 0) decks.insert(1);
  return decks;
}

std::set<int> requiredMovingDecks(const std::optional<SeratoFollowCalibration>& calibration,
                                  const SeratoSnapshot& snapshot) {
  // An empty set is an answer too: with both levels at 0 no deck has to move, while refused mixer
  // values make both decks candidates.
  const std::set<int> candidates = contributingDecks(calibration, snapshot.mix).value_or(std::set<int>{0, 1});
  std::set<int> required;
  for (const SeratoDeckState& deck : snapshot.decks)
    if (candidates.contains(deck.index) && !usesFallback(deck)) required.insert(deck.index);
  return required;
}

}  // namespace glowmark::follow_rules
