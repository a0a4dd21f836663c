// The follow controller's connection to the DJ software's shared state: automatic following
// attaches to the source, polls it on every tick, holds the last programme picture while the
// source is stale, and attaches again 2 s after it is lost.

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <cmath>
#include <exception>
#include <memory>

#include "follow/SeratoFollowController.h"
#include "scene/RizirazavError.h"

namespace glowmark {

namespace {

// Times are in seconds of the controller's clock. This delay spaces out failed attempts and also
// starts afresh when a read fails, so a source lost at 100.0 is tried again on the first tick from
// 102.0.
constexpr double kAttachRetry = 2;
constexpr double kPermissionRetry = 5;
constexpr double kStaleAfter = 0.5;

QString messageOf(const std::exception& error) {
  if (const auto* general = dynamic_cast<const RizirazavError*>(&error)) return general->errorDescription();
  if (const auto* protocol = dynamic_cast<const SeratoProtocolError*>(&error))
    return protocol->errorDescription();
  return QString::fromUtf8(error.what());
}

}  // namespace

// The flag goes up before the tick, which does nothing without it, and the zero deadline makes the
// first attachment due at once. A second call is ignored even if its schedule differs.
void SeratoFollowController::startAutomaticFollowing(bool schedule) {
  if (automaticFollowing_) return;
  publish(automaticFollowing_, true);
  automaticScheduled_ = schedule;
  nextAttachAt_ = 0;
  if (schedule) installTimer();
  automaticTick(now());
}

void SeratoFollowController::installTimer() {
  if (videoTicker_) videoTicker_->stop();
  videoTicker_ = tickSources_();
  const QPointer<SeratoFollowController> self(this);
  videoTicker_->start([self] {
    // A tick that installs a new ticker ends this handler's captures: only locals from here on.
    const QPointer<SeratoFollowController> controller = self;
    if (!controller) return;
    const double tickAt = controller->now();
    // Kept from before the poll, so that the comparison afterwards shows whether the receipt time
    // moved during this tick.
    const double receipt = controller->receipt_;
    if (controller->automaticFollowing_)
      controller->automaticTick(tickAt);
    else
      controller->poll();
    if (controller) controller->composeBetweenTicks(tickAt, controller->receipt_ != receipt);
  });
}

// A time that is not finite is refused, because infinity would push both retry deadlines out to
// infinity as well.
void SeratoFollowController::automaticTick(double now) {
  if (!std::isfinite(now) || !automaticFollowing_) return;
  if (now >= nextPermissionRetry_) {
    nextPermissionRetry_ = now + kPermissionRetry;
    restoreBookmarks();
  }
  if (connected_) {
    poll();
  } else if (now >= nextAttachAt_) {
    // Set before attach(), whose first poll may fail and write a later deadline of its own that
    // must not be overwritten.
    nextAttachAt_ = now + kAttachRetry;
    attach();
  }
}

// Only automatic following without a reader factory opens on a worker. A factory or a manual
// connection opens here and has its result before the call returns, which is why connect() can
// look at connected_ right away.
void SeratoFollowController::attach() {
  if (offlineFixture_ && !readerFactory_) {
    publish(status_, QStringLiteral("OFFLINE FIXTURE · automatic attachment simulated only"));
    return;
  }
  if (automaticFollowing_ && !readerFactory_) return openOffMainThread();
  std::unique_ptr<SeratoSourceReader> opened;
  QString failure;
  try {
    opened = readerFactory_ ? readerFactory_() : openSeratoSharedStateReader(sourceSettings_());
    if (!opened) throw RizirazavError::message(QStringLiteral("Serato source unavailable"));
  } catch (const std::exception& error) {
    failure = messageOf(error);
  }
  attachOpened(std::move(opened), failure);
}

void SeratoFollowController::openOffMainThread() {
  // Keeps later ticks from starting a second opening when the first takes longer than the retry
  // delay.
  if (opening_) return;
  opening_ = true;
  // Both a new opening and stopConnection() raise this number: an opening started as 5 finds 6
  // after a stop, and its reader is dropped.
  const int token = ++openingToken_;
  const QPointer<SeratoFollowController> self(this);
  QThreadPool::globalInstance()->start([self, token, settings = sourceSettings_] {
    // The shared holder can be copied along with the lambda that carries it, which a bare
    // unique_ptr cannot.
    auto opened = std::make_shared<std::unique_ptr<SeratoSourceReader>>();
    QString failure;
    try {
      *opened = openSeratoSharedStateReader(settings());
    } catch (const std::exception& error) {
      failure = messageOf(error);
    } catch (...) {
      // An exception that got past here would skip the queued call and leave opening_ set, which
      // blocks later attempts.
      failure = QStringLiteral("Serato source unavailable");
    }
    // A controller gone meanwhile leaves the reader to close with the call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, token, opened, failure] {
          // A stale result leaves opening_ alone, since the flag may by now belong to a newer
          // opening.
          if (!self || token != self->openingToken_) return;
          self->opening_ = false;
          if (!self->automaticFollowing_ || self->connected_) return;
          self->attachOpened(std::move(*opened), failure);
        },
        Qt::QueuedConnection);
  });
}

// Both ways of opening end here. The first poll comes last because a failed read tears the
// connection down again, reader included.
void SeratoFollowController::attachOpened(std::unique_ptr<SeratoSourceReader> opened,
                                          const QString& failure) {
  if (!opened) {
    publish(status_, QStringLiteral("Waiting for Serato · automatic retry · ") + failure);
    return;
  }
  reader_ = std::move(opened);
  publish(connected_, true);
  publish(sourcePermissions_, reader_->permissions());
  publish(status_, QStringLiteral("Serato connected · checking loaded media"));
  refreshAudienceHeld();
  poll();
}

// A read has three outcomes: an exception ends the connection, an empty result keeps it and waits,
// and a sample goes to accept().
void SeratoFollowController::poll() {
  if (!reader_) return;
  // A held audience window that was closed holds nothing any more.
  refreshAudienceHeld();
  const double t0 = now();
  std::optional<SeratoSourceSample> sample;
  std::optional<QString> failure;
  try {
    sample = reader_->read();
  } catch (const std::exception& error) {
    failure = messageOf(error);
  }
  if (failure) {
    const bool automatic = automaticFollowing_;
    stopConnection(true);
    if (automatic) {
      nextAttachAt_ = now() + kAttachRetry;
      // stopConnection() has destroyed the ticker, and without a new one no tick would reach the
      // retry deadline.
      if (automaticScheduled_) installTimer();
      // Published last, since stopConnection() leaves its own disconnected text in status_.
      publish(status_, QStringLiteral("Source lost · retrying automatically · ") + *failure);
    } else {
      publish(status_, *failure);
    }
    // The reader is gone: the poll's duration is that of the failed read.
  } else if (!sample) {
    ++researchTimings_.retries;
    // With the last receipt at 10.0, an empty read at 10.4 changes nothing, while one at 10.6
    // freezes the decks. The reader stays attached and frame_ is kept, so polling can carry on
    // from there.
    if (now() - receipt_ > kStaleAfter) {
      realtimeActivity_.setActive(false);
      invalidateComposition();
      for (auto& deck : decks_) deck->freeze();
      setFrameReady(false);
      publish(status_, QStringLiteral("Source changing/stale · holding last programme frame"));
    }
  } else {
    researchTimings_.lastReadSeconds = sample->readSeconds;
    researchTimings_.lastParseSeconds = sample->parseSeconds;
    accept(sample->snapshot, sample->receivedAt);
  }
  researchTimings_.lastPollSeconds = now() - t0;
  researchTimings_.maxPollSeconds =
      std::max(researchTimings_.maxPollSeconds, researchTimings_.lastPollSeconds);
}

void SeratoFollowController::connect() {
  if (offlineFixture_) {
    publish(status_, QStringLiteral("OFFLINE FIXTURE · live connection disabled"));
    return;
  }
  stopConnection(false);
  // Reset here and not in stopConnection(), so the counters run on through automatic
  // reattachments.
  researchTimings_ = ResearchTimings{};
  attach();
  if (connected_) installTimer();
}

void SeratoFollowController::disconnect(bool keepFrame) {
  // stopConnection() leaves this flag alone, because poll() also calls it for a loss that is to be
  // retried.
  publish(automaticFollowing_, false);
  stopConnection(keepFrame);
}

void SeratoFollowController::stopConnection(bool keepFrame, bool /*revokeLocalTest*/) {
  ++openingToken_;
  opening_ = false;
  realtimeActivity_.setActive(false);
  invalidateComposition();

  if (videoTicker_) videoTicker_->stop();
  videoTicker_.reset();
  if (reader_) reader_->close();
  reader_.reset();
  publish(connected_, false);

  lastSnapshot_.reset();
  lastResolvedMedia_.reset();
  receipt_ = 0;

  transitionCycle_ = DeckTransitionCycle{};
  // The fresh cycle does not carry over the operator's settings, so they are applied to it again.
  transitionCycle_.configure(transitionSettings_);
  publish(activeTransition_, DeckTransitionEffect::dissolve);

  progress_.clear();
  movingProgressObserved_.clear();
  stalledDecks_.clear();
  positiveTransport_ = {};

  views_.suspendAudienceViews();

  for (auto& deck : decks_) keepFrame ? deck->freeze() : deck->clear();
  fallback_->stop();

  privateFrame_ = QImage();
  deckFrames_ = {};
  lastReadout_ = 0;
  publish(deckReadouts_, QStringList{QStringLiteral("No deck state"), QStringLiteral("No deck state")});
  publish(mixReadout_, QStringLiteral("Source mix unknown"));

  // Canvases showing a single deck are blanked even with keepFrame, which spares only the
  // programme picture.
  for (OutputView* view : views_.views())
    if (!views_.isAudience(view) && previewDeckOf(view) >= 0) view->setFollowFrame(QImage());

  if (!keepFrame) {
    frame_ = QImage();
    presented_ = QImage();
    lastProgrammeRenderKey_.reset();
    setFrameReady(false);
    for (OutputView* view : views_.views()) {
      view->setFollowFrame(QImage());
      view->commit(views_.isDeckView(view) ? blankOverlay() : committedOverlay_, true);
    }
  }
  // Has to follow the suspension of the audience views and the change of connected_, since the
  // held state depends on both.
  refreshAudienceHeld();
  publish(status_, QStringLiteral("Experimental Serato 4.0.9 · disconnected"));
}

void SeratoFollowController::invalidateComposition() {
  // A picture already being composed carries the old generation in its proof, so it can be told
  // apart when it comes back. The published frame_ itself is not erased here.
  ++compositionGeneration_;
  desiredCompositionKey_.reset();
  compositor_->cancelPending();
  submittedComposition_.reset();
  publishedCompositionProof_.reset();
  setFrameReady(false);
}

}  // namespace glowmark
