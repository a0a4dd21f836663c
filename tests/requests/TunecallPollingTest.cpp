/*
 * Runs the request controller against an emulated service and checks what the operator is left
 * with after bad answers, expiry, list changes and status updates. Each test builds a
 * ControllerRig, skips when the emulator could not start, and connects before it touches anything
 * else. Faults and changed items are then set on the emulator by path, and the next poll or update
 * meets them. Results are read from two sides: the controller's status, credential, items and
 * selection, and the requests the emulator recorded.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "ControllerRig.h"

namespace glowmark {
namespace {

using test::ControllerRig;
using test::guestShoutout;
using test::guestSong;

const QString kSnapshot = QStringLiteral("/api/glowmark/snapshot");

// Turns the callback-style poll into one step: run supplies the done callback, and its result
// tells the callers, which assert it, whether the poll completed.
bool pollOnce(ControllerRig& rig) {
  return rig.run([&](auto done) { rig.client->poll(done); });
}

// Hostile answers to a poll, and what the operator sees of each.
TEST(TunecallPolling, HostileAnswersLeaveTheOperatorAClearStatus) {
  CloudHTTP::TestSeams seams;
  // The slow drip case depends on this limit: the gap between its bytes has to outlast 400 ms for
  // the request to time out.
  seams.limits.idle = std::chrono::milliseconds(400);
  struct Case {
    const char* name;
    QJsonObject fault;
    QString status;
    // Whether the credential must survive the answer. It also decides if the one item stays listed
    // and if recovery is tried.
    bool keepsConnection;
  };
  // Adds the closing full stop itself, so it takes only texts without one. Expected texts that
  // already end in a full stop are written out in full below.
  const auto offline = [](const QString& text) {
    return QStringLiteral("Requests offline · ") + text + QStringLiteral(". Video playback continues.");
  };
  // Only "items" has the wrong type, so the decoding error must name that field. The copy below
  // mends it with an empty array and changes the session instead, which lets decoding succeed and
  // leaves the event mismatch to be reported.
  QJsonObject wrongType{{"version", 1},
                        {"deviceId", "device-1"},
                        {"workspaceId", "workspace-1"},
                        {"sessionId", "session-1"},
                        {"venueId", "venue-1"},
                        {"eventName", "x"},
                        {"sessionActive", true},
                        {"expiresAt", "2999-01-01T00:00:00Z"},
                        {"items", "none"}};
  QJsonObject otherEvent = wrongType;
  otherEvent["items"] = QJsonArray{};
  otherEvent["sessionId"] = "session-9";
  // Answers 401, 403, 404 and 410 end the connection, and their text stands alone without the
  // offline wording. Redirects, size and time limits, undecodable data and 5xx answers only take
  // the client offline. A detail is shown only when it is a string inside a JSON object: the HTML
  // body, the array holding "detail" and the number 3 all fall back to the general text.
  const Case cases[] = {
      {"a redirect",
       {{"status", 302}, {"location", "/elsewhere"}},
       offline("Tunecall connection unavailable"),
       true},
      {"an over-long body",
       {{"repeat", "a"}, {"bytes", 600 * 1024}},
       offline("Response exceeds limit"),
       true},
      {"an over-long chunked body",
       {{"repeat", "a"}, {"bytes", 600 * 1024}, {"chunked", true}},
       offline("Response exceeds limit"),
       true},
      // The platform's text ends its own sentence: one full stop remains.
      {"a slow drip",
       {{"repeat", " "}, {"bytes", 10}, {"dripInterval", 2}},
       "Requests offline · The request timed out. Video playback continues.",
       true},
      {"a dropped connection", {{"raw", ""}}, "Requests offline · The network connection was lost. Video playback continues.", true},
      {"a wrong type", {{"json", wrongType}}, offline("\"items\" is not an array"), true},
      {"another event", {{"json", otherEvent}}, offline("Event connection changed"), true},
      {"a server error with detail",
       {{"status", 500}, {"json", QJsonObject{{"detail", "Maintenance"}}}},
       offline("Maintenance"),
       true},
      {"a revoked token",
       {{"status", 401}, {"json", QJsonObject{{"detail", "Event connection revoked."}}}},
       "Event connection revoked.",
       false},
      {"a forbidden answer without detail",
       {{"status", 403}, {"body", "<html>no</html>"}},
       "Tunecall connection unavailable",
       false},
      {"an unknown event",
       {{"status", 404}, {"json", QJsonArray{"detail"}}},
       "Tunecall connection unavailable",
       false},
      {"a finished event",
       {{"status", 410}, {"json", QJsonObject{{"detail", "The event has ended."}}}},
       "The event has ended.",
       false},
      {"a numeric detail",
       {{"status", 503}, {"json", QJsonObject{{"detail", 3}}}},
       offline("Tunecall connection unavailable"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case keeps a fault or a lost credential from reaching the next one.
    ControllerRig rig({guestSong("song:1", "accepted")}, {}, seams);
    // GTEST_SKIP returns from the whole test, so the remaining cases are skipped as well.
    if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
    ASSERT_TRUE(rig.connect());
    // Something must be selected before the bad answer, or the later checks that the selection is
    // gone would prove nothing.
    rig.client->preview(*rig.item("song:1"));
    ASSERT_TRUE(rig.client->selected());
    // Set after connecting, so that the poll, not the connection, meets the fault.
    rig.emulator->fault(kSnapshot, c.fault);
    ASSERT_TRUE(pollOnce(rig));
    EXPECT_EQ(rig.client->status().toStdString(), c.status.toStdString());
    EXPECT_FALSE(rig.client->connected());
    EXPECT_FALSE(rig.client->selected());
    EXPECT_FALSE(rig.client->previewImage());
    EXPECT_EQ(rig.client->credential().has_value(), c.keepsConnection);
    // While offline the list is kept even though connected() is false; losing the credential
    // empties it.
    EXPECT_EQ(rig.client->items().size(), c.keepsConnection ? 1 : 0);
    if (!c.keepsConnection) continue;
    // Polling goes on, and the client recovers by itself.
    rig.emulator->clearFault(kSnapshot);
    // No second connect: the kept credential must be enough.
    ASSERT_TRUE(pollOnce(rig));
    EXPECT_TRUE(rig.client->connected());
  }
}

TEST(TunecallPolling, ExpiryEndsTheConnectionAtTheNextTick) {
  ControllerRig rig({}, {{"expiresIn", 60}});
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  ASSERT_TRUE(rig.connect());
  *rig.clockOffsetSeconds = 61;
  // The clock now stands one second past the 60-second lifetime. No poll is made, so tick has to
  // find the expiry from the clock.
  rig.client->tick();
  EXPECT_EQ(rig.client->status(), QStringLiteral("Event connection expired. Connect again."));
  EXPECT_FALSE(rig.client->credential());
}

TEST(TunecallPolling, APollKeepsAnEqualListAndDropsWhatChanged) {
  ControllerRig rig({guestSong("song:1", "accepted"), guestSong("song:2", "pending")});
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  ASSERT_TRUE(rig.connect());
  int listChanges = 0;
  // Attached after connecting, so the first filling of the list is not counted.
  QObject::connect(rig.client, &TunecallRequestsController::itemsChanged, [&] { ++listChanges; });
  ASSERT_TRUE(pollOnce(rig));
  EXPECT_EQ(listChanges, 0);

  rig.client->preview(*rig.item("song:1"));
  ASSERT_TRUE(rig.client->selected());
  QJsonObject revised = guestSong("song:1", "accepted");
  // Id and status stay the same. A new revision alone must count as a change and drop the
  // selection, although song:1 is still listed.
  revised["revision"] = "2";
  rig.emulator->control("items", QJsonArray{revised, guestSong("song:2", "pending")});
  ASSERT_TRUE(pollOnce(rig));
  EXPECT_EQ(listChanges, 1);
  EXPECT_FALSE(rig.client->selected());
  EXPECT_FALSE(rig.client->previewImage());
}

TEST(TunecallPolling, AStatusChangeIsRelayedAndFollowedByOnePoll) {
  ControllerRig rig({guestSong("song:1", "pending")});
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  ASSERT_TRUE(rig.connect());
  // Connecting may already have polled, so the follow-up is measured as a difference.
  const auto before = rig.emulator->requestsTo(kSnapshot).size();
  // The follow-up poll belongs to the update: done must come after it, since the count and busy()
  // are checked straight away.
  ASSERT_TRUE(rig.run([&](auto done) { rig.client->update(*rig.item("song:1"), "accepted", done); }));
  EXPECT_EQ(rig.item("song:1")->status, QStringLiteral("accepted"));
  EXPECT_EQ(rig.client->status(), QStringLiteral("Connected · Loopback Party · updates every 5 seconds"));
  EXPECT_EQ(rig.emulator->requestsTo(kSnapshot).size(), before + 1);
  EXPECT_FALSE(rig.client->busy());

  ASSERT_TRUE(rig.run([&](auto done) { rig.client->update(*rig.item("song:1"), "coming_up", done); }));
  const QJsonArray changes = rig.emulator->requestsTo("/api/glowmark/status");
  ASSERT_EQ(changes.size(), 2);
  const auto body = [&](int i) {
    return QJsonDocument::fromJson(changes[i].toObject()["body"].toString().toUtf8()).object();
  };
  EXPECT_EQ(body(0)["itemId"].toString(), QStringLiteral("song:1"));
  EXPECT_EQ(body(0)["revision"].toString(), QStringLiteral("1"));
  EXPECT_EQ(body(0)["status"].toString(), QStringLiteral("accepted"));
  const QString actionId = body(0)["actionId"].toString();
  EXPECT_EQ(actionId.size(), 36);
  // Equal to its own upper-case form means no lower-case letters. The next check needs a new id
  // for each change.
  EXPECT_EQ(actionId, actionId.toUpper());
  EXPECT_NE(actionId, body(1)["actionId"].toString());

  // The service answers with another status: refused, and the list refreshed.
  QJsonObject wrong = guestSong("song:1", "played");
  // The answer is well formed but says "played" where "playing" was asked for. The fault applies
  // once, so later updates reach the service again.
  wrong["canDisplay"] = false;
  rig.emulator->fault("/api/glowmark/status", {{"json", wrong}, {"times", 1}});
  ASSERT_TRUE(rig.run([&](auto done) { rig.client->update(*rig.item("song:1"), "playing", done); }));
  EXPECT_EQ(rig.client->status(), QStringLiteral("Invalid request update · requests refreshed"));

  // A stale revision: the service's own detail.
  TunecallRequestItem stale = *rig.item("song:1");
  // The two changes carried out above have moved the song past revision 1.
  stale.revision = "1";
  ASSERT_TRUE(rig.run([&](auto done) { rig.client->update(stale, "playing", done); }));
  EXPECT_EQ(rig.client->status(),
            QStringLiteral("Request changed. Refresh and try again. · requests refreshed"));

  // Not connected: nothing is sent.
  const auto sent = rig.emulator->requestsTo("/api/glowmark/status").size();
  rig.client->invalidate(QStringLiteral("gone"), false);
  // Even with nothing to send, done must be called, or a waiting caller would hang. The item is a
  // copy and so outlives the invalidated list.
  ASSERT_TRUE(rig.run([&](auto done) { rig.client->update(stale, "playing", done); }));
  EXPECT_EQ(rig.emulator->requestsTo("/api/glowmark/status").size(), sent);
}

// The service carries the change out, then the connection drops before its
// answer: the change goes out once, with its one action id.
TEST(TunecallPolling, AStatusChangeGoesOutOnceWhenTheConnectionDrops) {
  ControllerRig rig({guestSong("song:1", "pending")});
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  ASSERT_TRUE(rig.connect());
  // Limited to one request so that a resend would get through and show up as a second recorded
  // request.
  rig.emulator->fault("/api/glowmark/status", {{"passthrough", true}, {"drop", true}, {"times", 1}});
  ASSERT_TRUE(rig.run([&](auto done) { rig.client->update(*rig.item("song:1"), "accepted", done); }));
  EXPECT_EQ(rig.emulator->requestsTo("/api/glowmark/status").size(), 1);
  EXPECT_EQ(rig.client->status(), QStringLiteral("The network connection was lost. · requests refreshed"));
  EXPECT_EQ(rig.item("song:1")->status, QStringLiteral("accepted"));  // as the refresh found it
}

TEST(TunecallPolling, AStatusAnswerAfterADisconnectIsDropped) {
  ControllerRig rig({guestSong("song:1", "pending")});
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  ASSERT_TRUE(rig.connect());
  rig.emulator->fault("/api/glowmark/status",
                      {{"json", guestSong("song:1", "accepted")}, {"delay", 0.5}, {"times", 1}});
  bool changed = false;
  // Started without run, which would wait for the delayed answer and leave no chance to disconnect
  // in between.
  rig.client->update(*rig.item("song:1"), "accepted", [&] { changed = true; });
  const auto polls = rig.emulator->requestsTo(kSnapshot).size();
  ASSERT_TRUE(rig.run([&](auto done) { rig.client->disconnect(done); }));
  // The callback is still owed after a disconnect. It writes to a local variable, so the test also
  // has to wait for it before going on.
  ASSERT_TRUE(test::waitUntil([&] { return changed; }));
  EXPECT_EQ(rig.client->status(), QStringLiteral("Tunecall disconnected · request layer removed"));
  // An equal count shows that the follow-up poll of a normal update was left out.
  EXPECT_EQ(rig.emulator->requestsTo(kSnapshot).size(), polls);
}

}  // namespace
}  // namespace glowmark
