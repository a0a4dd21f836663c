/*
 * Checks how request items, credentials, snapshots and display permits are decoded and validated,
 * without any network. Small builders return valid records, and the cases edit a copy, so a
 * refusal can be traced to that edit. Reading and judging are separate steps: fromJson throws
 * json::DecodeError for missing or mistyped fields, while validate throws TunecallRequestError for
 * values that break a rule. Validation that depends on time receives the fixed kNow, which keeps
 * the results independent of the day the tests run.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "requests/TunecallRecords.h"
#include "requests/TunecallRequestError.h"
#include "scene/JsonCodec.h"

namespace glowmark {
namespace {

// Given in UTC and passed to validate as the current time, so expiry limits can be tested to the
// second.
const QDateTime kNow(QDate(2024, 5, 1), QTime(18, 0), Qt::UTC);

// Writes a time relative to kNow in the form the records carry: at(60) gives 2024-05-01T18:01:00Z,
// and a negative number gives a time already past.
QString at(qint64 secondsAhead) {
  return kNow.addSecs(secondsAhead).toString(Qt::ISODate);
}

// A valid song without display consent. Its public title and artist are allowed all the same, but
// a public name would not be, which is why only the private requesterName is filled in.
TunecallRequestItem song(const QString& status = QStringLiteral("pending")) {
  TunecallRequestItem item;
  item.id = QStringLiteral("song:1");
  item.kind = QStringLiteral("song");
  item.revision = QStringLiteral("3");
  item.status = status;
  item.title = QStringLiteral("Dancing Queen");
  item.artist = QStringLiteral("The Band");
  item.requesterName = QStringLiteral("Maya");
  item.publicTitle = QStringLiteral("Dancing Queen");
  item.publicArtist = QStringLiteral("The Band");
  return item;
}

// Consent is set here because the public message and name are refused without it. Tests that
// switch it off must clear both fields too.
TunecallRequestItem shoutout(const QString& status = QStringLiteral("pending")) {
  TunecallRequestItem item;
  item.id = QStringLiteral("shoutout:7");
  item.kind = QStringLiteral("shoutout");
  item.revision = QStringLiteral("1");
  item.status = status;
  item.message = QStringLiteral("Happy birthday Sam!");
  item.requesterName = QStringLiteral("Jo");
  item.displayConsent = true;
  item.publicMessage = QStringLiteral("Happy birthday Sam!");
  item.publicName = QStringLiteral("Jo");
  return item;
}

// Turns a validation result into comparable text, "ok" when nothing is thrown. Only
// TunecallRequestError is caught, so a decoding error or another exception fails the test instead
// of passing for a refusal.
QString outcome(const std::function<void()>& check) {
  try {
    check();
    return QStringLiteral("ok");
  } catch (const TunecallRequestError& error) {
    return error.errorDescription();
  }
}

TEST(TunecallRequestItem, ValidationFollowsItsRulesInOrder) {
  const QString invalid = QStringLiteral("Invalid request data");
  const QString notApproved = QStringLiteral("Request has not been approved");
  const QString emoji = QStringLiteral("\U0001F389");  // two UTF-16 units, one character
  using Edit = std::function<void(TunecallRequestItem&)>;
  struct Case {
    const char* name;
    TunecallRequestItem base;
    Edit edit;
    QString expected;
  };
  // The two length rules count differently. An id counts characters: "song:" plus 94 emoji is 99
  // characters and passes, though it takes 193 UTF-16 units. Titles, messages and names count
  // units: 101 emoji make 202 units and exceed 200. A revision has a length limit apart from its
  // value, so 23 zeros and a 1 pass while 24 zeros and a 1 do not. Its value must fit an unsigned
  // 64-bit integer, and "-0" is accepted because it is still zero.
  const Case cases[] = {
      {"a plain pending song", song(), [](auto&) {}, "ok"},
      {"id of 99 characters", song(), [](auto& i) { i.id = "song:" + QString(94, 'x'); }, "ok"},
      {"id of 100 characters", song(), [](auto& i) { i.id = "song:" + QString(95, 'x'); }, invalid},
      {"id of 99 emoji characters", song(), [&](auto& i) { i.id = "song:" + emoji.repeated(94); }, "ok"},
      {"unknown kind", song(), [](auto& i) { i.kind = "poem"; }, invalid},
      {"id of another kind", song(), [](auto& i) { i.id = "shoutout:1"; }, invalid},
      {"id without the colon", song(), [](auto& i) { i.id = "song1"; }, invalid},
      {"empty revision", song(), [](auto& i) { i.revision = ""; }, invalid},
      {"revision with a plus", song(), [](auto& i) { i.revision = "+12"; }, "ok"},
      {"revision minus zero", song(), [](auto& i) { i.revision = "-0"; }, "ok"},
      {"revision minus one", song(), [](auto& i) { i.revision = "-1"; }, invalid},
      {"revision only a sign", song(), [](auto& i) { i.revision = "+"; }, invalid},
      {"revision 2^64-1", song(), [](auto& i) { i.revision = "18446744073709551615"; }, "ok"},
      {"revision 2^64", song(), [](auto& i) { i.revision = "18446744073709551616"; }, invalid},
      {"revision of 24 digits", song(), [](auto& i) { i.revision = QString(23, '0') + "1"; }, "ok"},
      {"revision of 25 digits", song(), [](auto& i) { i.revision = QString(24, '0') + "1"; }, invalid},
      {"revision with a blank", song(), [](auto& i) { i.revision = " 1"; }, invalid},
      {"revision in other digits", song(), [](auto& i) { i.revision = QStringLiteral("\u0661"); }, invalid},
      {"status with a capital", song(), [](auto& i) { i.status = "Pending"; }, invalid},
      {"title of 200 units", song(), [](auto& i) { i.title = QString(200, 't'); }, "ok"},
      {"title of 201 units", song(), [](auto& i) { i.title = QString(201, 't'); }, invalid},
      {"title of 101 emoji", song(), [&](auto& i) { i.title = emoji.repeated(101); }, invalid},
      {"public message of 201 units", shoutout(), [](auto& i) { i.publicMessage = QString(201, 'm'); },
       invalid},
      {"requester of 60 units", song(), [](auto& i) { i.requesterName = QString(60, 'n'); }, "ok"},
      {"requester of 61 units", song(), [](auto& i) { i.requesterName = QString(61, 'n'); }, invalid},
      {"public name of 61 units", shoutout(), [](auto& i) { i.publicName = QString(61, 'n'); }, invalid},
      {"public title without consent", song(), [](auto&) {}, "ok"},
      {"public name without consent", song(), [](auto& i) { i.publicName = "Maya"; }, invalid},
      {"public message without consent", song(), [](auto& i) { i.publicMessage = "hi"; }, invalid},
      {"displayable pending song", song(), [](auto& i) { i.canDisplay = true; }, notApproved},
      {"displayable played song without consent", song("played"), [](auto& i) { i.canDisplay = true; }, "ok"},
      {"displayable played song with consent", song("played"),
       [](auto& i) {
         // A song may be displayed without consent, as the case before shows. Consent is needed
         // here only because the public name is added.
         i.canDisplay = true;
         i.displayConsent = true;
         i.publicName = "Maya";
       },
       "ok"},
      {"displayable skipped song", song("skipped"), [](auto& i) { i.canDisplay = true; }, notApproved},
      {"displayable read shout-out", shoutout("read"), [](auto& i) { i.canDisplay = true; }, "ok"},
      {"displayable read shout-out without consent", shoutout("read"),
       [](auto& i) {
         // The public fields are cleared along with the consent. Left in place, they would break
         // the consent rule for public texts, and the case could no longer show that a shout-out
         // needs consent to be displayed.
         i.canDisplay = true;
         i.displayConsent = false;
         i.publicMessage.clear();
         i.publicName.clear();
       },
       notApproved},
      {"displayable pending shout-out", shoutout(), [](auto& i) { i.canDisplay = true; }, notApproved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TunecallRequestItem item = c.base;
    c.edit(item);
    // Compared as std::string so that a failure prints readable text.
    EXPECT_EQ(outcome([&] { item.validate(); }).toStdString(), c.expected.toStdString());
  }
  // A song passes with each listed status, so validation does not tie a status to a kind as long
  // as canDisplay is off.
  for (const QString& status : tunecallStatuses()) EXPECT_EQ(outcome([&] { song(status).validate(); }), "ok");
}

TEST(TunecallRequestItem, TextsAndActionsFollowKindAndStatus) {
  EXPECT_EQ(song("accepted").heading(), QStringLiteral("SONG REQUEST"));
  EXPECT_EQ(song("coming_up").heading(), QStringLiteral("UP NEXT"));
  EXPECT_EQ(song("playing").heading(), QStringLiteral("NOW PLAYING · DJ MARKED"));
  EXPECT_EQ(song("played").heading(), QStringLiteral("PLAYED"));
  // A status that changes a song's heading leaves the shout-out's as it is.
  EXPECT_EQ(shoutout("playing").heading(), QStringLiteral("SHOUTOUT"));

  TunecallRequestItem named = song();
  named.displayConsent = true;
  named.publicName = QStringLiteral("Maya");
  // The separator appears only when there is both an artist and a public name. The plain song
  // still has "Maya" as its requesterName, yet its byline is just the artist: the private name
  // must not reach the public text.
  EXPECT_EQ(named.publicByline(), QStringLiteral("The Band · For Maya"));
  EXPECT_EQ(song().publicByline(), QStringLiteral("The Band"));
  EXPECT_EQ(shoutout().publicByline(), QStringLiteral("For Jo"));
  TunecallRequestItem anonymous = shoutout();
  // The private requesterName is still "Jo", and the byline must be empty rather than fall back to
  // it.
  anonymous.publicName.clear();
  EXPECT_EQ(anonymous.publicByline(), QString());
  EXPECT_EQ(song().publicText(), QStringLiteral("Dancing Queen"));
  EXPECT_EQ(shoutout().publicText(), QStringLiteral("Happy birthday Sam!"));

  // Labels are looked up by status alone, so a song serves to test the shout-out statuses too. The
  // two kinds use different words for the same decision, which is why "accepted" and
  // "acknowledged" share a label, as do "skipped" and "rejected".
  const std::pair<const char*, const char*> labels[] = {
      {"pending", "New"},        {"accepted", "Accepted"},         {"acknowledged", "Accepted"},
      {"coming_up", "Up next"},  {"playing", "DJ marked playing"}, {"played", "Played"},
      {"read", "Read"},          {"skipped", "Declined"},          {"rejected", "Declined"},
      {"cancelled", "Cancelled"}};
  for (const auto& [status, label] : labels) EXPECT_EQ(song(status).statusLabel(), QString::fromUtf8(label));

  using A = TunecallRequestItem::Action;
  // Each action pairs the button text with the status to send, and the order is part of the
  // comparison. The same text sends different statuses by kind: "Accept" means "accepted" for a
  // song and "acknowledged" for a shout-out. An accepted song may go straight to "playing" without
  // passing "coming_up".
  EXPECT_EQ(song().nextActions(), (QList<A>{{"Accept", "accepted"}, {"Decline", "skipped"}}));
  EXPECT_EQ(song("accepted").nextActions(),
            (QList<A>{{"Up next", "coming_up"}, {"Playing", "playing"}, {"Decline", "skipped"}}));
  EXPECT_EQ(song("coming_up").nextActions(), (QList<A>{{"Playing", "playing"}, {"Decline", "skipped"}}));
  EXPECT_EQ(song("playing").nextActions(), (QList<A>{{"Played", "played"}}));
  EXPECT_EQ(shoutout().nextActions(), (QList<A>{{"Accept", "acknowledged"}, {"Decline", "rejected"}}));
  EXPECT_EQ(shoutout("acknowledged").nextActions(), (QList<A>{{"Read", "read"}, {"Decline", "rejected"}}));
  // Final statuses offer nothing further, so a played, read, declined or cancelled request cannot
  // be reopened from its actions.
  for (const char* status : {"played", "skipped", "cancelled"})
    EXPECT_TRUE(song(status).nextActions().isEmpty());
  for (const char* status : {"read", "rejected", "cancelled"})
    EXPECT_TRUE(shoutout(status).nextActions().isEmpty());
}

TEST(TunecallRequestItem, ReadsStrictlyAndWritesTheSameForm) {
  const QJsonObject form = shoutout().toJson();
  EXPECT_EQ(TunecallRequestItem::fromJson(form), shoutout());
  QJsonObject extra = form;
  // Unknown keys are ignored, so an added field does not break reading.
  extra.insert("unlisted", 1);
  EXPECT_EQ(TunecallRequestItem::fromJson(extra), shoutout());
  // A missing key and an explicit null are both errors, for texts and booleans alike. No default
  // is filled in, so an absent canDisplay cannot quietly turn into false.
  for (const char* key : {"id", "canDisplay", "publicName"}) {
    SCOPED_TRACE(key);
    QJsonObject missing = form;
    missing.remove(key);
    EXPECT_THROW(TunecallRequestItem::fromJson(missing), json::DecodeError);
    QJsonObject null = form;
    null.insert(key, QJsonValue::Null);
    EXPECT_THROW(TunecallRequestItem::fromJson(null), json::DecodeError);
  }
  QJsonObject wrongType = form;
  // The revision travels as text. A JSON number is refused rather than converted, just as the text
  // "true" is refused for a boolean below.
  wrongType.insert("revision", 3);
  EXPECT_THROW(TunecallRequestItem::fromJson(wrongType), json::DecodeError);
  wrongType = form;
  wrongType.insert("displayConsent", "true");
  EXPECT_THROW(TunecallRequestItem::fromJson(wrongType), json::DecodeError);

  TunecallRequestItem changed = shoutout();
  // Equality takes in the revision, so two items that read the same still differ when one is
  // newer.
  changed.revision = "2";
  EXPECT_FALSE(changed == shoutout());
}

// Valid for the origin and context hash used in the test below. The join link has to agree with
// both the origin and sessionId, so changing either field alone makes the credential invalid.
TunecallCredential credential() {
  TunecallCredential c;
  c.token = QString(43, 'A');
  c.deviceId = QStringLiteral("device-1");
  c.workspaceId = QStringLiteral("workspace-1");
  c.venueId = QStringLiteral("venue-1");
  c.sessionId = QStringLiteral("session-1");
  c.eventName = QStringLiteral("Loopback Party");
  c.joinURL = QStringLiteral("https://requests.example:8443/session/session-1");
  c.expiresAt = at(3600);
  c.contextHash = QString(64, 'a');
  return c;
}

TEST(TunecallCredential, BelongsToItsOriginContextAndTime) {
  const QUrl origin(QStringLiteral("https://requests.example:8443"));
  const QString invalid = QStringLiteral("Invalid event connection");
  using Edit = std::function<void(TunecallCredential&)>;
  // Each entry breaks one rule. The token must have exactly 43 characters, and '+', '/' and '='
  // are not among those allowed; index 42 is its last character. The join link must match exactly:
  // https, the same port, no user, query, fragment or trailing slash, and the credential's own
  // session. Expiry must lie ahead but not too far: 43,320 seconds is 12 hours and 2 minutes, and
  // is refused.
  const std::pair<const char*, Edit> refusals[] = {
      {"version 2", [](auto& c) { c.version = 2; }},
      {"token of 42", [](auto& c) { c.token = QString(42, 'A'); }},
      {"token of 44", [](auto& c) { c.token = QString(44, 'A'); }},
      {"token with +", [](auto& c) { c.token[5] = '+'; }},
      {"token with /", [](auto& c) { c.token[5] = '/'; }},
      {"token with =", [](auto& c) { c.token[42] = '='; }},
      {"empty device", [](auto& c) { c.deviceId.clear(); }},
      {"session of 101", [](auto& c) { c.sessionId = QString(101, 's'); }},
      {"event name of 201 units", [](auto& c) { c.eventName = QString(201, 'e'); }},
      {"another context", [](auto& c) { c.contextHash = QString(64, 'b'); }},
      {"expired a second ago", [](auto& c) { c.expiresAt = at(-1); }},
      {"12 hours 2 minutes ahead", [](auto& c) { c.expiresAt = at(43320); }},
      {"unreadable expiry", [](auto& c) { c.expiresAt = "tomorrow"; }},
      {"join link with a trailing slash", [](auto& c) { c.joinURL += "/"; }},
      {"join link with a query", [](auto& c) { c.joinURL += "?a=1"; }},
      {"join link with a fragment", [](auto& c) { c.joinURL += "#x"; }},
      {"join link on another port", [](auto& c) { c.joinURL.replace("8443", "9443"); }},
      {"join link without the port", [](auto& c) { c.joinURL.replace(":8443", ""); }},
      {"join link on plain http", [](auto& c) { c.joinURL.replace("https:", "http:"); }},
      {"join link with a user", [](auto& c) { c.joinURL.replace("https://", "https://dj@"); }},
      {"join link of another session", [](auto& c) { c.joinURL.replace("session-1", "session-2"); }},
      {"join link that is no address", [](auto& c) { c.joinURL = "::::"; }},
  };
  EXPECT_EQ(outcome([&] { credential().validate(origin, QString(64, 'a'), kNow); }), "ok");
  TunecallCredential longest = credential();
  // 43,200 seconds is exactly 12 hours, which must still pass.
  longest.expiresAt = at(43200);
  EXPECT_EQ(outcome([&] { longest.validate(origin, QString(64, 'a'), kNow); }), "ok");
  for (const auto& [name, edit] : refusals) {
    SCOPED_TRACE(name);
    TunecallCredential c = credential();
    edit(c);
    // The refusals share one text, so the message does not tell which rule failed; the trace name
    // does.
    EXPECT_EQ(outcome([&] { c.validate(origin, QString(64, 'a'), kNow); }), invalid);
  }
  EXPECT_EQ(TunecallCredential::fromJson(credential().toJson()), credential());
}

// Takes its ids from credential() so that the unedited form belongs to that connection. The event
// name differs on purpose, because a renamed event is still the same one. The expiry is also its
// own, 600 seconds against the credential's 3,600.
QJsonObject snapshotForm(const QJsonArray& items) {
  const TunecallCredential c = credential();
  return {{"version", 1},
          {"deviceId", c.deviceId},
          {"workspaceId", c.workspaceId},
          {"sessionId", c.sessionId},
          {"venueId", c.venueId},
          {"eventName", "Renamed is fine"},
          {"sessionActive", true},
          {"expiresAt", at(600)},
          {"items", items}};
}

TEST(TunecallSnapshot, BelongsToTheConnectionAndHoldsValidItems) {
  const QString changed = QStringLiteral("Event connection changed");
  QJsonArray many;
  for (int i = 0; i < 201; ++i) {
    TunecallRequestItem item = song();
    // The ids must differ, or the 201 items would be refused as duplicates and the limit would go
    // untested.
    item.id = QStringLiteral("song:%1").arg(i);
    many.append(item.toJson());
  }
  QJsonArray twoHundred = many;
  twoHundred.removeLast();
  TunecallRequestItem pendingDisplayable = song();
  // Everything else about this song is valid, which leaves the missing approval as the only reason
  // to refuse it.
  pendingDisplayable.canDisplay = true;
  using Edit = std::function<void(QJsonObject&)>;
  const std::tuple<const char*, Edit, QString> cases[] = {
      {"empty list", [](auto&) {}, "ok"},
      {"200 items", [&](auto& o) { o["items"] = twoHundred; }, "ok"},
      {"201 items", [&](auto& o) { o["items"] = many; }, changed},
      {"two with one id",
       [](auto& o) {
         // The id alone decides: different statuses do not make these two separate requests.
         o["items"] = QJsonArray{song().toJson(), song("accepted").toJson()};
       },
       changed},
      {"session not active", [](auto& o) { o["sessionActive"] = false; }, changed},
      {"version 2", [](auto& o) { o["version"] = 2; }, changed},
      {"another venue", [](auto& o) { o["venueId"] = "venue-2"; }, changed},
      {"expired", [](auto& o) { o["expiresAt"] = at(-5); }, changed},
      {"an unapproved displayable item",
       [&](auto& o) { o["items"] = QJsonArray{pendingDisplayable.toJson()}; },
       "Request has not been approved"},
  };
  for (const auto& [name, edit, expected] : cases) {
    SCOPED_TRACE(name);
    QJsonObject form = snapshotForm({});
    edit(form);
    // Decoding stays outside outcome, since even version 2 and an inactive session must be
    // readable. Refusing them is left to validate.
    const TunecallSnapshot snapshot = TunecallSnapshot::fromJson(form);
    // A bad item keeps its own error text, whereas a mismatch of the snapshot itself is reported
    // as a changed connection.
    EXPECT_EQ(outcome([&] { snapshot.validate(credential(), kNow); }).toStdString(), expected.toStdString());
  }
  QJsonObject wrongType = snapshotForm({});
  wrongType["items"] = QJsonObject{};
  EXPECT_THROW(TunecallSnapshot::fromJson(wrongType), json::DecodeError);
  // The list has the right type here, but its element is a number instead of an object.
  wrongType["items"] = QJsonArray{1};
  EXPECT_THROW(TunecallSnapshot::fromJson(wrongType), json::DecodeError);
}

TEST(TunecallDisplayPermit, PermitsExactlyThePreviewedRequestBriefly) {
  const QString changed = QStringLiteral("Request changed. Preview it again.");
  TunecallRequestItem shown = song("accepted");
  shown.canDisplay = true;
  // Builds a permit whose ids match credential(), so that only the item and the expiry vary
  // between the checks.
  const auto permit = [&](const TunecallRequestItem& item, qint64 ahead) {
    TunecallDisplayPermit p;
    p.deviceId = QStringLiteral("device-1");
    p.workspaceId = QStringLiteral("workspace-1");
    p.sessionId = QStringLiteral("session-1");
    p.item = item;
    p.expiresAt = at(ahead);
    return p;
  };
  // The second argument of validate is the item the operator previewed. A permit may run at most
  // 61 seconds ahead: 62 is refused, and so is 0, because an expiry equal to now has already
  // passed.
  EXPECT_EQ(outcome([&] { permit(shown, 61).validate(credential(), shown, kNow); }), "ok");
  EXPECT_EQ(outcome([&] { permit(shown, 62).validate(credential(), shown, kNow); }), changed);
  EXPECT_EQ(outcome([&] { permit(shown, 0).validate(credential(), shown, kNow); }), changed);
  TunecallRequestItem newer = shown;
  // The permit covers revision 4 while revision 3 was previewed, so the content may no longer be
  // what the operator saw.
  newer.revision = "4";
  EXPECT_EQ(outcome([&] { permit(newer, 30).validate(credential(), shown, kNow); }), changed);
  TunecallRequestItem hidden = song("accepted");
  // Both sides hold the same item, so matching is not enough: canDisplay must be set as well.
  EXPECT_EQ(outcome([&] { permit(hidden, 30).validate(credential(), hidden, kNow); }), changed);
  TunecallRequestItem silent = shoutout("read");
  silent.canDisplay = true;
  // The shout-out remains approved and displayable, but with no public message there is nothing to
  // show, and the permit is refused.
  silent.publicMessage.clear();
  EXPECT_EQ(outcome([&] { permit(silent, 30).validate(credential(), silent, kNow); }), changed);
  TunecallRequestItem unapproved = song();
  unapproved.canDisplay = true;
  // The item's own rules apply too, and their text comes through instead of the general request to
  // preview again.
  EXPECT_EQ(outcome([&] { permit(unapproved, 30).validate(credential(), unapproved, kNow); }),
            QStringLiteral("Request has not been approved"));
  // A matching item does not help when the permit was issued for another session.
  TunecallDisplayPermit otherSession = permit(shown, 30);
  otherSession.sessionId = QStringLiteral("session-2");
  EXPECT_EQ(outcome([&] { otherSession.validate(credential(), shown, kNow); }), changed);
}

TEST(TunecallRequestError, DescribesItselfWithTheTextAlone) {
  EXPECT_EQ(TunecallRequestError::http(503, QStringLiteral("Try later")).errorDescription(),
            QStringLiteral("Try later"));
  // The HTTP code is kept apart from the text, so callers can act on 503 while the operator reads
  // only "Try later".
  EXPECT_EQ(TunecallRequestError::http(503, QStringLiteral("Try later")).status(), 503);
  EXPECT_EQ(TunecallRequestError::invalid(QStringLiteral("Invalid request data")).errorDescription(),
            QStringLiteral("Invalid request data"));
}

}  // namespace
}  // namespace glowmark
