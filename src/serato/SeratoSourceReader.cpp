/*
 * Opens the DJ software's shared state through the GMSerato functions and turns each copy of it
 * into a timed, parsed sample. The settings name the expected executable and digest; opening
 * passes them on and wraps the returned handle in a reader that owns it. A read copies into its
 * own buffer and parses only that copy. Copy failures become RizirazavError with the text from the
 * message buffer, while the parser's errors pass through unchanged.
 */
#include "serato/SeratoSourceReader.h"

#include <time.h>

#include <cstdint>
#include <vector>

#include "scene/RizirazavError.h"

namespace glowmark {
namespace {

constexpr std::size_t kMessageBytes = 256;

QString messageText(const char* buffer) {
  // The bounded length keeps a message without a terminator from being read past the buffer, which
  // must hold kMessageBytes.
  return QString::fromUtf8(buffer, qstrnlen(buffer, kMessageBytes));
}

class SeratoSharedStateReader final : public SeratoSourceReader {
 public:
  SeratoSharedStateReader(GMSeratoReader* handle, QString permissions)
      : handle_(handle), permissions_(std::move(permissions)) {}
  ~SeratoSharedStateReader() override { close(); }

  QString permissions() const override { return permissions_; }

  std::optional<SeratoSourceSample> read() override {
    if (!handle_) throw RizirazavError::message(QStringLiteral("Source closed"));
    std::vector<std::uint8_t> buffer(GMSeratoByteCount(handle_), 0);
    char message[kMessageBytes] = {};
    std::size_t length = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    const std::int32_t result =
        GMSeratoCopy(handle_, buffer.data(), buffer.size(), &length, &start, &end, message, sizeof message);
    // None means this copy gave no sample; it is not a failure, and the reader stays open.
    if (result == GMSeratoCopyChanged) return std::nullopt;
    if (result != GMSeratoCopyDone) throw RizirazavError::message(messageText(message));
    // Cuts off the unused tail, so the parser's size checks apply to the bytes actually copied.
    buffer.resize(length);
    const double parseStart = seratoMonotonicSeconds();
    SeratoSnapshot snapshot = SeratoSnapshot::parse(std::span<const std::uint8_t>(buffer));
    const double parseEnd = seratoMonotonicSeconds();
    // Copy times are in nanoseconds. An end before the start gives 0, since the unsigned
    // difference would wrap to about 18 billion seconds.
    return SeratoSourceSample{.snapshot = std::move(snapshot),
                              .receivedAt = double(end) / 1e9,
                              .readSeconds = end < start ? 0.0 : double(end - start) / 1e9,
                              .parseSeconds = parseEnd - parseStart};
  }

  // May be called repeatedly: clearing the handle keeps the destructor from closing it again and
  // makes a later read throw.
  void close() override {
    if (handle_) GMSeratoClose(handle_);
    handle_ = nullptr;
  }

 private:
  GMSeratoReader* handle_;
  QString permissions_;
};

}  // namespace

SeratoSourceSettings SeratoSourceSettings::configured(const SeratoTrustStore& store) {
  SeratoSourceSettings settings;
  if (const std::optional<SeratoTrustedExecutable> stored = store.load()) {
    settings.producerExecutablePath = stored->path;
    settings.expectedExecutableDigest = stored->sha256;
  }
  // Each variable replaces its own setting, even when set to an empty string. Setting only the
  // path therefore keeps the stored digest.
  if (qEnvironmentVariableIsSet("GLOWMARK_SERATO_EXECUTABLE"))
    settings.producerExecutablePath = qEnvironmentVariable("GLOWMARK_SERATO_EXECUTABLE");
  if (qEnvironmentVariableIsSet("GLOWMARK_SERATO_EXECUTABLE_SHA256"))
    settings.expectedExecutableDigest = qEnvironmentVariable("GLOWMARK_SERATO_EXECUTABLE_SHA256");
  return settings;
}

bool SeratoSourceSettings::environmentOverrides() {
  return qEnvironmentVariableIsSet("GLOWMARK_SERATO_EXECUTABLE") ||
         qEnvironmentVariableIsSet("GLOWMARK_SERATO_EXECUTABLE_SHA256");
}

QString seratoUntrustedText() {
  return QStringLiteral("No trusted Serato executable · choose it in Setup with “Trust Serato executable…”");
}

std::unique_ptr<SeratoSourceReader> openSeratoSharedStateReader(const SeratoSourceSettings& settings) {
  // Both arrays need names: segmentSettings only points into them, so temporaries would be gone
  // before the open call.
  const QByteArray executable = settings.producerExecutablePath.toUtf8();
  const QByteArray digest = settings.expectedExecutableDigest.toUtf8();
  const GMSeratoSettings segmentSettings{executable.constData(), digest.constData()};
  char message[kMessageBytes] = {};
  GMSeratoReader* handle = GMSeratoOpen(&segmentSettings, message, sizeof message);
  if (!handle) {
    // Without a digest the reader touched nothing: say what the operator can do about it, never
    // to open a program that could not help.
    const bool unavailable = qstrcmp(message, GM_SERATO_UNAVAILABLE_TEXT) == 0;
    throw RizirazavError::message(unavailable && digest.isEmpty() ? seratoUntrustedText()
                                                                  : messageText(message));
  }
  // Octal with at least three digits after a leading zero: owner read and write shows as "0600".
  const QString permissions = QString::asprintf("0%03o", unsigned(GMSeratoPermissions(handle)));
  return std::make_unique<SeratoSharedStateReader>(handle, permissions);
}

// A monotonic clock does not jump when the wall clock is set, so differences stay usable as
// durations; the value itself is no time of day.
double seratoMonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace glowmark
