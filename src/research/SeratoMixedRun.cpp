// The two-deck research run: two exactly granted movies follow both decks of the live source,
// the follow engine mixes them by the crossfader into one research canvas, and for at most 30
// seconds every 250 ms the composed pixels are copied, hashed and compared with both decks'
// positions; now and then a synthetic caption overlay is committed, after which both decoders
// must still be the same players on the same movies with clocks that did not go back.

#include <QPointer>
#include <QSet>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "research/ResearchPixels.h"
#include "research/ResearchRunContext.h"
#include "research/ResearchText.h"
#include "research/SeratoLiveResearch.h"
#include "research/SeratoResearchPresentation.h"

namespace glowmark::SeratoLiveResearch {

namespace {

using research_text::decimal;
using research_text::optionalDecimal;
using research_text::writeLine;
using CloseReason = SeratoResearchPresentation::CloseReason;

// Counted from a start taken before connecting, so the connection uses up part of it.
constexpr double kBoundSeconds = 30.0;
constexpr double kPassWait = 0.25;
// Used three ways: the oldest acceptable read, the grace for a missing first snapshot, and the age
// a read may reach by the time its pixels are hashed.
constexpr double kFreshness = 0.5;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Evidence text and mixer domain both come from the request, so the engine mixes under the same
// domain that pass() checks with permits().
SeratoFollowCalibration mixedCalibration(const MixedRequest& request) {
  return SeratoFollowCalibration{.positionIsSeconds = true,
                                 .positionOriginVerified = true,
                                 .qualifiedRates = {0.0, 1.0},
                                 .normalizedMixerControls = true,
                                 .evidence = QStringLiteral("Explicit bounded two-file research: ") +
                                             request.mixerDescription() +
                                             QStringLiteral("; not production qualification"),
                                 .mixerDomain = request.mixerDomain(),
                                 .reverseStrategy = SeratoReverseStrategy::native,
                                 .observesPositiveTransport = false};
}

QString number(qint64 value) {
  return QString::number(value);
}

// Deck 0 first, so {3, 5} reads "[3, 5]".
QString pair(const std::array<qint64, 2>& values) {
  return QLatin1Char('[') + number(values[0]) + QStringLiteral(", ") + number(values[1]) + QLatin1Char(']');
}

QString pair(const std::array<double, 2>& values) {
  return QLatin1Char('[') + decimal(values[0]) + QStringLiteral(", ") + decimal(values[1]) + QLatin1Char(']');
}

// The video path is preferred and the audio path stands in when it is absent. With neither, the
// answer is empty.
std::optional<QString> mediaPathOf(const SeratoDeckState& state) {
  return state.videoPath ? state.videoPath : state.audioPath;
}

// Both two-deck forms share this run. private_ selects the window, the opening caption and the
// overlay schedule, while sampling and checks are the same. After setup the ways out are stop(),
// complete() and cancel(), and each reports, closes the presentation and then disconnects the
// engine. All three need the presentation to exist, so earlier refusals in execute() return by
// themselves.
class MixedRun {
 public:
  // The private request is tested for presence and not kept. Request and context are held by
  // reference and must outlive the run.
  MixedRun(const MixedRequest& request, const PrivatePreviewRequest* privateRequest,
           const ResearchRunContext& context)
      : request_(request), private_(privateRequest != nullptr), c_(context) {}

  int execute();

 private:
  std::optional<int> pass();
  // Copies, hashes and checks the programme picture when it is due; may commit an overlay.
  std::optional<int> pixelSample(const std::array<ResearchObservation, 2>& observations);
  std::optional<int> overlayWithIdentityCheck();
  int stop(const QString& reason);
  int complete();
  int cancel(CloseReason reason);
  void disconnectEngine();

  const MixedRequest& request_;
  const bool private_;
  const ResearchRunContext& c_;
  // Built from request_, which therefore has to stay declared above it: members are initialized in
  // declaration order.
  const SeratoFollowCalibration calibration_ = mixedCalibration(request_);
  QList<QUrl> authorized_;
  // Shared only so that the presentation's close action can hold it weakly.
  std::shared_ptr<ResearchFollowEngine> engine_;
  // Declared after the engine, so it is destroyed first.
  std::unique_ptr<SeratoResearchPresentation> presentation_;

  double start_ = 0;
  qint64 observations_ = 0;
  // Deck 0's receipt, which alone decides whether a pass has something new.
  double lastReceipt_ = -kInfinity;
  qint64 pixelSamples_ = 0;
  QSet<QByteArray> digests_;
  // Overlays that passed the identity check. It is also the number of the next overlay, from 0,
  // and has to reach 6 for exit status 0.
  qint64 overlays_ = 0;
  std::array<qint64, 2> moving_{0, 0}, paused_{0, 0};
  std::array<double, 2> clockMin_{kInfinity, kInfinity}, clockMax_{-kInfinity, -kInfinity};
  std::array<double, 2> projectedErrorMax_{0.0, 0.0};
  // Longest copy plus hash. Fetching the picture is not included.
  double pixelWorkMax_ = 0.0;
};

int MixedRun::execute() {
  try {
    authorized_ = request_.authorizedFiles();
  } catch (const std::exception&) {
    writeLine(c_.err, QStringLiteral("Mixed research refused: two distinct exact regular local movies are "
                                     "required before any connection."));
    return 2;
  }
  engine_ = c_.makeEngine(calibration_);
  try {
    engine_->authorizeSelections(authorized_);
  } catch (const std::exception&) {
    writeLine(c_.err, QStringLiteral("Mixed research refused: exact file grants failed."));
    disconnectEngine();
    return 2;
  }
  // Taken before the presentation is made, because the private window receives the same start as
  // the run and so both count from one moment.
  start_ = c_.clock();
  if (!private_) {
    // Nothing to catch here, while the private window below can be refused when its desktop is
    // unavailable.
    presentation_ = SeratoResearchPresentation::offscreen();
  } else {
    try {
      presentation_ = SeratoResearchPresentation::privatePrimary(start_, c_.displays, c_.clock);
    } catch (const std::exception&) {
      writeLine(c_.err, QStringLiteral("Private research refused: primary operator desktop unavailable."));
      disconnectEngine();
      return 2;
    }
  }
  // The programme of both decks: a private viewer with the preview deck left at the programme.
  OutputView* view = &presentation_->view();
  engine_->registerView(view);
  // Captures are weak so that this action neither keeps the engine alive nor touches a view
  // already destroyed: the QPointer turns null with its view. lock() then holds the engine for the
  // length of the call.
  presentation_->onClose = [weakEngine = std::weak_ptr<ResearchFollowEngine>(engine_),
                            weakView = QPointer<OutputView>(view)] {
    const std::shared_ptr<ResearchFollowEngine> engine = weakEngine.lock();
    if (engine && weakView) engine->unregisterView(weakView);
  };
  // Gives the private window a caption before the connection is tried. It is not counted in
  // overlays_, so overlay 0 is still committed later under its own name.
  if (private_) {
    Scene connecting = privateOverlay(0);
    connecting.name = QStringLiteral("PRIVATE TEST · CONNECTING");
    engine_->takeOverlay(connecting);
  }
  engine_->connectSource();
  if (!engine_->connected()) return stop(QStringLiteral("connection unavailable: ") + engine_->status());
  writeLine(c_.out,
            QStringLiteral("MIXED LIVE RESEARCH: maximum 30 seconds; two exact files in deck order; ") +
                (private_ ? QStringLiteral("EXPLICIT PRIVATE PRIMARY WINDOW; muted; no audience output")
                          : QStringLiteral("muted offscreen views only")) +
                QStringLiteral("; ") + request_.mixerDescription() +
                QStringLiteral("; rates0/1 only; current app profile remains disabled."));
  std::fflush(c_.out);
  for (;;) {
    if (const std::optional<int> status = pass()) return *status;
    // A wait that ends early changes nothing: the next pass follows all the same.
    c_.wait(kPassWait);
  }
}

// Disconnects but keeps the object, which is released together with the run.
void MixedRun::disconnectEngine() {
  engine_->disconnect(false);
}

// One sampling pass, answering a status when the run ends in it. The checks go from the run itself
// (time, window) to the source, each deck and the mixer. Nothing is counted until all of them hold
// and the receipt is new.
std::optional<int> MixedRun::pass() {
  if (!(c_.clock() - start_ < kBoundSeconds)) return complete();
  // One reading for the whole pass, so both decks' ages are measured at the same moment.
  const double now = c_.clock();
  // A window closed by its own deadline has run its course and counts as completion. Other reasons
  // cancel the run.
  if (const std::optional<CloseReason> closed = presentation_->closeReason())
    return *closed == CloseReason::deadline ? complete() : cancel(*closed);
  presentation_->update(*engine_, now - start_);
  const std::optional<SeratoSnapshot> snapshot = engine_->lastSnapshot();
  if (!engine_->connected()) return stop(QStringLiteral("source disconnected or missing"));
  // The first read after connecting can meet the writer mid-update and be retried; such a
  // start waits for the next pass, as long as a sample could still be fresh.
  if (!snapshot) {
    // With full waits an empty snapshot is tolerated at 0 s and 0.25 s, but not from 0.5 s on.
    // Time spent connecting counts towards this.
    if (now - start_ < kFreshness) return std::nullopt;
    return stop(QStringLiteral("source disconnected or missing"));
  }

  std::array<ResearchObservation, 2> observations;
  int found = 0;
  for (int deck = 0; deck < 2; ++deck) {
    // Filled in order of arrival: if deck 1 alone answered, it would sit in slot 0. The slots
    // match the deck numbers only once the count below is 2.
    if (const std::optional<ResearchObservation> observation = engine_->researchObservation(deck, now))
      observations[std::size_t(found++)] = *observation;
  }
  if (found != 2) return stop(QStringLiteral("missing deck observation"));
  for (int j = 0; j < 2; ++j) {
    const ResearchObservation& observation = observations[std::size_t(j)];
    // Not a number is outside as well.
    if (!(observation.readAge >= 0 && observation.readAge <= kFreshness) || observation.stalled)
      return stop(QStringLiteral("deck %1 stale or nonprogressing").arg(j));
    const std::optional<QUrl> resolved = engine_->access().resolve(mediaPathOf(observation.state));
    // Each deck is held to its own movie, so the two granted files on swapped decks also end the
    // run.
    if (!resolved || *resolved != authorized_.at(j) ||
        !calibration_.normalizedRate(observation.state.velocity))
      return stop(QStringLiteral("deck %1 file/rate outside exact research grant").arg(j));
  }
  const SeratoMixState& mix = snapshot->mix;
  // Checked on every pass, not just at the start, because the controls can be moved while the run
  // goes on. The stop line prints all three controls to show which one left the domain.
  if (!permits(request_.mixerDomain(), mix))
    return stop(QStringLiteral("mixer outside selected research domain: cross=") +
                optionalDecimal(mix.crossfader) + QStringLiteral(" left=") + optionalDecimal(mix.leftLevel) +
                QStringLiteral(" right=") + optionalDecimal(mix.rightLevel));
  // Nothing new from the source: nothing is counted or printed.
  if (!(observations[0].receipt > lastReceipt_)) return std::nullopt;

  ++observations_;
  lastReceipt_ = observations[0].receipt;
  // Done before printing, so the line below already includes this pass's pixels and overlay.
  if (const std::optional<int> status = pixelSample(observations)) return status;
  // Prints observations 1, 2, 3, 4, 8, 12 and so on.
  if (observations_ < 4 || observations_ % 4 == 0) {
    writeLine(c_.out, QStringLiteral("MIXED observation=") + number(observations_) +
                          QStringLiteral(" pixels=") + number(pixelSamples_) + QStringLiteral(" overlays=") +
                          number(overlays_) + QStringLiteral(" cross=") + optionalDecimal(mix.crossfader) +
                          QStringLiteral(" left=") + optionalDecimal(mix.leftLevel) +
                          QStringLiteral(" right=") + optionalDecimal(mix.rightLevel));
    writeLine(c_.out, engine_->researchDiagnostics(0, c_.clock()));
    writeLine(c_.out, engine_->researchDiagnostics(1, c_.clock()));
    std::fflush(c_.out);
  }
  return std::nullopt;
}

std::optional<int> MixedRun::pixelSample(const std::array<ResearchObservation, 2>& observations) {
  // The picture is a mix, so one unready deck spoils the whole sample. That is no failure, and a
  // later pass may still succeed. A paused deck need not show progress.
  for (const ResearchObservation& observation : observations) {
    if (!observation.frameUsable ||
        !(observation.state.velocity == 0.0 || observation.movingProgressObserved))
      return std::nullopt;
  }
  if (!engine_->frameReady()) return std::nullopt;
  const QImage picture = research_pixels::backdropPicture(presentation_->view());
  if (picture.isNull()) return std::nullopt;

  const double t0 = c_.clock();
  const QByteArray bytes = research_pixels::copyBytes(picture);
  if (bytes.isEmpty()) return std::nullopt;
  const QByteArray digest = research_pixels::sha256(bytes);
  const double t1 = c_.clock();
  // Reached after the empty check, so a copy that came back empty leaves no trace in the timing.
  pixelWorkMax_ = std::max(pixelWorkMax_, t1 - t0);
  // Measures the read's age at the end of the work. A read received at 10.0 passes at 10.3, but if
  // hashing ends at 10.55 its age is 0.55 and the run stops.
  if (!(t1 - observations[0].receipt <= kFreshness))
    return stop(QStringLiteral("source read expired during mixed-pixel materialization/hash"));

  digests_.insert(digest);
  // Counted before the decoders are examined, so a stop in the loop below reports this sample as
  // taken.
  ++pixelSamples_;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::optional<ResearchDecoder> decoder = engine_->decoder(int(i));
    // Muting is verified again with each sample, so a decoder that becomes audible ends the run.
    if (!decoder || !decoder->player || !decoder->muted)
      return stop(QStringLiteral("missing or unmuted decoder"));
    const double decoderTime = decoder->player->currentTime();
    if (!std::isfinite(decoderTime)) return stop(QStringLiteral("nonfinite decoder clock"));
    const SeratoDeckState& state = observations[i].state;
    if (state.velocity == 0.0)
      ++paused_[i];
    else
      ++moving_[i];
    clockMin_[i] = std::min(clockMin_[i], decoderTime);
    clockMax_[i] = std::max(clockMax_[i], decoderTime);
    // With position 40.0, rate 1 and a receipt 0.3 s before t1 the projection is 40.3, so a
    // decoder at 40.25 is off by 0.05. A paused deck projects its position unchanged.
    const double projected = state.position + (t1 - observations[i].receipt) * state.velocity;
    projectedErrorMax_[i] = std::max(projectedErrorMax_[i], std::fabs(decoderTime - projected));
  }

  const double elapsed = t1 - start_;
  // Offscreen, overlay 0 is due from 1 s, overlay 1 from 2 s and overlay 5 from 6 s, then no more.
  // Each sample commits at most one, so after a delay they catch up one sample at a time.
  const bool due =
      private_ ? privateOverlayDue(elapsed, overlays_) : overlays_ <= 5 && elapsed >= double(overlays_ + 1);
  if (!due) return std::nullopt;
  return overlayWithIdentityCheck();
}

// Notes both decoders, commits one overlay and looks at them again. This shows that a caption
// change neither replaces a player or movie nor rewinds its clock.
std::optional<int> MixedRun::overlayWithIdentityCheck() {
  std::array<ResearchDecoder, 2> before;
  std::array<double, 2> times{};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::optional<ResearchDecoder> decoder = engine_->decoder(int(i));
    if (!decoder || !decoder->player || !decoder->item)
      return stop(QStringLiteral("overlay check missing decoders"));
    before[i] = *decoder;
  }
  // Read after both decoders are known to exist and just before the overlay, so later times can be
  // compared directly. An equal time passes, since a paused clock stands still.
  for (std::size_t i = 0; i < 2; ++i) times[i] = before[i].player->currentTime();

  Scene overlay;
  if (private_) {
    overlay = privateOverlay(overlays_);
  } else {
    // Named from 1 although counted from 0. The motion alternates, so the first, third and fifth
    // overlays use Marquee and the others Pulse, which makes consecutive overlays differ in more
    // than their name.
    overlay.name = QStringLiteral("RESEARCH OVERLAY ") + number(overlays_ + 1);
    CelebrationStyle style = overlay.visualStyle();
    style.motion = overlays_ % 2 == 0 ? QStringLiteral("Marquee") : QStringLiteral("Pulse");
    overlay.setVisualStyle(style);
  }
  engine_->takeOverlay(overlay);

  for (std::size_t i = 0; i < 2; ++i) {
    const std::optional<ResearchDecoder> after = engine_->decoder(int(i));
    // A time that is not a number fails the comparison as well.
    if (!after || after->player != before[i].player || after->item != before[i].item ||
        after->itemToken != before[i].itemToken || !(after->player->currentTime() >= times[i]))
      return stop(QStringLiteral("overlay changed decoder identity or reset clock"));
  }
  // Raised only after both decks pass, so an overlay that disturbed a decoder is never counted as
  // checked.
  ++overlays_;
  return std::nullopt;
}

// Failure exit with status 1. The counters and both decks' diagnostics are written before the
// engine is disconnected, so they show the state that caused the stop.
int MixedRun::stop(const QString& reason) {
  const double now = c_.clock();
  // Flushes earlier output so that it comes before the reason when both streams reach the same
  // place.
  std::fflush(c_.out);
  research_text::write(
      c_.err, QStringLiteral("Mixed research stopped: ") + reason + QStringLiteral(" elapsed=") +
                  decimal(now - start_) + QStringLiteral(" observations=") + number(observations_) +
                  QStringLiteral(" mixed-pixel-samples=") + number(pixelSamples_) +
                  QStringLiteral(" overlays=") + number(overlays_) + QStringLiteral(" pixel-work-max=") +
                  decimal(pixelWorkMax_) + QLatin1Char('\n'));
  writeLine(c_.err, engine_->researchDiagnostics(0, now));
  writeLine(c_.err, engine_->researchDiagnostics(1, now));
  presentation_->close(CloseReason::cleanup);
  disconnectEngine();
  return 1;
}

// Reached at the time bound or at the private window's deadline, whichever a pass sees first.
int MixedRun::complete() {
  writeLine(
      c_.out,
      QStringLiteral("MIXED ACQUISITION COMPLETED: observations=") + number(observations_) +
          QStringLiteral(" pixels=") + number(pixelSamples_) + QStringLiteral(" hashes=") +
          number(digests_.size()) + QStringLiteral(" overlay-identity-checks=") + number(overlays_) +
          QStringLiteral(" moving=") + pair(moving_) + QStringLiteral(" paused=") + pair(paused_) +
          QStringLiteral(" clock-min=") + pair(clockMin_) + QStringLiteral(" clock-max=") + pair(clockMax_) +
          QStringLiteral(" projected-receipt-error-max=") + pair(projectedErrorMax_) +
          QStringLiteral(" pixel-work-max=") + decimal(pixelWorkMax_) + QStringLiteral(". ") +
          request_.mixerDescription() +
          QStringLiteral("; static/black pixels or paused clocks do not prove moving synchronization. No "
                         "audience presentation, production profile promotion, absolute latency or venue "
                         "signoff."));
  std::fflush(c_.out);
  presentation_->close(CloseReason::cleanup);
  disconnectEngine();
  // Six checked overlays are needed: five give 1 even with many pixel samples. In the private form
  // the sixth is due at 24 s, so a run that stops yielding samples before then cannot answer 0.
  return pixelSamples_ > 0 && overlays_ == 6 ? 0 : 1;
}

// For a private window closed before its deadline. It reports on the normal output, not as an
// error, and without the counters.
int MixedRun::cancel(CloseReason reason) {
  writeLine(c_.out, QStringLiteral("PRIVATE RESEARCH CANCELED: ") + SeratoResearchPresentation::name(reason) +
                        QStringLiteral("; no appearance or synchronization signoff."));
  std::fflush(c_.out);
  // The presentation keeps the reason it closed with.
  presentation_->close(CloseReason::cleanup);
  disconnectEngine();
  return 130;
}

// Shared entry of both forms: a null privateRequest means offscreen. The completed context is a
// named local because the run keeps just a reference to it.
int acquireMixed(const MixedRequest& request, const PrivatePreviewRequest* privateRequest,
                 const ResearchRunContext& context) {
  const ResearchRunContext completed = context.completed();
  return MixedRun(request, privateRequest, completed).execute();
}

}  // namespace

int runMixed(const MixedRequest& request) {
  return runMixed(request, ResearchRunContext{});
}

int runMixed(const MixedRequest& request, const ResearchRunContext& context) {
  return acquireMixed(request, nullptr, context);
}

int runPrivatePreview(const PrivatePreviewRequest& request) {
  return runPrivatePreview(request, ResearchRunContext{});
}

int runPrivatePreview(const PrivatePreviewRequest& request, const ResearchRunContext& context) {
  // The nested two-deck request supplies the files and mixer domain, while the outer one's address
  // merely marks the run as private.
  return acquireMixed(request.mixed, &request, context);
}

}  // namespace glowmark::SeratoLiveResearch
