#pragma once

// The research runs start only from an exact, positional command line:
// nothing about them is optional, defaulted or abbreviated. These are their
// request records, the strict parsers and the grants that turn the requested
// paths into exactly authorized movie files before any follow engine exists.
// Each parser takes the whole argument list (element 0 is the program path,
// never examined) and answers a request only when the list matches its grammar
// exactly; it never throws, prints or touches the file system.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "follow/SeratoFollowCalibration.h"
#include "scene/Scene.h"

namespace glowmark {

struct ResearchRunContext;

namespace SeratoLiveResearch {

// True when any argument after the program path begins with "--serato-",
// "--authorize-", "--research-" or "--qualified-seconds-origin".
bool containsResearchArguments(const QStringList& arguments);

// The single-deck live run.
struct Request {
  // The movie exactly as it was named (absolute; neither standardized nor resolved here).
  QUrl file;
  qint64 deck = 0;

  // "--serato-live-offscreen-research --authorize-live-read-and-exact-muted-file
  // /absolute/video --qualified-seconds-origin-and-rates-zero-one --deck 0|1"
  static std::optional<Request> parse(const QStringList& arguments);

  // The one movie the deck may show, standardized with its links resolved, granted on a grant
  // set of its own. Throws RizirazavError (the grant set's own refusals pass through
  // unchanged); a folder is never authorized. Reads and writes no stored permission.
  QUrl authorizedFile() const;
};

// The two-deck run.
struct MixedRequest {
  QList<QUrl> files;  // deck 0, then deck 1
  bool researchUnitInterval = false;

  // The unit interval under the experimental flag, else only the observed endpoints.
  SeratoMixerDomain mixerDomain() const;
  // "EXPERIMENTAL unit-interval mapping; …" or "observed mixer endpoints only".
  QString mixerDescription() const;

  // "--serato-mixed-offscreen-research --authorize-live-read-and-two-exact-muted-files
  // /absolute/deck0 /absolute/deck1" and one of the two qualification flags.
  static std::optional<MixedRequest> parse(const QStringList& arguments);

  // The two authorized movies in deck order, each granted as a single-deck request would be;
  // the first refusal (deck 0's before deck 1's) is thrown unchanged, and two names of one
  // file are refused.
  QList<QUrl> authorizedFiles() const;
};

// The two-deck run in one private window; its mixer is always the experimental
// unit interval.
struct PrivatePreviewRequest {
  MixedRequest mixed;

  // As the two-deck form with "--serato-private-preview-research" first,
  // "--research-unit-interval-mixer" and then "--authorize-one-private-primary-window".
  static std::optional<PrivatePreviewRequest> parse(const QStringList& arguments);
};

// Whether the private window's next caption overlay is due: at 4, 8, … 24 seconds after the
// run's start, six at most; a negative count is never due.
bool privateOverlayDue(double elapsed, qint64 shown);
// The private window's overlay number `n` (clamped to 0…5).
Scene privateOverlay(qint64 n);

// The runs. Each runs on the main thread while the event loop turns, waits only between its
// samples, and answers the process exit status: 2 refused before sampling, 1 stopped or
// completed without proof, 0 completed with it, 130 the private window closed early.
int run(const Request& request);
int runMixed(const MixedRequest& request);
int runPrivatePreview(const PrivatePreviewRequest& request);

// The same runs with their follow engine, clock, waits, streams and displays given.
int run(const Request& request, const ResearchRunContext& context);
int runMixed(const MixedRequest& request, const ResearchRunContext& context);
int runPrivatePreview(const PrivatePreviewRequest& request, const ResearchRunContext& context);

}  // namespace SeratoLiveResearch
}  // namespace glowmark
