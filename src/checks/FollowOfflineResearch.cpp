// Rate qualification, the research argument parsers and the research grants.

#include "checks/FollowOfflineRun.h"
#include "platform/files/FileIdentity.h"
#include "research/SeratoLiveResearch.h"

namespace glowmark::follow_offline {

namespace {

// Takes the list by value, so the caller's arguments stay complete for the next case. The list
// must not be empty.
QStringList shortened(QStringList vector) {
  vector.removeLast();
  return vector;
}

QStringList extended(QStringList vector) {
  vector.append(QStringLiteral("extra"));
  return vector;
}

// The requests hand back canonical file URLs, so the expected value is brought to the same form
// before comparing; the fixture path as spelled may differ from it.
QUrl canonical(const QUrl& url) {
  return QUrl::fromLocalFile(platform::canonicalPath(url.toLocalFile()));
}

}  // namespace

// Besides checking the parsers, this group fills `run.synthetic`, which mixerQualification and
// identityReplacement use later, so it has to run before them.
void researchArguments(Run& run) {
  using SeratoLiveResearch::MixedRequest;
  using SeratoLiveResearch::Request;
  checks::CheckOutput& out = run.out;
  run.synthetic = SeratoFollowCalibration{
      .positionIsSeconds = true,
      .positionOriginVerified = true,
      .qualifiedRates = {0.0, 1.0},
      .normalizedMixerControls = true,
      .evidence = QStringLiteral("Explicit synthetic test semantics, not a live Serato measurement")};
  const SeratoFollowCalibration& calibration = run.synthetic;
  // The qualified rates are single values and not the ends of a range: 0.8 lies between 0.0 and
  // 1.0 and is still refused.
  out.check(calibration.permitsRate(0.0) && calibration.permitsRate(1.0) && !calibration.permitsRate(0.8) &&
                !calibration.permitsRate(-1.0),
            QStringLiteral("qualified pause/unit-forward rates do not grant pitch or reverse"));

  // Seven arguments in a fixed order. `shortened` drops the final "0" and leaves `--deck` without
  // its value, and `extended` adds an eighth argument; both must parse to nothing.
  const QStringList live{QStringLiteral("Glowmark"),
                         QStringLiteral("--serato-live-offscreen-research"),
                         QStringLiteral("--authorize-live-read-and-exact-muted-file"),
                         run.deckAPath(),
                         QStringLiteral("--qualified-seconds-origin-and-rates-zero-one"),
                         QStringLiteral("--deck"),
                         QStringLiteral("0")};
  const std::optional<Request> parsed = Request::parse(live);
  out.check(
      parsed && parsed->deck == 0 && !Request::parse(shortened(live)) && !Request::parse(extended(live)),
      QStringLiteral("bounded live research requires all exact explicit flags and rejects missing/extra "
                     "arguments without opening a source"));

  out.check(
      Request{.file = run.deckA, .deck = 0}.authorizedFile() == canonical(run.deckA),
      QStringLiteral("research validates one canonical owned movie before constructing any live controller"));
  // The request is built without complaint; it is `authorizedFile` that has to refuse, here
  // because the URL names the work folder instead of a movie.
  out.refused(
      [&run] { Request{.file = run.workFolder, .deck = 0}.authorizedFile(); },
      QStringLiteral("research rejects directory grants before constructing or connecting a live controller"),
      QStringLiteral("research folder must fail"));

  const QStringList mixed{QStringLiteral("Glowmark"),
                          QStringLiteral("--serato-mixed-offscreen-research"),
                          QStringLiteral("--authorize-live-read-and-two-exact-muted-files"),
                          run.deckAPath(),
                          run.deckBPath(),
                          QStringLiteral("--qualified-seconds-origin-rates-zero-one-and-mixer-endpoints")};
  const std::optional<MixedRequest> parsedMixed = MixedRequest::parse(mixed);
  out.check(parsedMixed && parsedMixed->files.size() == 2 && !MixedRequest::parse(shortened(mixed)) &&
                !MixedRequest::parse(extended(mixed)),
            QStringLiteral("mixed research requires exactly two ordered file arguments and explicit narrow "
                           "qualification flags"));

  // Swaps just the last flag of `mixed`, so the count and the two files stay the same and any
  // difference in the result comes from that flag.
  const QStringList unitInterval = shortened(mixed) << QStringLiteral("--research-unit-interval-mixer");
  // A crossfader strictly between the endpoints with both levels full, so the crossfader alone
  // decides whether a domain permits this state.
  const SeratoMixState intermediate{0.5176470588235289, 1.0, 1.0};
  const std::optional<MixedRequest> parsedUnit = MixedRequest::parse(unitInterval);
  // The same state is put to both parsed requests: the unit-interval one permits it and the
  // endpoint one does not, so the new flag has not loosened the old one.
  out.check(
      parsedUnit && parsedUnit->researchUnitInterval && permits(parsedUnit->mixerDomain(), intermediate) &&
          parsedMixed && !permits(parsedMixed->mixerDomain(), intermediate),
      QStringLiteral("explicit unit-interval research accepts intermediate mapping without widening the "
                     "endpoint flag"));
  // The third case has the right number of arguments but an unknown last flag, so counting
  // arguments would not be enough to reject it. The description must also keep saying that this
  // mapping is unqualified.
  out.check(
      !MixedRequest::parse(shortened(unitInterval)) && !MixedRequest::parse(extended(unitInterval)) &&
          !MixedRequest::parse(shortened(unitInterval) << QStringLiteral("--qualified-continuous-mixer")) &&
          parsedUnit && parsedUnit->mixerDescription().contains(QStringLiteral("unqualified")),
      QStringLiteral("unit-interval mapping remains explicit experimental research and rejects missing, "
                     "extra or invented qualification flags"));

  // List equality also compares the order, so deck A's movie must stay first and deck B's second.
  out.check(MixedRequest{.files = {run.deckA, run.deckB}, .researchUnitInterval = false}.authorizedFiles() ==
                QList<QUrl>{canonical(run.deckA), canonical(run.deckB)},
            QStringLiteral("mixed research validates both exact distinct movies before a controller exists"));
  out.refused(
      [&run] {
        // The file is a valid movie on its own; the repetition is what must be refused.
        MixedRequest{.files = {run.deckA, run.deckA}}.authorizedFiles();
      },
      QStringLiteral("mixed research rejects duplicate exact files before any source/decoder creation"),
      QStringLiteral("duplicate mixed files must fail"));
  out.refused(
      [&run] {
        // The first entry is acceptable, so the refusal has to come from looking at the second one
        // as well.
        MixedRequest{.files = {run.deckA, run.workFolder}}.authorizedFiles();
      },
      QStringLiteral("mixed research cannot convert an exact-file grant into folder authority"),
      QStringLiteral("mixed folder must fail"));

  const auto endpoints = SeratoMixerDomain::observedEndpoints;
  // The value 0.5 is tried once as the crossfader and once as the left level, with the other
  // controls at an endpoint, so each of the two is shown to be refused by itself.
  out.check(
      permits(endpoints, {0.0, 1.0, 1.0}) && permits(endpoints, {1.0, 0.0, 1.0}) &&
          !permits(endpoints, {0.5, 1.0, 1.0}) && !permits(endpoints, {0.0, 0.5, 1.0}),
      QStringLiteral("actual endpoint mixer qualification does not infer intermediate crossfader or channel "
                     "levels"));
}

}  // namespace glowmark::follow_offline
