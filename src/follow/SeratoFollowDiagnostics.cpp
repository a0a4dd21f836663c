// The follow controller's playback support report and the operator's timing measurement over it.
//
// The report goes to support by hand and is parsed back by the measurement, so it holds flags
// where the engine holds a path, and only the deck diagnostic lines begin with "now=".

#include <QCryptographicHash>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>

#include "follow/PlaybackSystemInfo.h"
#include "follow/SeratoFollowController.h"
#include "follow/SeratoFollowRules.h"

namespace glowmark {

namespace {

// Reduces a value to a fixed word, which is how the deck lines can say that a path exists without
// printing it.
QString flag(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The shortest text that reads back as the same double, always with a fraction or an exponent.
QString decimal(double value) {
  // Shortest form keeps 0.1 as "0.1" instead of padding it with digits, and nothing is lost when
  // the text is parsed back.
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  // A whole number such as 1 comes out as "1" and becomes "1.0", while "1e-07" already has an
  // exponent. The letters n and i catch "nan" and "inf", which would stop being readable numbers
  // with ".0" added.
  if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
    text += QStringLiteral(".0");
  return text;
}

// An absent value stays distinct from a real zero, which prints as "0.0".
QString optionalDecimal(const std::optional<double>& value) {
  return value ? decimal(*value) : QStringLiteral("unknown");
}

}  // namespace

// Builds the text afresh from current state on each call. The general lines come first, then the
// ticker line if there is a ticker, then the mix and deck lines if a snapshot has been received.
QString SeratoFollowController::playbackReport() const {
  // The controller's monotonic clock, the time base of every receipt in the deck lines.
  const double now = clock_();
  // Numbers are turned into strings first so that each arg call takes all its values at once. That
  // fills the placeholders in a single pass, so a value that itself contains "%1" is not
  // substituted again.
  QStringList lines{
      QStringLiteral("Glowmark playback report"),
      QStringLiteral("App: %1 (%2)")
          .arg(playback_system::applicationVersion(), playback_system::applicationBuild()),
      QStringLiteral("Linux: ") + playback_system::operatingSystem(),
      QStringLiteral("Machine: ") + playback_system::machineModel(),
      QStringLiteral("Programme: ") +
          (frameReady_ ? QStringLiteral("current frame ready") : QStringLiteral("held or preparing")),
      QStringLiteral("Source connected: %1; automatic: %2; fixture: %3")
          .arg(flag(connected_), flag(automaticFollowing_), flag(offlineFixture_)),
      QStringLiteral("Supported source build: %1; observed: %2")
          .arg(QString::number(SeratoSnapshot::supportedBuild),
               lastSnapshot_ ? QString::number(lastSnapshot_->version) : QStringLiteral("none")),
      QStringLiteral("Programme frame ready: %1; reads: %2")
          .arg(flag(frameReady_), QString::number(researchTimings_.acceptedReads)),
      QStringLiteral("Private deck previews: native muted video layers; programme: gated compositor."),
      QStringLiteral("Real-time video activity: %1; idle system/display sleep remains allowed.")
          .arg(flag(realtimeActivity_.isActive())),
      QStringLiteral("No file paths, guest text, credentials, camera pixels or media are included."),
      QStringLiteral(
          "Operator UI refreshes: %1; maximum cadence: 4 per second; engine/output checks are immediate.")
          .arg(QString::number(operatorRefresh_ ? operatorRefresh_->deliveries() : 0)),
      QStringLiteral("Output window permitted: %1; current picture eligible: %2")
          .arg(flag(!offlineFixture_), flag(canShow())),
      QStringLiteral(
          "Programme compositions: %1; asynchronous: %2; rejected: %3; worker-seconds: %4; pending: %5")
              .arg(QString::number(publishedCompositions_), flag(asynchronousComposition_),
                   QString::number(rejectedCompositions_), decimal(lastWorkerSeconds_),
                   QString::number(compositor_->statistics().pending ? 1 : 0)) +
          // From the tick that picks a picture's frames to the audience canvas, averaged; -1.0
          // before the first picture was painted there.
          QStringLiteral("; tick-to-composed-seconds: %1; tick-to-painted-seconds: %2")
              .arg(decimal(presentationLatency_.pickToHandOver().value_or(-1)),
                   decimal(presentationLatency_.pickToPaint().value_or(-1))),
  };
  // With no ticker the line is left out, so its absence differs from a ticker that reports zeros.
  if (videoTicker_) {
    const SeratoVideoTicker::Statistics ticks = videoTicker_->statistics();
    lines.append(QStringLiteral("Video ticks: %1; wakes: %2; coalesced: %3; pending: %4")
                     .arg(QString::number(ticks.deliveries), QString::number(ticks.wakes),
                          QString::number(ticks.coalesced), QString::number(ticks.pending ? 1 : 0)));
  }
  // Before the first snapshot the report ends here, with "observed: none" above and no deck lines.
  if (lastSnapshot_) {
    const SeratoMixState& mix = lastSnapshot_->mix;
    lines.append(QStringLiteral("Mix: cross=%1 left=%2 right=%3")
                     .arg(optionalDecimal(mix.crossfader), optionalDecimal(mix.leftLevel),
                          optionalDecimal(mix.rightLevel)));
    for (const SeratoDeckState& deck : lastSnapshot_->decks) {
      const std::optional<QString> movie = follow_rules::sourceVideoPath(deck);
      const std::optional<SeratoFollowCalibration> deckProfile = profile(deck);
      // False covers both a deck with no calibration profile and a profile that yields no
      // normalized rate for this velocity.
      const bool rateAccepted = deckProfile && deckProfile->normalizedRate(deck.velocity).has_value();
      // The range check must come before the cast, because an index of -1 would turn into a huge
      // subscript. Other decks get empty evidence.
      const QString evidence = deck.index == 0 || deck.index == 1
                                   ? positiveTransport_[std::size_t(deck.index)].reason()
                                   : QString();
      // Decks print from one, so index 0 is "Deck 1". Access needs a video path that resolves, so
      // an audio-only deck shows access=false without any access having been refused.
      lines.append(QStringLiteral(
                       "Deck %1: media=%2; access=%3; audio-only=%4; position=%5; rate=%6; rate accepted=%7; "
                       "evidence=%8")
                       .arg(QString::number(deck.index + 1), flag(deck.videoPath || deck.audioPath),
                            flag(movie && access_.resolve(movie).has_value()), flag(deck.audioPath && !movie),
                            decimal(deck.position), decimal(deck.velocity), flag(rateAccepted), evidence));
      // Every deck gets the same clock reading, taken once at the top, so ages in these lines can
      // be compared across decks.
      lines.append(researchDiagnostics(deck.index, now));
    }
  }
  return lines.join(u'\n');
}

// Names a folder for the current scope without creating it. The hash gives 64 hex characters, so
// the same scope always maps to the same folder and no character of the identifier can act as a
// path separator.
QString SeratoFollowController::diagnosticsFolder() const {
  const QByteArray digest = QCryptographicHash::hash(scopeID_.toUtf8(), QCryptographicHash::Sha256).toHex();
  const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  // Without a cache folder the measurement refuses the relative folder rather than writing
  // below the working directory.
  if (caches.isEmpty()) return {};
  return caches + QStringLiteral("/Glowmark/PlaybackDiagnostics/") + QString::fromLatin1(digest);
}

// Starts the measurement with a callback that produces a fresh report for each sample, tied to the
// controller and scope present at the start.
void SeratoFollowController::measurePlayback() {
  const QPointer<const SeratoFollowController> self(this);
  // Copied now, because the callback has to compare against the scope at the start, not whatever
  // scopeID_ holds later.
  const QString scope = scopeID_;
  const QString folder = diagnosticsFolder();
  playbackMeasurement_->start(
      folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(folder), SeratoPlaybackMeasurement::kDefaultWarmup,
      SeratoPlaybackMeasurement::kDefaultInterval, SeratoPlaybackMeasurement::kDefaultSampleCount,
      [self, scope]() -> std::optional<QString> {
        // The null test must come first, since the pointer clears itself when the controller is
        // destroyed. A changed scope also yields no report, which keeps another scope's playback
        // out of this scope's folder.
        if (!self || self->scopeID() != scope) return std::nullopt;
        return self->playbackReport();
      });
}

}  // namespace glowmark
