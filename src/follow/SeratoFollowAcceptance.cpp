// Acceptance of one snapshot of the DJ software's state: guards, readouts, media resolution,
// the fallback loop, stall and tempo tracking, the deck engines, the composition, the deck
// labels and the one status line that tells the operator what is held and why.

#include <cmath>

#include "follow/SeratoFollowController.h"
#include "follow/SeratoFollowRules.h"
#include "scene/Scene.h"

namespace glowmark {

namespace {

constexpr double kReadoutSpacing = 0.25;
// Seconds a deck may report a nonzero rate without its position moving before it counts as
// stalled.
constexpr double kStallAfter = 0.5;
// A smaller change of position counts as standing still.
constexpr double kPositionMoved = 0.000001;
constexpr double kFallbackFrameAge = 0.5;
// Decks moving at a rate within this range make live video latency-critical.
constexpr double kMovingRateLow = 0.5, kMovingRateHigh = 2;

QString fixed3(double value) {
  return QString::number(value, 'f', 3);
}

QString optionalFixed3(const std::optional<double>& value) {
  return value ? fixed3(*value) : QStringLiteral("unknown");
}

// Deck indices start at 0 but are shown from 1, in ascending order: {0, 1} gives "1, 2".
QString deckNumbers(const std::set<int>& decks) {
  QStringList numbers;
  for (int deck : decks) numbers.append(QString::number(deck + 1));
  return numbers.join(QStringLiteral(", "));
}

// Both limits are included. Reverse rates fall outside, so a deck at -1 does not count as moving
// here.
bool withinMovingRates(double rate) {
  return rate >= kMovingRateLow && rate <= kMovingRateHigh;
}

}  // namespace

void SeratoFollowController::acceptOffline(const SeratoSnapshot& snapshot, double receivedAt) {
  if (offlineFixture_) accept(snapshot, receivedAt);
}

// The order of the steps matters: the access status reads the snapshot recorded in step 2, the
// engines need the media resolved in step 4, and the labels show the status the engines have after
// apply(). Times may repeat but not run backwards.
void SeratoFollowController::accept(const SeratoSnapshot& snapshot, double t) {
  // 1. Guards: anything else from the source is ignored without a trace.
  if (snapshot.version != SeratoSnapshot::supportedBuild || !std::isfinite(t) || t < receipt_ ||
      snapshot.decks.size() != 2)
    return;
  // A set drops duplicates, so two decks that both claim index 0 give {0} and are refused. From
  // here on an index can be used directly for the arrays of two.
  const std::set<int> indices{snapshot.decks[0].index, snapshot.decks[1].index};
  if (indices != std::set<int>{0, 1}) return;

  // 2. Record.
  ++researchTimings_.acceptedReads;
  // A receipt of 0 means there was no earlier snapshot to measure a gap from.
  if (receipt_ > 0) researchTimings_.maxReceiptGap = std::max(researchTimings_.maxReceiptGap, t - receipt_);
  lastSnapshot_ = snapshot;
  receipt_ = t;

  // 3. Readouts, at most every 0.25 s of receipt time.
  if (t - lastReadout_ >= kReadoutSpacing) {
    lastReadout_ = t;
    refreshReadouts(snapshot);
  }

  // 4. Media.
  ResolvedMedia resolved;
  // A deck gets an entry only when its video path resolves. The steps below read a missing entry
  // as nothing to open.
  for (const SeratoDeckState& deck : snapshot.decks)
    if (const auto location = access_.resolve(follow_rules::sourceVideoPath(deck)))
      resolved[deck.index] = *location;
  updateAccessStatus(resolved);

  // 5. The fallback loop, while some deck is audio-only.
  bool anyAudioOnly = false;
  // The loop is resolved anew for each snapshot with an audio-only deck, so one whose access has
  // gone is configured as none.
  for (const SeratoDeckState& deck : snapshot.decks) anyAudioOnly |= follow_rules::usesFallback(deck);
  std::optional<QUrl> loop;
  if (anyAudioOnly && fallbackURL_) loop = access_.resolve(fallbackURL_->toLocalFile());
  fallback_->configure(loop);

  // 6. The latency-critical activity, while live video moves.
  const std::optional<SeratoFollowCalibration> inForce = calibration();
  // Live video is either a deck with resolved media at a moving rate or the fallback loop. The
  // loop counts by its own player, not by the deck's rate: it must have a picture younger than 0.5
  // s and must not be standing.
  bool videoMoving = false;
  for (const SeratoDeckState& deck : snapshot.decks) {
    if (resolved.contains(deck.index) && withinMovingRates(deck.velocity)) videoMoving = true;
    const auto& player = fallback_->player();
    if (follow_rules::usesFallback(deck) && fallbackURL_ && (!player || player->rate() != 0) &&
        !fallback_->frame().isNull() && t - fallback_->frameAt() < kFallbackFrameAge)
      videoMoving = true;
  }
  realtimeActivity_.setActive(SeratoRealtimeActivity::shouldRun(
      connected_, offlineFixture_, inForce && inForce->permitsPosition(), videoMoving));

  // 7. Without a calibration that qualifies positions the decks are only observed.
  if (!inForce || !inForce->permitsPosition()) {
    // Returns before progress tracking, the engines and the composition, so this snapshot changes
    // none of them.
    publish(status_, QStringLiteral("Serato observed · playback validation pending"));
    QStringList labels;
    for (const SeratoDeckState& deck : snapshot.decks)
      labels.append(QStringLiteral("Deck %1 · raw position %2 · raw rate %3")
                        .arg(QString::number(deck.index + 1), fixed3(deck.position), fixed3(deck.velocity)));
    publish(deckLabels_, labels);
    return;
  }

  // 8. Each deck: tempo evidence, playhead progress, then its engine.
  for (const SeratoDeckState& deck : snapshot.decks) {
    const std::size_t k = std::size_t(deck.index);
    positiveTransport_[k].observe(deck, t);
    const std::optional<SeratoFollowCalibration> deckProfile = profile(deck);
    // Stall tracking needs some rate even when none is qualified, so the raw velocity stands in
    // when there is no profile or the profile does not accept it.
    const double rate =
        (deckProfile ? deckProfile->normalizedRate(deck.velocity) : std::nullopt).value_or(deck.velocity);
    bool stalled = false;
    trackProgress(deck, rate, t, stalled);
    // trackProgress() has just rejected this transport in the engine. Applying the same state
    // would undo that.
    if (stalled) continue;
    SeratoDeckEngine& engine = *decks_[k];
    if (follow_rules::usesFallback(deck)) {
      // Cleared only when there is something to forget, since clear() starts a new generation each
      // time.
      if (engine.player() || engine.path()) engine.clear();
      continue;
    }
    const auto media = resolved.find(deck.index);
    // A deck without a profile of its own is judged by the calibration in force.
    engine.apply(deck, media == resolved.end() ? std::nullopt : std::optional<QUrl>(media->second), t,
                 deckProfile.value_or(*inForce));
  }

  // 9. Composition.
  lastResolvedMedia_ = resolved;
  // Comes after the engines have taken the new state, so that the composition does not work from
  // the previous one.
  render(snapshot.mix, resolved);

  // 10. Labels.
  QStringList labels;
  for (const SeratoDeckState& deck : snapshot.decks) {
    const std::optional<QString> path = follow_rules::mediaPath(deck);
    const QString name = path ? lastPathComponent(*path) : QStringLiteral("No media");
    const QString& engineStatus =
        follow_rules::usesFallback(deck) ? fallback_->status() : decks_[std::size_t(deck.index)]->status();
    labels.append(
        QStringLiteral("Deck %1 · %2 · %3").arg(QString::number(deck.index + 1), name, engineStatus));
  }
  publish(deckLabels_, labels);

  // 11. Status.
  const QString text = acceptanceStatus(snapshot, resolved);
  publish(status_, automaticFollowing_ ? QStringLiteral("EXPERIMENTAL · ") + text : text);
}

// accept() calls this before the engines get the snapshot, so the player time shown beside a
// deck's position is from before that position was applied.
void SeratoFollowController::refreshReadouts(const SeratoSnapshot& snapshot) {
  const std::optional<SeratoFollowCalibration> inForce = calibration();
  const QString unit = inForce && inForce->permitsPosition() ? QStringLiteral("Source seconds")
                                                             : QStringLiteral("Raw position");
  QStringList readouts;
  for (int index = 0; index < 2; ++index) {
    // The snapshot must hold both indices 0 and 1, as accept() has checked, because the deck found
    // here is used without a test.
    const SeratoDeckState* deck = nullptr;
    for (const SeratoDeckState& candidate : snapshot.decks)
      if (candidate.index == index) deck = &candidate;
    const bool loop = follow_rules::usesFallback(*deck);
    const std::shared_ptr<FollowPlayer>& player = loop ? fallback_->player() : decks_[index]->player();
    readouts.append(QStringLiteral("%1 %2 · rate %3 · %4 %5")
                        .arg(unit, fixed3(deck->position), fixed3(deck->velocity),
                             loop ? QStringLiteral("fallback loop") : QStringLiteral("video"),
                             player ? fixed3(player->currentTime()) : QStringLiteral("unavailable")));
  }
  publish(deckReadouts_, readouts);
  const SeratoMixState& mix = snapshot.mix;
  publish(mixReadout_, QStringLiteral("Reflected source mix · cross %1 · left %2 · right %3")
                           .arg(optionalFixed3(mix.crossfader), optionalFixed3(mix.leftLevel),
                                optionalFixed3(mix.rightLevel)));
}

// Compares a deck with the last position at which it was seen to move. If it stood at 12.5 s at
// time 100 and still does at 100.6 while reporting rate 1, it is stalled; at 100.4 it is not yet.
// The flag is only ever set to true, so the caller must start it as false.
void SeratoFollowController::trackProgress(const SeratoDeckState& deck, double rate, double t,
                                           bool& stalled) {
  const int k = deck.index;
  const std::optional<QString> path = follow_rules::mediaPath(deck);
  const auto entry = progress_.find(k);
  // A deck seen for the first time or with another track starts afresh. One snapshot cannot show
  // movement, so none is recorded until the next.
  if (entry == progress_.end() || entry->second.path != path) {
    progress_[k] = Progress{path, deck.position, t};
    movingProgressObserved_.erase(k);
    stalledDecks_.erase(k);
    return;
  }
  Progress& seen = entry->second;
  // A rate of 0 renews the time as well. Otherwise a deck paused for a minute would count as
  // stalled in the first snapshot after it starts.
  if (std::abs(seen.position - deck.position) > kPositionMoved || rate == 0) {
    seen = Progress{path, deck.position, t};
    stalledDecks_.erase(k);
    if (rate != 0)
      movingProgressObserved_.insert(k);
    else
      movingProgressObserved_.erase(k);
  } else if (path && t - seen.at > kStallAfter) {
    // Tempo evidence gathered before the stall is discarded and has to be built up again. The time
    // in the entry is left alone, so the deck is rejected with each snapshot until its position
    // moves, its rate is 0 or its track changes.
    positiveTransport_[std::size_t(k)] = SeratoPositiveTransportEvidence{};
    decks_[std::size_t(k)]->rejectTransport(QStringLiteral("Serato transport not progressing"));
    stalledDecks_.insert(k);
    movingProgressObserved_.erase(k);
    setFrameReady(false);
    stalled = true;
  }
}

// The first reason that applies is the one shown, so the order ranks them: nothing loaded, stalled
// decks, access, rates, then the fallback loop, the mixer and the picture.
QString SeratoFollowController::acceptanceStatus(const SeratoSnapshot& snapshot,
                                                 const ResolvedMedia& resolved) const {
  const std::optional<SeratoFollowCalibration> inForce = calibration();
  // When the mix does not tell which decks contribute, both count, so a problem on either is
  // reported.
  const std::set<int> inMix = contributingDecks(snapshot.mix).value_or(std::set<int>{0, 1});

  bool anyPath = false;
  for (const SeratoDeckState& deck : snapshot.decks) anyPath |= deck.videoPath || deck.audioPath;
  if (!anyPath) return QStringLiteral("Serato connected · load a video onto a deck");

  std::set<int> stalledRequired;
  // A stalled deck that the mix does not need moving does not hold the programme.
  for (int deck : requiredMovingDecks(snapshot))
    if (stalledDecks_.contains(deck)) stalledRequired.insert(deck);
  if (!stalledRequired.empty())
    return QStringLiteral("VIDEO HELD · Serato playhead not advancing on deck ") +
           deckNumbers(stalledRequired);

  // failingWithinTempo starts as true and means something only once a rate has failed. Unqualified
  // rates of 1.02 and -1 together make it false, because -1 is outside the moving range.
  bool needsAccess = false, allRatesQualified = true, failingWithinTempo = true, audioOnlyInMix = false;
  for (const SeratoDeckState& deck : snapshot.decks) {
    if (!inMix.contains(deck.index)) continue;
    if (follow_rules::usesFallback(deck)) audioOnlyInMix = true;
    // A deck without a source video needs neither folder access nor a qualified rate.
    if (!follow_rules::sourceVideoPath(deck)) continue;
    if (!resolved.contains(deck.index)) needsAccess = true;
    const std::optional<SeratoFollowCalibration> deckProfile = profile(deck);
    if (!deckProfile || !deckProfile->normalizedRate(deck.velocity)) {
      allRatesQualified = false;
      failingWithinTempo &= withinMovingRates(deck.velocity);
    }
  }
  if (needsAccess) return QStringLiteral("VIDEO HELD · a deck in the mix needs video-folder access");
  if (!allRatesQualified) {
    // Positive transport evidence may still qualify an ordinary tempo, so the operator is told to
    // wait. A reverse or extreme rate gets the plain refusal below.
    if (inForce && inForce->observesPositiveTransport && failingWithinTempo)
      return QStringLiteral("VIDEO HELD · checking tempo against Serato playhead movement");
    return QStringLiteral("VIDEO HELD · unsupported source rate; reverse/scratch is not qualified");
  }
  if (audioOnlyInMix && !fallbackURL_)
    return QStringLiteral("Audio-only track · choose a fallback loop in Images");
  if (offlineFixture_) return QStringLiteral("OFFLINE FIXTURE · no live Serato connection");
  // Relies on a calibration being in force, which accept() has established before it asks for this
  // text.
  if (!inForce->normalizedMixerControls)
    return QStringLiteral("Serato transport connected · mixer unverified; private single-deck preview only");
  if (!inForce->permitsMix(snapshot.mix)) return QStringLiteral("Unqualified mixer value · programme held");
  // Asked only after the lasting causes, so that waiting for a picture is not reported when
  // access, rate or mixer is what holds it.
  if (!frameReady_) return QStringLiteral("VIDEO HELD · waiting for a current decoded frame");
  if (audioOnlyInMix) return QStringLiteral("Following Serato mix · independent fallback loop");
  return QStringLiteral("Following Serato · experimental connection");
}

// accept() passes the media it has just resolved, which saves resolving them twice. Given none,
// each video path of the last snapshot is resolved here.
void SeratoFollowController::updateAccessStatus(const std::optional<ResolvedMedia>& resolvedMedia) {
  // A failure to store or clean up grants outranks the rest and stays on show until it is reset.
  if (permissionFailure_) {
    publish(accessStatus_, *permissionFailure_);
    return;
  }
  // In snapshot order.
  QStringList missing;
  if (lastSnapshot_) {
    for (const SeratoDeckState& deck : lastSnapshot_->decks) {
      const std::optional<QString> path = follow_rules::sourceVideoPath(deck);
      if (!path) continue;
      // An empty map is not the same as none: it says that nothing resolved, and each deck with a
      // video is listed as missing.
      const bool found =
          resolvedMedia ? resolvedMedia->contains(deck.index) : access_.resolve(path).has_value();
      if (!found) missing.append(QString::number(deck.index + 1));
    }
  }
  if (!missing.empty())
    publish(accessStatus_, QStringLiteral("Deck ") + missing.join(QStringLiteral(", ")) +
                               QStringLiteral(" needs video access · choose its folder or exact file"));
  else if (authorizedSelections_ > 0)
    publish(accessStatus_,
            QString::number(authorizedSelections_) +
                QStringLiteral(" saved video access selections · matching loaded videos resolve "
                               "automatically"));
  else
    publish(accessStatus_,
            QStringLiteral("Choose your video folder once · source can connect before access"));
}

}  // namespace glowmark
