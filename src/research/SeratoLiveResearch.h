#pragma once

// The research runs start only from an exact, positional command line:
// nothing about them is optional, defaulted or abbreviated. These are their
// request records and the strict parsers. Each parser takes the whole argument
// list (element 0 is the program path, never examined) and answers a request
// only when the list matches its grammar exactly; it never throws, prints or
// touches the file system.

#include <QString>
#include <QStringList>
#include <optional>

namespace glowmark::SeratoLiveResearch {

// True when any argument after the program path begins with "--serato-",
// "--authorize-", "--research-" or "--qualified-seconds-origin".
bool containsResearchArguments(const QStringList& arguments);

// The single-deck live run.
struct Request {
  QString file;  // the movie path exactly as given (absolute; not resolved here)
  qint64 deck = 0;

  // "--serato-live-offscreen-research --authorize-live-read-and-exact-muted-file
  // /absolute/video --qualified-seconds-origin-and-rates-zero-one --deck 0|1"
  static std::optional<Request> parse(const QStringList& arguments);
};

// The two-deck run.
struct MixedRequest {
  QStringList files;  // deck 0, then deck 1
  bool researchUnitInterval = false;

  // "EXPERIMENTAL unit-interval mapping; …" or "observed mixer endpoints only".
  QString mixerDescription() const;

  // "--serato-mixed-offscreen-research --authorize-live-read-and-two-exact-muted-files
  // /absolute/deck0 /absolute/deck1" and one of the two qualification flags.
  static std::optional<MixedRequest> parse(const QStringList& arguments);
};

// The two-deck run in one private window; its mixer is always the experimental
// unit interval.
struct PrivatePreviewRequest {
  MixedRequest mixed;

  // As the two-deck form with "--serato-private-preview-research" first,
  // "--research-unit-interval-mixer" and then "--authorize-one-private-primary-window".
  static std::optional<PrivatePreviewRequest> parse(const QStringList& arguments);
};

}  // namespace glowmark::SeratoLiveResearch
