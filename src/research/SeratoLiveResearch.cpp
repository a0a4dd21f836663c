/*
 * Recognises the command lines of three kinds of research run and turns them into typed requests,
 * whose files are then authorized one by one. Parsing is strict about count, order and spelling,
 * and gives no request for anything else; authorization throws instead. The private preview form
 * is checked by rewriting it as the mixed form, and the mixed request authorizes each file through
 * the single-deck request. The last two functions time and build the synthetic overlays of a
 * private run.
 */
#include "research/SeratoLiveResearch.h"

#include <algorithm>

#include "scene/RizirazavError.h"
#include "serato/SeratoLocalMediaAccess.h"

namespace glowmark::SeratoLiveResearch {

namespace {

const QString kLiveSwitch = QStringLiteral("--serato-live-offscreen-research");
const QString kMixedSwitch = QStringLiteral("--serato-mixed-offscreen-research");
const QString kPrivateSwitch = QStringLiteral("--serato-private-preview-research");
const QString kEndpointFlag = QStringLiteral("--qualified-seconds-origin-rates-zero-one-and-mixer-endpoints");
const QString kUnitIntervalFlag = QStringLiteral("--research-unit-interval-mixer");

bool isAbsolutePath(const QString& text) {
  return text.startsWith(QLatin1Char('/'));
}

// An optional single sign, then one or more ASCII digits and nothing else,
// within the signed 64-bit range.
std::optional<qint64> signedDecimal(const QString& text) {
  qsizetype digitsFrom = 0;
  if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')))
    digitsFrom = 1;
  // Catches both the empty text (0 == 0) and a sign alone (1 == 1).
  if (text.size() == digitsFrom) return std::nullopt;
  for (qsizetype i = digitsFrom; i < text.size(); ++i) {
    // Checked by hand because toLongLong would also accept surrounding spaces, such as " 1".
    const char16_t c = text.at(i).unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  // Only the range can still fail here: 9223372036854775808 is one too large.
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

// Matches prefixes rather than whole switches, so a misspelt or incomplete research command is
// still recognised as one although no parse accepts it. Index 0, the program name, is skipped.
bool containsResearchArguments(const QStringList& arguments) {
  static const QString prefixes[] = {QStringLiteral("--serato-"), QStringLiteral("--authorize-"),
                                     QStringLiteral("--research-"),
                                     QStringLiteral("--qualified-seconds-origin")};
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    for (const QString& prefix : prefixes) {
      if (arguments.at(i).startsWith(prefix)) return true;
    }
  }
  return false;
}

std::optional<Request> Request::parse(const QStringList& a) {
  // The program name plus six arguments. This check comes first because the lines below index up
  // to a[6].
  if (a.size() != 7) return std::nullopt;
  if (a[1] != kLiveSwitch || a[2] != QStringLiteral("--authorize-live-read-and-exact-muted-file") ||
      !isAbsolutePath(a[3]) || a[4] != QStringLiteral("--qualified-seconds-origin-and-rates-zero-one") ||
      a[5] != QStringLiteral("--deck"))
    return std::nullopt;
  const auto deck = signedDecimal(a[6]);
  // "+1" and "-0" pass as decks 1 and 0; "2" does not.
  if (!deck || (*deck != 0 && *deck != 1)) return std::nullopt;
  return Request{.file = QUrl::fromLocalFile(a[3]), .deck = *deck};
}

// Must stay in step with mixerDescription, which words the same choice for the reader.
SeratoMixerDomain MixedRequest::mixerDomain() const {
  return researchUnitInterval ? SeratoMixerDomain::normalizedUnitInterval
                              : SeratoMixerDomain::observedEndpoints;
}

QString MixedRequest::mixerDescription() const {
  return researchUnitInterval
             ? QStringLiteral(
                   "EXPERIMENTAL unit-interval mapping; continuous mixer response remains unqualified")
             : QStringLiteral("observed mixer endpoints only");
}

std::optional<MixedRequest> MixedRequest::parse(const QStringList& a) {
  if (a.size() != 6) return std::nullopt;
  if (a[1] != kMixedSwitch || a[2] != QStringLiteral("--authorize-live-read-and-two-exact-muted-files") ||
      !isAbsolutePath(a[3]) || !isAbsolutePath(a[4]))
    return std::nullopt;
  if (a[5] != kEndpointFlag && a[5] != kUnitIntervalFlag) return std::nullopt;
  // The position of a file is its deck: a[3] is for deck 0, a[4] for deck 1.
  return MixedRequest{.files = {QUrl::fromLocalFile(a[3]), QUrl::fromLocalFile(a[4])},
                      .researchUnitInterval = a[5] == kUnitIntervalFlag};
}

std::optional<PrivatePreviewRequest> PrivatePreviewRequest::parse(const QStringList& a) {
  if (a.size() != 7) return std::nullopt;
  if (a[1] != kPrivateSwitch || a[5] != kUnitIntervalFlag ||
      a[6] != QStringLiteral("--authorize-one-private-primary-window"))
    return std::nullopt;
  // Dropping the window authorization and swapping the switch leaves exactly the six entries of
  // the mixed form. Since a[5] was already required to be the unit-interval flag, the resulting
  // request has researchUnitInterval set.
  QStringList mixedForm = a.mid(0, 6);
  mixedForm[1] = kMixedSwitch;
  const auto mixed = MixedRequest::parse(mixedForm);
  if (!mixed) return std::nullopt;
  return PrivatePreviewRequest{.mixed = *mixed};
}

QUrl Request::authorizedFile() const {
  // A grant set of its own: only the program's private folders are denied, and no stored
  // permission takes part.
  SeratoLocalMediaAccess access;
  access.allow(file);
  // Any root, or a file count other than one, ends the request with an error, so front() below has
  // an element.
  if (!access.roots().isEmpty() || access.files().size() != 1)
    throw RizirazavError::message(
        QStringLiteral("Research requires one exact regular local movie file; folders are never authorized"));
  // Returns the address as the grant set holds it, which is what the two-file comparison below
  // works on.
  return access.files().front();
}

QList<QUrl> MixedRequest::authorizedFiles() const {
  if (files.size() != 2)
    throw RizirazavError::message(QStringLiteral("Research requires exactly two files in deck order"));
  QList<QUrl> authorized;
  // A refusal throws out of the loop, so no partly authorized list is returned.
  for (qsizetype deck = 0; deck < 2; ++deck)
    authorized.append(Request{.file = files.at(deck), .deck = deck}.authorizedFile());
  // Compared after authorization, not as typed on the command line.
  if (authorized.at(0) == authorized.at(1))
    throw RizirazavError::message(QStringLiteral("Choose two distinct exact local movie files"));
  return authorized;
}

// `shown` counts the overlays already shown: the first is due at 4 s, the sixth at 24 s, and none
// after that. At 9 s with none shown, the first and then the second are due, so a late caller that
// counts up by one catches up in order.
bool privateOverlayDue(double elapsed, qint64 shown) {
  return shown >= 0 && shown < 6 && elapsed >= 4.0 * double(shown + 1);
}

Scene privateOverlay(qint64 n) {
  struct Row {
    const char* name;
    const char* templateName;
    const char* motion;
    const char* font;
  };
  static constexpr Row rows[] = {
      {"PRIVATE VIDEO TEST", "Spotlight", "Still", "Elegant"},
      {"SCROLL TEST · THIS IS A SYNTHETIC PRIVATE MESSAGE, NOT A LIVE EVENT", "Neon", "Marquee", "Condensed"},
      {"MOTION TEST THREE", "Editorial", "Float", "Bold"},
      {"PULSE TEST FOUR", "Neon", "Pulse", "Rounded"},
      {"RISE TEST FIVE", "Classic", "Rise", "Elegant"},
      {"FLASH TEST SIX", "Spotlight", "Flash", "Condensed"},
  };
  // Out-of-range numbers take the nearest row: -1 gives the first, 9 the last.
  const Row& row = rows[std::clamp<qint64>(n, 0, 5)];
  Scene scene;
  scene.headline = QStringLiteral("GLOWMARK · PRIVATE RESEARCH");
  scene.subtitle = QStringLiteral("SYNTHETIC TEST · MUTED · NOT AN AUDIENCE OUTPUT");
  scene.name = QString::fromUtf8(row.name);
  scene.font = QString::fromUtf8(row.font);
  // A local copy: the changes below reach the scene only through setVisualStyle.
  CelebrationStyle style = scene.visualStyle();
  style.template_ = QString::fromUtf8(row.templateName);
  style.motion = QString::fromUtf8(row.motion);
  style.speed = 0.7;
  style.flair = true;
  scene.setVisualStyle(style);
  return scene;
}

}  // namespace glowmark::SeratoLiveResearch
