// Construction, the published values and the research and check hooks of the follow controller.

#include "follow/SeratoFollowController.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "follow/SeratoFollowRules.h"

namespace glowmark {

namespace {

// Negative delays become 0 and the rest is rounded to whole milliseconds, so half a tick at 30 Hz,
// 16.67 ms, waits 17. The application object as context makes the work run on that object's
// thread.
void preciseMainThreadTimer(double delaySeconds, std::function<void()> work) {
  QTimer::singleShot(std::chrono::milliseconds(std::lround(std::max(0.0, delaySeconds) * 1000)),
                     Qt::PreciseTimer, QCoreApplication::instance(), std::move(work));
}

}  // namespace

// Each choice with a default tests its parameter before moving it. readerFactory_ stays empty when
// none is given, and attach() chooses its path by that. Asynchronous composition follows the
// fixture flag only when left open: absent gives true for a live source and false for a fixture,
// and an explicit value wins. The loader is copied, not moved, because both decks and the fallback
// loop receive it.
SeratoFollowController::SeratoFollowController(Parameters parameters, QObject* parent)
    : AudienceFollowSource(parent),
      clock_(parameters.clock ? std::move(parameters.clock) : Clock(seratoMonotonicSeconds)),
      configuredCalibration_(std::move(parameters.calibration)),
      offlineFixture_(parameters.offlineFixture),
      readerFactory_(std::move(parameters.readerFactory)),
      sourceSettings_(parameters.sourceSettings ? std::move(parameters.sourceSettings)
                                                : SeratoFollowParameters::SourceSettings(
                                                      [] { return SeratoSourceSettings::configured(); })),
      permissionWriter_(std::move(parameters.permissionWriter)),
      authorityWriteFailure_(std::move(parameters.authorityWriteFailure)),
      asynchronousComposition_(parameters.asynchronousComposition.value_or(!parameters.offlineFixture)),
      compositor_(parameters.compositor ? std::move(parameters.compositor)
                                        : std::make_shared<LatestVideoCompositor>()),
      tickSources_(parameters.tickSources ? std::move(parameters.tickSources)
                                          : SeratoTickSourceFactory(makeVideoTickSource)),
      betweenTicks_(parameters.betweenTicks ? std::move(parameters.betweenTicks)
                                            : SeratoFollowParameters::Timer(preciseMainThreadTimer)),
      refreshClock_(parameters.refreshClock ? std::move(parameters.refreshClock)
                                            : SeratoOperatorRefresh::defaultClock()),
      refreshScheduler_(parameters.refreshScheduler ? std::move(parameters.refreshScheduler)
                                                    : SeratoOperatorRefresh::defaultScheduler()),
      realtimeActivity_(
          parameters.activityBegin ? std::move(parameters.activityBegin)
                                   : SeratoRealtimeActivity::defaultBegin(),
          parameters.activityEnd ? std::move(parameters.activityEnd) : SeratoRealtimeActivity::defaultEnd()) {
  for (auto& deck : decks_) {
    deck = std::make_unique<SeratoDeckEngine>(parameters.loader, clock_);
    // Capturing this is enough, because the controller owns the engine that is given the handler.
    deck->setPausedSeekLandedHandler([this] { composeAgain(); });
  }
  fallback_ = std::make_unique<FallbackLoopEngine>(parameters.loader, clock_);
  // Only an absent value takes the default; an empty string that was passed in is kept.
  permissionAuthorityDirectory_ = parameters.permissionAuthorityDirectory.value_or(
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
      QStringLiteral("/Tessaloom Companion/serato-media-authority"));
  mediaPanel_ = parameters.mediaPanel ? std::move(parameters.mediaPanel) : seratoDialogMediaPanel();
  transitionCycle_.configure(transitionSettings_);
}

// An opening still running on a worker is not waited for: its queued call finds the QPointer null
// and lets the reader go.
SeratoFollowController::~SeratoFollowController() {
  // Nothing is written and no view is touched now: the ticker stops, the source is released.
  if (videoTicker_) videoTicker_->stop();
  videoTicker_.reset();
  if (reader_) reader_->close();
  reader_.reset();
  realtimeActivity_.setActive(false);
  // The compositor is shared and may live on with another holder, so pending work is withdrawn
  // here rather than left to its destructor.
  compositor_->cancelPending();
}

void SeratoFollowController::scheduleRefresh() {
  // Made on the first change of a published value and then kept, so that later changes go through
  // the same throttle.
  if (!operatorRefresh_) {
    const QPointer<SeratoFollowController> self(this);
    operatorRefresh_ = std::make_unique<SeratoOperatorRefresh>(
        [self] {
          if (self) Q_EMIT self->objectWillChange();
        },
        refreshClock_, refreshScheduler_);
  }
  operatorRefresh_->schedule();
}

// ---- calibration in force and deck rules ----

std::optional<SeratoFollowCalibration> SeratoFollowController::calibration() const {
  // The configured calibration is only hidden, not replaced, and is in force again once
  // disconnect() turns following off.
  if (automaticFollowing_) return follow_rules::localTestProfile();
  return configuredCalibration_;
}

std::optional<SeratoFollowCalibration> SeratoFollowController::profile(const SeratoDeckState& deck) const {
  // Deck 1 uses slot 1 and every other index slot 0, so even an index of 5 stays inside the
  // two-element array.
  const std::size_t index = deck.index == 1 ? 1 : 0;
  return follow_rules::profile(calibration(), positiveTransport_[index], deck);
}

// The answer for the same mix can change without a new snapshot, as switching automatic following
// switches the calibration passed in.
std::optional<std::set<int>> SeratoFollowController::contributingDecks(const SeratoMixState& mix) const {
  return follow_rules::contributingDecks(calibration(), mix);
}

std::set<int> SeratoFollowController::requiredMovingDecks(const SeratoSnapshot& snapshot) const {
  return follow_rules::requiredMovingDecks(calibration(), snapshot);
}

bool SeratoFollowController::mixAdmitted(const SeratoMixState& mix) const {
  return follow_rules::mixAdmitted(calibration(), mix);
}

// Searches by the deck's own index, not its place in the list. The pointer leads into
// lastSnapshot_ and must not be kept past its replacement or reset; null means no snapshot or no
// such deck.
const SeratoDeckState* SeratoFollowController::snapshotDeck(int index) const {
  if (!lastSnapshot_) return nullptr;
  for (const SeratoDeckState& deck : lastSnapshot_->decks)
    if (deck.index == index) return &deck;
  return nullptr;
}

// With deck 1 stalled, the answer is false while only deck 0 is required and true once deck 1 is
// required too. Without a snapshot nothing counts as stalled.
bool SeratoFollowController::requiredDeckStalled() const {
  if (!lastSnapshot_) return false;
  for (int deck : requiredMovingDecks(*lastSnapshot_))
    if (stalledDecks_.contains(deck)) return true;
  return false;
}

// ---- research and check hooks ----

QString SeratoFollowController::researchDiagnostics(int deck, double now) const {
  if (deck != 0 && deck != 1) return QStringLiteral("invalid diagnostic deck");
  const auto entry = progress_.find(deck);
  // A deck without a progress entry shows as -1, whereas a missing deck state shows as nan in the
  // position and rate.
  const double progressAge = entry == progress_.end() ? -1 : now - entry->second.at;
  const SeratoDeckState* state = snapshotDeck(deck);
  const double nan = std::nan("");
  QStringList stalled;
  for (int index : stalledDecks_) stalled.append(QString::number(index));
  const ResearchTimings& t = researchTimings_;
  const auto fixed = [](double value, int decimals) { return QString::number(value, 'f', decimals); };
  // The first arg() call fills %1 to %9 and the second the lowest numbers left, %10 to %18, so the
  // arguments must keep this order. The closing space of each group separates it from the next.
  return QStringLiteral(
             "now=%1 receipt=%2 read-age=%3 deck=%4 source-pos=%5 rate=%6 progress-age=%7 stalled-deck=%8 "
             "stalled-decks=%9 reads=%10 retries=%11 read=%12 parse=%13 poll-last=%14 poll-max=%15 "
             "render-last=%16 render-max=%17 receipt-gap-max=%18 ")
             .arg(fixed(now, 6), fixed(receipt_, 6), fixed(now - receipt_, 3), QString::number(deck),
                  fixed(state ? state->position : nan, 6), fixed(state ? state->velocity : nan, 6),
                  fixed(progressAge, 3), QString::number(stalledDecks_.contains(deck) ? deck : -1),
                  stalled.join(u','))
             .arg(QString::number(t.acceptedReads), QString::number(t.retries), fixed(t.lastReadSeconds, 3),
                  fixed(t.lastParseSeconds, 3), fixed(t.lastPollSeconds, 3), fixed(t.maxPollSeconds, 3),
                  fixed(t.lastRenderSeconds, 3), fixed(t.maxRenderSeconds, 3), fixed(t.maxReceiptGap, 3)) +
         // How long pictures take to reach the audience, and how far this deck's was aimed ahead.
         QStringLiteral("tick-to-composed=%1 tick-to-painted=%2 aim-ahead=%3 ")
             .arg(fixed(presentationLatency_.pickToHandOver().value_or(-1), 3),
                  fixed(presentationLatency_.pickToPaint().value_or(-1), 3),
                  fixed(decks_[std::size_t(deck)]->aimAhead(), 3)) +
         decks_[std::size_t(deck)]->researchDiagnostics(now);
}

std::optional<SeratoFollowController::ResearchObservation> SeratoFollowController::researchObservation(
    int deck, double now) const {
  if (deck != 0 && deck != 1) return std::nullopt;
  const SeratoDeckState* state = snapshotDeck(deck);
  if (!state) return std::nullopt;
  // The state is copied, so the observation stays valid after the next snapshot replaces the one
  // it came from.
  return ResearchObservation{.state = *state,
                             .receipt = receipt_,
                             .readAge = now - receipt_,
                             .stalled = stalledDecks_.contains(deck),
                             .movingProgressObserved = movingProgressObserved_.contains(deck),
                             .frameUsable = decks_[std::size_t(deck)]->researchFrameUsable(now)};
}

}  // namespace glowmark
