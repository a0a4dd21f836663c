/*
 * Reads the service's records from JSON and decides whether they may be used. Each fromJson() only
 * fills the fields; the ranges, identities and expiry times are judged by validate(), which must
 * be called before a record is acted on and throws a TunecallRequestError at the first broken
 * rule. The credential is checked against the origin and context, and snapshots and permits are
 * then checked against that credential. Request items also supply the texts for display and the
 * status changes offered next.
 */
#include "requests/TunecallRecords.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include "requests/CloudDate.h"
#include "requests/TunecallRequestError.h"
#include "scene/JsonCodec.h"

namespace glowmark {

namespace {

using json::requiredBool;
using json::requiredString;
using tunecall_text::kConnectionChanged;
using tunecall_text::kInvalidConnection;
using tunecall_text::kInvalidRequest;
using tunecall_text::kNotApproved;
using tunecall_text::kRequestChanged;

// The longest life of an event connection and of a display permit.
constexpr qint64 kConnectionSeconds = 43260;
constexpr qint64 kPermitSeconds = 61;

// Throws, so the first failing check decides the text the caller sees; reordering checks can
// change that text.
[[noreturn]] void refuse(const QString& text) {
  throw TunecallRequestError::invalid(text);
}

// User-perceived characters, counted no further than `cap` + 1.
int characters(const QString& text, int cap) {
  if (text.isEmpty()) return 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  // Stopping at cap + 1 is enough to tell that a text is too long without walking all of it: with
  // a cap of 99, a text of 5000 characters returns 100.
  int count = 0;
  while (finder.toNextBoundary() >= 0 && count <= cap) ++count;
  return count;
}

// Digits, after at most one "+" (or "-" for zero), of a value that fits 64 unsigned bits.
bool readsAsUnsigned64(const QString& text) {
  qsizetype start = 0;
  bool negative = false;
  if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
    negative = text.front() == QLatin1Char('-');
    start = 1;
  }
  // Empty text or a sign alone has no digits and is refused.
  if (start == text.size()) return false;
  quint64 value = 0;
  for (qsizetype i = start; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    if (c < u'0' || c > u'9') return false;
    const quint64 digit = quint64(c - u'0');
    // Tested before multiplying, because unsigned overflow would wrap silently. The largest value
    // is 18446744073709551615: at 1844674407370955161 a next digit of 5 passes, while 6 lowers the
    // bound to 1844674407370955160 and is refused.
    if (value > (~quint64(0) - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // "-0" passes and "-1" does not.
  return !negative || value == 0;
}

// A time after `now` and no more than `seconds` ahead of it.
bool endsWithin(const QString& text, qint64 seconds, const QDateTime& now) {
  const auto end = cloudDate(text);
  if (!end) return false;
  const qint64 ahead = now.msecsTo(*end);
  // Both ends are exact to the millisecond: for a permit of 61 seconds, 1 to 61000 ms ahead
  // passes, while 0 and 61001 do not.
  return ahead > 0 && ahead <= seconds * 1000;
}

bool textEqual(const QString& a, const QString& b) {
  return json::textEqual(a, b);
}

bool sameLabel(const QString& a, const QString& b) {
  return a == b;
}

}  // namespace

const QStringList& tunecallStatuses() {
  static const QStringList statuses{QStringLiteral("pending"),      QStringLiteral("accepted"),
                                    QStringLiteral("coming_up"),    QStringLiteral("playing"),
                                    QStringLiteral("played"),       QStringLiteral("skipped"),
                                    QStringLiteral("acknowledged"), QStringLiteral("read"),
                                    QStringLiteral("rejected"),     QStringLiteral("cancelled")};
  return statuses;
}

// --- request item ---------------------------------------------------------

TunecallRequestItem TunecallRequestItem::fromJson(const QJsonObject& o) {
  TunecallRequestItem item;
  item.id = requiredString(o, "id");
  item.kind = requiredString(o, "kind");
  item.revision = requiredString(o, "revision");
  item.status = requiredString(o, "status");
  item.title = requiredString(o, "title");
  item.artist = requiredString(o, "artist");
  item.message = requiredString(o, "message");
  item.requesterName = requiredString(o, "requesterName");
  item.displayConsent = requiredBool(o, "displayConsent");
  item.canDisplay = requiredBool(o, "canDisplay");
  item.publicTitle = requiredString(o, "publicTitle");
  item.publicArtist = requiredString(o, "publicArtist");
  item.publicMessage = requiredString(o, "publicMessage");
  item.publicName = requiredString(o, "publicName");
  return item;
}

// The keys match those fromJson() reads, so a written item can be read back; a new field belongs
// in both and in operator==.
QJsonObject TunecallRequestItem::toJson() const {
  return {{"id", id},
          {"kind", kind},
          {"revision", revision},
          {"status", status},
          {"title", title},
          {"artist", artist},
          {"message", message},
          {"requesterName", requesterName},
          {"displayConsent", displayConsent},
          {"canDisplay", canDisplay},
          {"publicTitle", publicTitle},
          {"publicArtist", publicArtist},
          {"publicMessage", publicMessage},
          {"publicName", publicName}};
}

void TunecallRequestItem::validate() const {
  const bool song = kind == QLatin1String("song");
  const bool shoutout = kind == QLatin1String("shoutout");
  // Counted in user-perceived characters, while the text limits below use size(), which counts
  // UTF-16 code units: one emoji outside the basic plane takes two of the 200.
  if (characters(id, 99) > 99) refuse(kInvalidRequest);
  if (!song && !shoutout) refuse(kInvalidRequest);
  // A song's id must read like "song:42"; with kind already limited to two words, this also stops
  // a shoutout's id from passing as a song's.
  if (!id.startsWith(kind + QLatin1Char(':'))) refuse(kInvalidRequest);
  // A 64-bit value has at most 20 digits, so 24 leaves room for a sign and leading zeros. The
  // number is checked but kept as text, so update() sends back the revision just as it was
  // received.
  const int revisionLength = characters(revision, 24);
  if (revisionLength < 1 || revisionLength > 24 || !readsAsUnsigned64(revision)) refuse(kInvalidRequest);
  if (!tunecallStatuses().contains(status)) refuse(kInvalidRequest);
  for (const QString* text : {&title, &artist, &message, &publicTitle, &publicArtist, &publicMessage})
    if (text->size() > 200) refuse(kInvalidRequest);
  for (const QString* text : {&requesterName, &publicName})
    if (text->size() > 60) refuse(kInvalidRequest);
  // Without consent neither the name nor the message may be present in public form. publicTitle
  // and publicArtist are not covered, so a song can still be shown without its requester.
  if (!displayConsent && (!publicName.isEmpty() || !publicMessage.isEmpty())) refuse(kInvalidRequest);
  // The rules below bind only items marked for display; others may have any known status, such as
  // pending.
  if (!canDisplay) return;
  if (song) {
    static const QStringList approved{QStringLiteral("accepted"), QStringLiteral("coming_up"),
                                      QStringLiteral("playing"), QStringLiteral("played")};
    if (!approved.contains(status)) refuse(kNotApproved);
    return;
  }
  // A shoutout needs consent as well as an accepted status, since its public text is the message
  // itself.
  if (!displayConsent || (status != QLatin1String("acknowledged") && status != QLatin1String("read")))
    refuse(kNotApproved);
}

QString TunecallRequestItem::heading() const {
  if (kind == QLatin1String("shoutout")) return QStringLiteral("SHOUTOUT");
  if (status == QLatin1String("coming_up")) return QStringLiteral("UP NEXT");
  if (status == QLatin1String("playing")) return QStringLiteral("NOW PLAYING · DJ MARKED");
  if (status == QLatin1String("played")) return QStringLiteral("PLAYED");
  return QStringLiteral("SONG REQUEST");
}

QString TunecallRequestItem::publicText() const {
  return kind == QLatin1String("song") ? publicTitle : publicMessage;
}

// Empty parts are left out so that no stray separator appears: a song with artist "Artist" and
// name "Sam" gives "Artist · For Sam", a shoutout just "For Sam".
QString TunecallRequestItem::publicByline() const {
  QStringList parts;
  if (kind == QLatin1String("song") && !publicArtist.isEmpty()) parts << publicArtist;
  if (!publicName.isEmpty()) parts << QStringLiteral("For ") + publicName;
  return parts.join(QStringLiteral(" · "));
}

QString TunecallRequestItem::statusLabel() const {
  if (status == QLatin1String("pending")) return QStringLiteral("New");
  if (status == QLatin1String("accepted") || status == QLatin1String("acknowledged"))
    return QStringLiteral("Accepted");
  if (status == QLatin1String("coming_up")) return QStringLiteral("Up next");
  if (status == QLatin1String("playing")) return QStringLiteral("DJ marked playing");
  if (status == QLatin1String("played")) return QStringLiteral("Played");
  if (status == QLatin1String("read")) return QStringLiteral("Read");
  if (status == QLatin1String("skipped") || status == QLatin1String("rejected"))
    return QStringLiteral("Declined");
  return QStringLiteral("Cancelled");
}

// The moves offered from the present status, each a label with the status it leads to. The list is
// empty once an item is played, read, declined or cancelled.
QList<TunecallRequestItem::Action> TunecallRequestItem::nextActions() const {
  const auto action = [](const char* label, const char* status) {
    return Action{QString::fromUtf8(label), QString::fromUtf8(status)};
  };
  if (kind == QLatin1String("song")) {
    if (status == QLatin1String("pending"))
      return {action("Accept", "accepted"), action("Decline", "skipped")};
    if (status == QLatin1String("accepted"))
      return {action("Up next", "coming_up"), action("Playing", "playing"), action("Decline", "skipped")};
    if (status == QLatin1String("coming_up"))
      return {action("Playing", "playing"), action("Decline", "skipped")};
    if (status == QLatin1String("playing")) return {action("Played", "played")};
    return {};
  }
  if (kind == QLatin1String("shoutout")) {
    if (status == QLatin1String("pending"))
      return {action("Accept", "acknowledged"), action("Decline", "rejected")};
    if (status == QLatin1String("acknowledged"))
      return {action("Read", "read"), action("Decline", "rejected")};
  }
  return {};
}

// Compares every field that toJson() writes, so a change to one makes the item different.
// TunecallDisplayPermit::validate() and the contains() calls in apply() rely on this to notice
// that a chosen item has changed.
bool operator==(const TunecallRequestItem& a, const TunecallRequestItem& b) {
  return textEqual(a.id, b.id) && textEqual(a.kind, b.kind) && textEqual(a.revision, b.revision) &&
         textEqual(a.status, b.status) && textEqual(a.title, b.title) && textEqual(a.artist, b.artist) &&
         textEqual(a.message, b.message) && textEqual(a.requesterName, b.requesterName) &&
         a.displayConsent == b.displayConsent && a.canDisplay == b.canDisplay &&
         textEqual(a.publicTitle, b.publicTitle) && textEqual(a.publicArtist, b.publicArtist) &&
         textEqual(a.publicMessage, b.publicMessage) && textEqual(a.publicName, b.publicName);
}

// --- credential -------------------------------------------------------------

TunecallCredential TunecallCredential::fromJson(const QJsonObject& o) {
  TunecallCredential credential;
  credential.version = json::requiredInteger(o, "version");
  credential.token = requiredString(o, "token");
  credential.deviceId = requiredString(o, "deviceId");
  credential.workspaceId = requiredString(o, "workspaceId");
  credential.venueId = requiredString(o, "venueId");
  credential.sessionId = requiredString(o, "sessionId");
  credential.eventName = requiredString(o, "eventName");
  credential.joinURL = requiredString(o, "joinURL");
  credential.expiresAt = requiredString(o, "expiresAt");
  credential.contextHash = requiredString(o, "contextHash");
  return credential;
}

QJsonObject TunecallCredential::toJson() const {
  return {{"version", version},         {"token", token},     {"deviceId", deviceId},
          {"workspaceId", workspaceId}, {"venueId", venueId}, {"sessionId", sessionId},
          {"eventName", eventName},     {"joinURL", joinURL}, {"expiresAt", expiresAt},
          {"contextHash", contextHash}};
}

void TunecallCredential::validate(const QUrl& origin, const QString& context, const QDateTime& now) const {
  // The anchored pattern must match the whole token, so 43 valid characters inside a longer text
  // do not pass.
  static const QRegularExpression tokenForm(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{43}")));
  if (version != 1) refuse(kInvalidConnection);
  if (!tokenForm.match(token).hasMatch()) refuse(kInvalidConnection);
  for (const QString* id : {&deviceId, &workspaceId, &venueId, &sessionId})
    if (id->isEmpty() || characters(*id, 100) > 100) refuse(kInvalidConnection);
  if (eventName.size() > 200) refuse(kInvalidConnection);
  if (contextHash != context) refuse(kInvalidConnection);
  if (!endsWithin(expiresAt, kConnectionSeconds, now)) refuse(kInvalidConnection);

  // StrictMode makes a malformed address invalid instead of letting QUrl repair it.
  const QUrl join(joinURL, QUrl::StrictMode);
  if (!join.isValid() || join.isRelative()) refuse(kInvalidConnection);
  // Scheme, host and port must all match the origin. port() is -1 when none is written, so both
  // must leave it out or both name the same one.
  if (join.scheme() != origin.scheme() || join.host() != origin.host() || join.port() != origin.port())
    refuse(kInvalidConnection);
  if (!join.userName().isEmpty() || !join.password().isEmpty() || join.hasQuery() || join.hasFragment())
    refuse(kInvalidConnection);
  // For session "abc" the only accepted path is "/session/abc"; a trailing slash or a further step
  // is refused. The path is compared decoded because sessionId is plain text.
  if (join.path(QUrl::FullyDecoded) != QStringLiteral("/session/") + sessionId) refuse(kInvalidConnection);
}

bool operator==(const TunecallCredential& a, const TunecallCredential& b) {
  return a.version == b.version && sameLabel(a.token, b.token) && textEqual(a.deviceId, b.deviceId) &&
         textEqual(a.workspaceId, b.workspaceId) && textEqual(a.venueId, b.venueId) &&
         textEqual(a.sessionId, b.sessionId) && textEqual(a.eventName, b.eventName) &&
         textEqual(a.joinURL, b.joinURL) && textEqual(a.expiresAt, b.expiresAt) &&
         sameLabel(a.contextHash, b.contextHash);
}

// --- snapshot ---------------------------------------------------------------

TunecallSnapshot TunecallSnapshot::fromJson(const QJsonObject& o) {
  TunecallSnapshot snapshot;
  snapshot.version = json::requiredInteger(o, "version");
  snapshot.deviceId = requiredString(o, "deviceId");
  snapshot.workspaceId = requiredString(o, "workspaceId");
  snapshot.sessionId = requiredString(o, "sessionId");
  snapshot.venueId = requiredString(o, "venueId");
  snapshot.eventName = requiredString(o, "eventName");
  snapshot.sessionActive = requiredBool(o, "sessionActive");
  snapshot.expiresAt = requiredString(o, "expiresAt");
  // The service's order is kept, and a list that differs only in order still counts as changed in
  // apply().
  for (const QJsonValue& item : json::requiredArray(o, "items"))
    snapshot.items.append(TunecallRequestItem::fromJson(json::asObject(item, "items")));
  return snapshot;
}

void TunecallSnapshot::validate(const TunecallCredential& credential, const QDateTime& now) const {
  if (version != 1) refuse(kConnectionChanged);
  // An answer for another device, workspace, session or venue is refused before its items are
  // looked at.
  if (!textEqual(deviceId, credential.deviceId) || !textEqual(workspaceId, credential.workspaceId) ||
      !textEqual(sessionId, credential.sessionId) || !textEqual(venueId, credential.venueId))
    refuse(kConnectionChanged);
  if (!sessionActive) refuse(kConnectionChanged);
  if (items.size() > 200) refuse(kConnectionChanged);
  QSet<QString> ids;
  for (const TunecallRequestItem& item : items) {
    // The decomposed form makes an id with a composed "é" equal to one written as "e" plus an
    // accent, so the two count as duplicates.
    const QString key = item.id.normalized(QString::NormalizationForm_D);
    if (ids.contains(key)) refuse(kConnectionChanged);
    ids.insert(key);
  }
  if (!endsWithin(expiresAt, kConnectionSeconds, now)) refuse(kConnectionChanged);
  // Items are judged last and throw their own texts. One bad item refuses the whole snapshot, so
  // apply() gets a full list or nothing.
  for (const TunecallRequestItem& item : items) item.validate();
}

// --- display permit ---------------------------------------------------------

TunecallDisplayPermit TunecallDisplayPermit::fromJson(const QJsonObject& o) {
  TunecallDisplayPermit permit;
  permit.version = json::requiredInteger(o, "version");
  permit.deviceId = requiredString(o, "deviceId");
  permit.workspaceId = requiredString(o, "workspaceId");
  permit.sessionId = requiredString(o, "sessionId");
  permit.item = TunecallRequestItem::fromJson(json::requiredObject(o, "item"));
  permit.expiresAt = requiredString(o, "expiresAt");
  return permit;
}

void TunecallDisplayPermit::validate(const TunecallCredential& credential,
                                     const TunecallRequestItem& selected, const QDateTime& now) const {
  // Runs first, so an item that breaks its own rules is reported with its own text and not as a
  // changed request.
  item.validate();
  if (version != 1) refuse(kRequestChanged);
  if (!textEqual(deviceId, credential.deviceId) || !textEqual(workspaceId, credential.workspaceId) ||
      !textEqual(sessionId, credential.sessionId))
    refuse(kRequestChanged);
  // The permit must be for exactly the selected item, so a new revision refuses it. An item may be
  // displayable and still have no public text, which would leave nothing to show.
  if (!(item == selected) || !item.canDisplay || item.publicText().isEmpty()) refuse(kRequestChanged);
  // A permit may end at most 61 seconds from now, so a display soon needs a new one.
  if (!endsWithin(expiresAt, kPermitSeconds, now)) refuse(kRequestChanged);
}

TunecallDisconnectResult TunecallDisconnectResult::fromJson(const QJsonObject& o) {
  return {requiredBool(o, "disconnected")};
}

}  // namespace glowmark
