// The single-deck live research run: one exactly granted movie follows one deck of the live
// source for at most 30 seconds, muted and offscreen, and every 250 ms the deck's decoded
// picture is copied out of the canvas, hashed and compared with the source position.

#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "output/OutputView.h"
#include "research/ResearchPixels.h"
#include "research/ResearchRunContext.h"
#include "research/ResearchText.h"
#include "research/SeratoLiveResearch.h"

namespace glowmark::SeratoLiveResearch {

namespace {

using research_text::decimal;
using research_text::formatted;
using research_text::writeLine;

// The bound is tested at the start of a pass, so a run ends at the first pass that begins at or
// after 30 s, not in the middle of a sample.
constexpr double kBoundSeconds = 30.0;
// Waited after each pass, so the real period is this plus the pass's own work. With full waits at
// most 120 sampling passes fit: 30 / 0.25.
constexpr double kPassWait = 0.25;
constexpr double kFreshness = 0.5;
// Starting value for the minima, maxima and last receipt, so that the first finite value replaces
// it without a special case.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The same profile goes to the engine and to the rate check in pass(), so a deck rate outside
// qualifiedRates ends the run instead of being followed.
SeratoFollowCalibration liveCalibration() {
  return SeratoFollowCalibration{
      .positionIsSeconds = true,
      .positionOriginVerified = true,
      .qualifiedRates = {0.0, 1.0},
      .normalizedMixerControls = false,
      .evidence = QStringLiteral(
          "Explicit bounded research flags; requires independently observed source ground truth"),
      .mixerDomain = SeratoMixerDomain::normalizedUnitInterval,
      .reverseStrategy = SeratoReverseStrategy::native,
      .observesPositiveTransport = false};
}

// Not a number counts as outside.
bool fresh(double readAge) {
  // Both ends are inclusive: 0 and 0.5 pass, -0.01 and 0.51 do not.
  return readAge >= 0 && readAge <= kFreshness;
}

// The video path wins whenever it is present, even if it is an empty string. With neither path the
// answer is empty, which pass() hands to the grant lookup as it is.
std::optional<QString> mediaPathOf(const SeratoDeckState& state) {
  return state.videoPath ? state.videoPath : state.audioPath;
}

// One run, used once: execute() sets everything up and loops over pass(), and the counters below
// gather until stop() or complete() prints them. Both report first and release the view and engine
// afterwards, because their text still asks the engine for diagnostics.
class LiveRun {
 public:
  // Request and context are held by reference and must outlive the run.
  LiveRun(const Request& request, const ResearchRunContext& context)
      : request_(request), c_(context), deck_(int(request.deck)) {}

  int execute();

 private:
  // Every way out once the follow engine exists.
  int refuse(const char* line, int status);
  int stop(const QString& reason);
  int complete();
  void cleanUp();
  // One sampling pass; answers a status when the run ends in it.
  std::optional<int> pass();
  // Answers a status only when the source goes stale during the work. Empty means "go on", whether
  // or not a sample was counted.
  std::optional<int> examinePicture(const ResearchObservation& observation, const ResearchDecoder& decoder);

  const Request& request_;
  const ResearchRunContext& c_;
  const int deck_;
  const SeratoFollowCalibration calibration_ = liveCalibration();
  QUrl authorized_;
  std::unique_ptr<ResearchFollowEngine> engine_;
  // Declared after the engine it is registered with, so it is destroyed first if an exception
  // unwinds the run.
  std::unique_ptr<OutputView> view_;

  double start_ = 0;
  // Counts passes whose receipt advanced, not all passes. It also sets the printing rhythm.
  qint64 freshObservations_ = 0;
  // Equals moving_ + paused_, and decides the exit status in complete().
  qint64 usable_ = 0;
  qint64 moving_ = 0, paused_ = 0;
  double materializeLast_ = 0, materializeMax_ = 0;
  double hashLast_ = 0, hashMax_ = 0;
  double lastReceipt_ = -kInfinity;
  double decoderMin_ = kInfinity, decoderMax_ = -kInfinity;
  double maxReadAge_ = 0;
  double maxProjectedError_ = 0;
  QSet<QByteArray> hashes_;
  // Ordered and without duplicates, so the report lists each rate seen once, ascending.
  std::set<double> rates_;
};

// The order matters: the movie is granted before an engine exists, and the engine's grants are
// checked before it connects, so a refused file never leads to a connection.
int LiveRun::execute() {
  try {
    authorized_ = request_.authorizedFile();
  } catch (const std::exception&) {
    writeLine(c_.err,
              QStringLiteral("Research refused: exact regular local movie file authorization failed."));
    return 2;
  }
  engine_ = c_.makeEngine(calibration_);
  try {
    engine_->authorizeSelections({authorized_});
  } catch (const std::exception&) {
    return refuse("Research refused: exact local file authorization failed.", 2);
  }
  // Checks what the engine really holds rather than what was asked of it: one file and no folder
  // root.
  if (engine_->access().files().size() != 1 || !engine_->access().roots().isEmpty())
    return refuse("Research refused: choose one exact regular video file, never a folder.", 2);
  engine_->selectPrivatePreviewDeck(deck_);
  // A private viewer of the selected deck, in no window.
  view_ = std::make_unique<OutputView>(QRect(0, 0, 960, 540));
  engine_->registerView(view_.get());
  engine_->connectSource();
  if (!engine_->connected()) {
    // The status text is read before cleanUp() releases the engine. The answer is 1, not 2,
    // because the connection was already attempted.
    writeLine(c_.err, QStringLiteral("Research refused: ") + engine_->status());
    view_.reset();
    cleanUp();
    return 1;
  }
  writeLine(c_.out,
            QStringLiteral("LIVE RESEARCH: bounded 30 seconds; exact selected file only; muted offscreen "
                           "decoder; no audience view/window, no programme mix. Current app profile "
                           "remains disabled."));
  std::fflush(c_.out);
  // Taken after connecting, so a slow connection does not shorten the 30 seconds.
  start_ = c_.clock();
  for (;;) {
    if (const std::optional<int> status = pass()) return *status;
    // A wait that ends early changes nothing: the next pass follows all the same.
    c_.wait(kPassWait);
  }
}

// For refusals before the view exists, which is why no view is released here.
int LiveRun::refuse(const char* line, int status) {
  writeLine(c_.err, QString::fromUtf8(line));
  cleanUp();
  return status;
}

void LiveRun::cleanUp() {
  // With no engine there is nothing to undo, so a repeated call does nothing.
  if (!engine_) return;
  engine_->disconnect(false);
  engine_.reset();
}

std::optional<int> LiveRun::pass() {
  // The bound comes before the source checks, so a source lost at 30 s still counts as completion.
  // Written as a negated "<", it also ends the run if the elapsed time is not a number.
  if (!(c_.clock() - start_ < kBoundSeconds)) return complete();
  if (!engine_->connected()) return stop(QStringLiteral("source disconnected: ") + engine_->status());
  const std::optional<ResearchObservation> observation = engine_->researchObservation(deck_, c_.clock());
  if (!observation) return stop(QStringLiteral("selected deck observation unavailable"));
  if (observation->stalled) return stop(QStringLiteral("moving transport not progressing"));
  if (!fresh(observation->readAge)) return stop(QStringLiteral("source read outside freshness bound"));
  const SeratoDeckState& state = observation->state;
  // Comparing with an optional makes an unresolved path a mismatch too, so loading another movie
  // on the deck ends the run.
  if (engine_->access().resolve(mediaPathOf(state)) != std::optional<QUrl>(authorized_) ||
      !calibration_.normalizedRate(state.velocity))
    return stop(QStringLiteral("selected source file/rate no longer matches narrow authorization/profile"));
  // Nothing new since the last fresh observation: counts nothing, prints nothing.
  if (!(observation->receipt > lastReceipt_)) return std::nullopt;

  rates_.insert(state.velocity);
  ++freshObservations_;
  lastReceipt_ = observation->receipt;
  maxReadAge_ = std::max(maxReadAge_, observation->readAge);

  const std::optional<ResearchDecoder> decoder = engine_->decoder(deck_);
  // Fetched here just to see that a picture exists. examinePicture() fetches it again so that its
  // timing covers the fetch.
  const QImage picture = research_pixels::backdropPicture(*view_);
  // A paused deck needs no progress, while a moving one must have been seen to advance. When any
  // condition fails, the pass goes on without a usable sample.
  if (observation->frameUsable && (state.velocity == 0.0 || observation->movingProgressObserved) &&
      !picture.isNull() && decoder && decoder->player && decoder->muted &&
      std::isfinite(decoder->player->currentTime())) {
    if (const std::optional<int> status = examinePicture(*observation, *decoder)) return status;
  }
  // Prints fresh observations 1, 2, 3, 4, 8, 12 and so on.
  if (freshObservations_ < 4 || freshObservations_ % 4 == 0) {
    writeLine(c_.out, QStringLiteral("OBSERVATION ") + engine_->researchDiagnostics(deck_, c_.clock()));
    std::fflush(c_.out);
  }
  if (engine_->canShow()) return stop(QStringLiteral("programme output must remain gated"));
  return std::nullopt;
}

std::optional<int> LiveRun::examinePicture(const ResearchObservation& observation,
                                           const ResearchDecoder& decoder) {
  const double t0 = c_.clock();
  const QByteArray bytes = research_pixels::copyBytes(research_pixels::backdropPicture(*view_));
  materializeLast_ = c_.clock() - t0;
  // Updated before the empty check, so the time of a copy that came back empty counts as well.
  materializeMax_ = std::max(materializeMax_, materializeLast_);
  // A picture that copies empty is no failure: the pass goes on without a usable sample.
  if (bytes.isEmpty()) return std::nullopt;

  const double t1 = c_.clock();
  const QByteArray digest = research_pixels::sha256(bytes);
  hashLast_ = c_.clock() - t1;
  hashMax_ = std::max(hashMax_, hashLast_);

  // Copying and hashing take time, so the source is read again. The sample is counted below only
  // if the source is still fresh and moving as expected.
  const std::optional<ResearchObservation> again = engine_->researchObservation(deck_, c_.clock());
  if (!again || !fresh(again->readAge) || again->stalled)
    return stop(QStringLiteral("source read expired during pixel materialization/hash"));

  const SeratoDeckState& state = observation.state;
  ++usable_;
  if (state.velocity == 0.0)
    ++paused_;
  else
    ++moving_;
  hashes_.insert(digest);
  const double decoderTime = decoder.player->currentTime();
  decoderMin_ = std::min(decoderMin_, decoderTime);
  decoderMax_ = std::max(decoderMax_, decoderTime);
  // With position 12.0, rate 1 and read age 0.2 the projection is 12.2, so a decoder at 12.15
  // gives an error of 0.05. At rate 0 the age drops out.
  const double error = std::fabs(decoderTime - (state.position + state.velocity * again->readAge));
  maxProjectedError_ = std::max(maxProjectedError_, error);
  // "sample" prints the fresh observation number, not the usable count, so it can be matched with
  // the OBSERVATION line that follows it in the same pass.
  if (freshObservations_ % 4 == 0)
    writeLine(c_.out, formatted("sample=%lld source=%.3f decoder=%.3f rate=%.3f read-age=%.3f "
                                "projected-receipt-clock-error=%.3f muted=true pixels=%lld",
                                static_cast<long long>(freshObservations_), state.position, decoderTime,
                                state.velocity, again->readAge, error, static_cast<long long>(bytes.size())));
  return std::nullopt;
}

int LiveRun::stop(const QString& reason) {
  // One clock reading serves both the elapsed time and the diagnostics, so they describe the same
  // moment.
  const double now = c_.clock();
  // Flushes the pending output first, so the reason appears after it when both streams reach the
  // same place.
  std::fflush(c_.out);
  research_text::write(
      c_.err, formatted("Research stopped: %s elapsed=%.3f samples=%lld decoded=%lld moving=%lld paused=%lld "
                        "materialize-last=%.3f materialize-max=%.3f hash-last=%.3f hash-max=%.3f %s\n",
                        reason.toUtf8().constData(), now - start_, static_cast<long long>(freshObservations_),
                        static_cast<long long>(usable_), static_cast<long long>(moving_),
                        static_cast<long long>(paused_), materializeLast_, materializeMax_, hashLast_,
                        hashMax_, engine_->researchDiagnostics(deck_, now).toUtf8().constData()));
  view_.reset();
  cleanUp();
  return 1;
}

int LiveRun::complete() {
  QStringList rates;
  for (double rate : rates_) rates.append(decimal(rate));
  // Without a usable sample the limits are still infinite, so "none" is printed instead.
  const QString decoderClock =
      usable_ > 0 ? formatted("%.3f...%.3f", decoderMin_, decoderMax_) : QStringLiteral("none");
  writeLine(
      c_.out,
      formatted(
          "ACQUISITION COMPLETED: fresh-observations=%lld usable-decoded-samples=%lld moving=%lld "
          "paused=%lld distinct-frame-hashes=%lld decoder-clock=%s max-read-age=%.3fs "
          "max-projected-receipt-clock-error=%.3fs rates=%s. Read receipt is not producer "
          "publication time. Zero moving samples or one pixel hash proves only paused/static "
          "acquisition. No calibration, synchronization, absolute latency, arbitrary pitch/reverse, "
          "mixed programme or venue signoff.",
          static_cast<long long>(freshObservations_), static_cast<long long>(usable_),
          static_cast<long long>(moving_), static_cast<long long>(paused_),
          static_cast<long long>(hashes_.size()), decoderClock.toUtf8().constData(), maxReadAge_,
          maxProjectedError_,
          (QLatin1Char('[') + rates.join(QStringLiteral(", ")) + QLatin1Char(']')).toUtf8().constData()));
  writeLine(c_.out,
            formatted("ACQUISITION TIMINGS: materialize-max=%.3f hash-max=%.3f %s", materializeMax_, hashMax_,
                      engine_->researchDiagnostics(deck_, c_.clock()).toUtf8().constData()));
  std::fflush(c_.out);
  view_.reset();
  cleanUp();
  // One usable sample is enough for 0, even from a paused deck. The printed text says how little
  // that proves.
  return usable_ > 0 ? 0 : 1;
}

}  // namespace

int run(const Request& request) {
  return run(request, ResearchRunContext{});
}

int run(const Request& request, const ResearchRunContext& context) {
  // A named local, because LiveRun keeps just a reference to it. It has to live until execute()
  // returns.
  const ResearchRunContext completed = context.completed();
  return LiveRun(request, completed).execute();
}

}  // namespace glowmark::SeratoLiveResearch
