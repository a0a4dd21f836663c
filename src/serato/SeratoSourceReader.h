#pragma once

// The follow engine's view of the DJ software: one object that hands out
// parsed, time-stamped samples of the shared state. The shared-state reader is
// the production source; any other object with this interface can stand in for
// it (the follow engine takes a reader factory as its seam).

#include <QString>
#include <memory>
#include <optional>

#include "serato/GMSeratoSegment.h"
#include "serato/SeratoSnapshot.h"
#include "serato/SeratoTrustStore.h"

namespace glowmark {

struct SeratoSourceSample {
  SeratoSnapshot snapshot;
  // Monotonic seconds at which the copy was completed.
  double receivedAt = 0;
  double readSeconds = 0;
  double parseSeconds = 0;
};

class SeratoSourceReader {
 public:
  virtual ~SeratoSourceReader() = default;

  // The source's permission bits for display, fixed when it was opened.
  virtual QString permissions() const = 0;
  // No sample means nothing new was obtained this time (the state changed while
  // it was copied). Throws RizirazavError or SeratoProtocolError.
  virtual std::optional<SeratoSourceSample> read() = 0;
  // Releases the source; later reads fail. Harmless when repeated.
  virtual void close() = 0;
};

// Which producer the shared-state reader trusts. The executable default is the
// DJ software's own install location; the digest has no usable default, so an
// unconfigured reader accepts no producer at all.
struct SeratoSourceSettings {
  QString producerExecutablePath = QStringLiteral(GM_SERATO_DEFAULT_PRODUCER_EXECUTABLE);
  // 64 lower-case hexadecimal digits: the SHA-256 of that executable.
  QString expectedExecutableDigest;

  // The settings of this process: the choice kept in `store` (the operator's, made in the
  // Setup panel), with the environment over it: GLOWMARK_SERATO_EXECUTABLE names the
  // producer's executable and GLOWMARK_SERATO_EXECUTABLE_SHA256 its digest, each one that is set
  // in place of the stored value. The reader checks them as strictly as ever. Reads a small
  // file: off the main thread where it matters.
  static SeratoSourceSettings configured(const SeratoTrustStore& store = SeratoTrustStore());
  // Whether either variable is set.
  static bool environmentOverrides();
};

// What the follow status says while no digest is configured.
QString seratoUntrustedText();

// Opens the shared-state reader, on any thread (the reader is then used by one
// thread at a time); throws RizirazavError with the segment
// reader's text when the source is unavailable.
std::unique_ptr<SeratoSourceReader> openSeratoSharedStateReader(
    const SeratoSourceSettings& settings = SeratoSourceSettings::configured());

// The follow engine's clock: CLOCK_MONOTONIC in seconds, the time base of
// SeratoSourceSample::receivedAt.
double seratoMonotonicSeconds();

}  // namespace glowmark
