/*
 * Drives CloudHTTP against a local ServiceEmulator and checks the results and, from the emulator's
 * record, what was sent. A test first sets a fault, the scripted answer for one path, and then
 * makes the request, mostly through exchange, which turns the callback into a return value. An
 * outcome is either a response, whose status and body can be read, or a failure with a text and,
 * for transport errors, a network error code. Tests with special limits or authorities build their
 * own transport from TestSeams.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <optional>

#include "ServiceEmulator.h"
#include "requests/CloudHTTP.h"

namespace glowmark {
namespace {

using test::ServiceEmulator;
using test::waitUntil;

// Waits until the callback has delivered a result. An empty return means that no callback came in
// time, which differs from a result holding a failure; callers therefore check has_value() first
// and ok() or networkError() after it.
std::optional<CloudHTTPResult> exchange(CloudHTTP& http, const CloudHTTPRequest& request, qint64 limit,
                                        bool allowErrorResponse) {
  std::optional<CloudHTTPResult> outcome;
  http.request(request, limit, allowErrorResponse, [&](const CloudHTTPResult& result) { outcome = result; });
  if (!waitUntil([&] { return outcome.has_value(); })) return std::nullopt;
  return outcome;
}

CloudHTTPRequest get(const QUrl& url) {
  CloudHTTPRequest request;
  request.url = url;
  return request;
}

class CloudHTTPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a machine that can't start the
    // emulator reports skipped tests instead of failed ones.
    if (!emulator.failure().isEmpty()) GTEST_SKIP() << emulator.failure().toStdString();
  }

  // One answer for the path "/raw", then one exchange with it.
  std::optional<CloudHTTPResult> answer(const QJsonObject& fault, qint64 limit, bool allowErrorResponse,
                                        CloudHTTP* transport = nullptr) {
    // The fault has to be in place before the request goes out, since it decides what the server
    // answers. Without a transport of its own, a test uses the fixture's, which has the default
    // limits.
    emulator.fault(QStringLiteral("/raw"), fault);
    return exchange(transport ? *transport : http, get(emulator.url(QStringLiteral("/raw"))), limit,
                    allowErrorResponse);
  }

  ServiceEmulator emulator;
  // Declared after the emulator and so destroyed before it: the transport goes while its server
  // still exists.
  CloudHTTP http;
};

// What one case expects: an answer of a status and body size, or a failure's
// text ("*": any failure).
struct Expected {
  int status = 0;
  // A size no body can have. Failure rows keep it, as their status and size are not compared.
  qsizetype bodySize = -1;
  QString failure;
};

// One row of the table: `fault` scripts the server, `limit` is the largest body accepted in bytes,
// and `allowErrorResponse` decides whether a status outside 200 to 299 comes back as an answer or
// as a failure.
struct HostileCase {
  const char* name;
  QJsonObject fault;
  qint64 limit;
  bool allowErrorResponse;
  Expected expected;
};

TEST_F(CloudHTTPTest, AnswersFollowTheLimitAndTheStatusRules) {
  const QString exceeds = QStringLiteral("Response exceeds limit");
  const QString revoked = QStringLiteral("Device revoked or credential expired. Pair again.");
  // The rows fix the order of the rules. A declared length is held against the limit before the
  // status counts, so a 401 with 5000 bytes and a limit of 4096 reports the size, not the revoked
  // device. Without error answers 401 and 403 have their own text, and the other refused statuses
  // name their number. The limit is inclusive: 4096 bytes pass and 4097 fail, declared or chunked.
  const HostileCase cases[] = {
      {"exactly the limit", {{"repeat", "a"}, {"bytes", 4096}}, 4096, false, {200, 4096}},
      {"one byte over, declared", {{"repeat", "a"}, {"bytes", 4097}}, 4096, false, {0, -1, exceeds}},
      {"one byte over, chunked",
       {{"repeat", "a"}, {"bytes", 4097}, {"chunked", true}},
       4096,
       false,
       {0, -1, exceeds}},
      {"chunked within the limit",
       {{"repeat", "a"}, {"bytes", 4096}, {"chunked", true}},
       4096,
       false,
       {200, 4096}},
      {"declared over the limit lies",
       {{"body", "tiny"}, {"declaredLength", 999999}, {"close", true}},
       4096,
       true,
       {0, -1, exceeds}},
      {"declared over the limit beats 401",
       {{"status", 401}, {"repeat", "a"}, {"bytes", 5000}},
       4096,
       true,
       {0, -1, exceeds}},
      {"declared over the limit beats 500",
       {{"status", 500}, {"repeat", "a"}, {"bytes", 5000}},
       4096,
       false,
       {0, -1, exceeds}},
      {"limit 0, empty body", {{"body", ""}}, 0, false, {200, 0}},
      {"limit 0, one byte", {{"body", "x"}}, 0, false, {0, -1, exceeds}},
      {"limit 0, one chunked byte", {{"body", "x"}, {"chunked", true}}, 0, false, {0, -1, exceeds}},
      {"401 without error answers", {{"status", 401}, {"body", "{}"}}, 4096, false, {0, -1, revoked}},
      {"403 without error answers", {{"status", 403}, {"body", "{}"}}, 4096, false, {0, -1, revoked}},
      {"401 with error answers", {{"status", 401}, {"body", "{\"detail\":\"no\"}"}}, 4096, true, {401, 15}},
      {"401 with a challenge, with error answers",
       {{"status", 401},
        {"headers", QJsonObject{{"WWW-Authenticate", "Bearer realm=\"x\""}}},
        {"body", "{\"detail\":\"no\"}"}},
       4096,
       true,
       {401, 15}},
      {"401 with a challenge",
       {{"status", 401}, {"headers", QJsonObject{{"WWW-Authenticate", "Basic realm=\"x\""}}}},
       4096,
       false,
       {0, -1, revoked}},
      {"403 with error answers", {{"status", 403}, {"body", "gone"}}, 4096, true, {403, 4}},
      {"500 without error answers",
       {{"status", 500}, {"body", "x"}},
       4096,
       false,
       {0, -1, "Server returned HTTP 500"}},
      {"500 with error answers", {{"status", 500}, {"body", "x"}}, 4096, true, {500, 1}},
      {"301 is not followed",
       {{"status", 301}, {"location", "/elsewhere"}},
       4096,
       false,
       {0, -1, "Server returned HTTP 301"}},
      {"302 is not followed",
       {{"status", 302}, {"location", "/elsewhere"}},
       4096,
       false,
       {0, -1, "Server returned HTTP 302"}},
      {"307 is not followed",
       {{"status", 307}, {"location", "/elsewhere"}},
       4096,
       false,
       {0, -1, "Server returned HTTP 307"}},
      {"308 is not followed",
       {{"status", 308}, {"location", "/elsewhere"}},
       4096,
       false,
       {0, -1, "Server returned HTTP 308"}},
      {"302 with error answers is the answer",
       {{"status", 302}, {"location", "/elsewhere"}, {"body", "moved"}},
       4096,
       true,
       {302, 5}},
      {"204 has no body", {{"status", 204}}, 4096, false, {204, 0}},
      {"299 is success", {{"status", 299}, {"body", "ok"}}, 4096, false, {299, 2}},
      {"300 is not", {{"status", 300}, {"body", "ok"}}, 4096, false, {0, -1, "Server returned HTTP 300"}},
      // Qt drops such a connection before any head: a failure, never an answer.
      {"not HTTP at all",
       {{"raw", "HTTP/1.1 abc Nonsense\r\nContent-Length: 2\r\n\r\nok"}},
       4096,
       true,
       {0, -1, "*"}},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share the fixture's transport, so a refused or broken exchange must not spoil the
    // next one.
    const auto result = answer(c.fault, c.limit, c.allowErrorResponse);
    ASSERT_TRUE(result.has_value());
    if (!c.expected.failure.isEmpty()) {
      EXPECT_FALSE(result->ok());
      // The star asks for a failure and leaves its wording open.
      if (c.expected.failure != QLatin1String("*")) {
        EXPECT_EQ(result->errorDescription().toStdString(), c.expected.failure.toStdString());
      }
      continue;
    }
    // Checked before response() is read, because a failed result has no answer to look at.
    ASSERT_TRUE(result->ok()) << result->errorDescription().toStdString();
    EXPECT_EQ(result->response()->status, c.expected.status);
    EXPECT_EQ(result->response()->body.size(), c.expected.bodySize);
  }
  // No redirect was ever followed: nothing asked for the redirect target.
  EXPECT_TRUE(emulator.requestsTo(QStringLiteral("/elsewhere")).isEmpty());
}

TEST_F(CloudHTTPTest, TimeOutsAreTimeOutsAndCancellationIsCancellation) {
  CloudHTTP::TestSeams idleSeams;
  // The server sends a byte every two seconds, far slower than the 300 ms idle limit, so the
  // exchange ends in the first pause.
  idleSeams.limits.idle = std::chrono::milliseconds(300);
  CloudHTTP idle(idleSeams);
  auto result = answer({{"repeat", "a"}, {"bytes", 20}, {"dripInterval", 2}}, 4096, false, &idle);
  ASSERT_TRUE(result.has_value());
  // A null pointer here would mean another kind of failure, such as a refused status; the check
  // also protects the reads below.
  ASSERT_NE(result->networkError(), nullptr);
  EXPECT_EQ(result->networkError()->code(), NetworkError::Code::timedOut);
  EXPECT_EQ(result->errorDescription(), QStringLiteral("The request timed out."));

  // A steady drip never idles long enough, so only the whole-exchange limit ends it.
  CloudHTTP::TestSeams totalSeams;
  // The bytes come 50 ms apart, well within five seconds of idling, but all 200 of them would take
  // ten seconds. The 600 ms total therefore ends the exchange.
  totalSeams.limits.idle = std::chrono::seconds(5);
  totalSeams.limits.total = std::chrono::milliseconds(600);
  CloudHTTP total(totalSeams);
  result = answer({{"repeat", "a"}, {"bytes", 200}, {"dripInterval", 0.05}}, 4096, false, &total);
  ASSERT_TRUE(result.has_value());
  ASSERT_NE(result->networkError(), nullptr);
  EXPECT_EQ(result->networkError()->code(), NetworkError::Code::timedOut);

  // The request's own time-out counts when it is shorter than the idle limit.
  CloudHTTPRequest shortRequest = get(emulator.url(QStringLiteral("/raw")));
  // The fixture's transport has no shortened limits, so this value alone makes the slow answer
  // time out early.
  shortRequest.timeout = std::chrono::milliseconds(300);
  emulator.fault(QStringLiteral("/raw"), {{"repeat", "a"}, {"bytes", 20}, {"dripInterval", 2}});
  result = exchange(http, shortRequest, 4096, false);
  ASSERT_TRUE(result.has_value());
  ASSERT_NE(result->networkError(), nullptr);
  EXPECT_EQ(result->networkError()->code(), NetworkError::Code::timedOut);

  // Twenty bytes at this pace take about forty seconds, which keeps the exchange open while it is
  // cancelled.
  emulator.fault(QStringLiteral("/raw"), {{"repeat", "a"}, {"bytes", 20}, {"dripInterval", 2}});
  std::optional<CloudHTTPResult> cancelled;
  const auto id = http.request(get(emulator.url(QStringLiteral("/raw"))), 4096, false,
                               [&](const CloudHTTPResult& r) { cancelled = r; });
  ASSERT_TRUE(waitUntil([&] { return !emulator.requestsTo(QStringLiteral("/raw")).isEmpty(); }));
  http.cancel(id);
  // Cancelling doesn't silence the request: its callback still comes, with a text of its own
  // instead of a time-out. The wait allows for it arriving after cancel() has returned.
  ASSERT_TRUE(waitUntil([&] { return cancelled.has_value(); }));
  EXPECT_EQ(cancelled->errorDescription(), QStringLiteral("cancelled"));
  EXPECT_EQ(http.exchangesInFlight(), 0);
}

TEST_F(CloudHTTPTest, SendsWhatTheCallerBuiltAndKeepsNothing) {
  // The body is plain text labelled as gzip. A transport that acted on the label would fail or
  // change the bytes, so an unchanged body shows that the label was left alone.
  emulator.fault(
      QStringLiteral("/raw"),
      {{"body", "compressed?"},
       {"headers", QJsonObject{{"Content-Encoding", "gzip"}, {"Set-Cookie", "session=abc; Path=/"}}}});
  CloudHTTPRequest request;
  request.url = emulator.url(QStringLiteral("/raw"));
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}, {"X-Test", "one"}};
  request.body = "{}";
  auto result = exchange(http, request, 4096, false);
  ASSERT_TRUE(result.has_value() && result->ok());
  // Never decompressed: the bytes come back as the server sent them.
  EXPECT_EQ(result->response()->body, QByteArray("compressed?"));
  EXPECT_EQ(result->response()->header("content-encoding"), QByteArray("gzip"));

  // The second request uses the same transport, because a kept cookie could be sent back from
  // there.
  result = exchange(http, get(emulator.url(QStringLiteral("/raw"))), 4096, false);
  ASSERT_TRUE(result.has_value() && result->ok());
  const QJsonArray sent = emulator.requestsTo(QStringLiteral("/raw"));
  // The emulator's record runs in order of arrival, so index 0 is the POST and index 1 the GET
  // that followed.
  ASSERT_EQ(sent.size(), 2);
  const QJsonObject first = sent[0].toObject(), second = sent[1].toObject();
  EXPECT_EQ(first["method"].toString(), QStringLiteral("POST"));
  EXPECT_EQ(first["body"].toString(), QStringLiteral("{}"));
  EXPECT_EQ(first["headers"].toObject()["x-test"].toString(), QStringLiteral("one"));
  // The caller set no such header; the transport adds it to ask for an uncompressed body.
  EXPECT_EQ(first["headers"].toObject()["accept-encoding"].toString(), QStringLiteral("identity"));
  // The cookie the server set is not offered back.
  EXPECT_FALSE(second["headers"].toObject().contains("cookie"));
  EXPECT_EQ(second["method"].toString(), QStringLiteral("GET"));
}

// The server reads the request and drops the connection before answering:
// Qt's network access would send it again. A call that changes something
// goes out once and fails with the network's own text.
TEST_F(CloudHTTPTest, ARequestThatChangesSomethingGoesOutOnceWhenTheConnectionDrops) {
  struct Case {
    QByteArray method;
    QByteArray body;
  } cases[] = {
      {"POST", R"({"code":"one-use"})"},
      {"POST", ""},
      {"PUT", "x"},
      {"DELETE", ""},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method.toStdString() + " " + c.body.toStdString());
    // Each case has its own path, /drop-1 to /drop-4, so the count of requests below belongs to
    // that case alone.
    const QString path = QStringLiteral("/drop-%1").arg(++number);
    // An empty raw answer means the server sends no byte, not even a status line, before it closes
    // the connection.
    emulator.fault(path, {{"raw", ""}});
    CloudHTTPRequest request = get(emulator.url(path));
    request.method = c.method;
    request.body = c.body;
    const auto result = exchange(http, request, 4096, false);
    ASSERT_TRUE(result.has_value());
    ASSERT_NE(result->networkError(), nullptr) << result->errorDescription().toStdString();
    EXPECT_EQ(result->networkError()->code(), NetworkError::Code::connectionLost);
    EXPECT_EQ(result->errorDescription(), QStringLiteral("The network connection was lost."));
    const QJsonArray sent = emulator.requestsTo(path);
    // A silent second attempt would show up here as two entries. For the one-use code in the first
    // case it would matter most, since the server may already have used it up.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toObject()["body"].toString().toUtf8(), c.body);
  }
}

TEST_F(CloudHTTPTest, RefusesUnsafeRequestsBeforeSendingAnything) {
  struct Case {
    const char* name;
    CloudHTTPRequest request;
    QString failure;
  };
  const QUrl raw = emulator.url(QStringLiteral("/raw"));
  // Puts a single header on an otherwise valid request, so a refusal can come from nothing but
  // that header. The NUL case passes its length, 14, because a plain C string would end at the NUL
  // and lose the part under test.
  const auto withHeader = [&](QByteArray name, QByteArray value) {
    CloudHTTPRequest request = get(raw);
    request.headers = {{std::move(name), std::move(value)}};
    return request;
  };
  QUrl withUser = raw;
  withUser.setUserName(QStringLiteral("user"));
  const Case cases[] = {
      {"CR in a value", withHeader("Authorization", "Bearer abc\rX-Evil: 1"), "Invalid request header"},
      {"LF in a value", withHeader("Authorization", "Bearer abc\nX-Evil: 1"), "Invalid request header"},
      {"NUL in a value", withHeader("Authorization", QByteArray("Bearer abc\0def", 14)),
       "Invalid request header"},
      {"blank in a name", withHeader("Bad Name", "x"), "Invalid request header"},
      {"a file address", get(QUrl(QStringLiteral("file:///etc/passwd"))), "Invalid request address"},
      {"a data address", get(QUrl(QStringLiteral("data:text/plain,hello"))), "Invalid request address"},
      {"user in the address", get(withUser), "Invalid request address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Error answers are allowed here, yet the refusal still arrives as a failure. It comes through
    // the callback like any other result, so callers need no second way of handling errors.
    const auto result = exchange(http, c.request, 4096, true);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->errorDescription(), c.failure);
  }
  // The header cases and the address with a user name all point at this path. An empty record
  // shows they were stopped before anything reached the server.
  EXPECT_TRUE(emulator.requestsTo(QStringLiteral("/raw")).isEmpty());
}

TEST(CloudHTTPNetwork, ClosedPortCannotConnect) {
  // Listening without naming a port lets the system pick a free one. Closing the listener again
  // leaves a port number where nothing answers, so the connection is refused.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 port = probe.serverPort();
  probe.close();
  CloudHTTP http;
  const auto result = exchange(http, get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port))), 10, false);
  ASSERT_TRUE(result.has_value());
  ASSERT_NE(result->networkError(), nullptr);
  EXPECT_EQ(result->networkError()->code(), NetworkError::Code::cannotConnect);
}

TEST(CloudHTTPNetwork, CertificatesAreCheckedUnlessATestAuthorityIsGiven) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const auto tls = test::makeLoopbackTls(folder.path());
  ASSERT_TRUE(tls.has_value());
  // The emulator serves HTTPS with the certificate made just above, which no system authority has
  // signed.
  ServiceEmulator emulator({}, tls);
  if (!emulator.failure().isEmpty()) GTEST_SKIP() << emulator.failure().toStdString();
  emulator.fault(QStringLiteral("/raw"), {{"body", "secure"}});

  // A transport with default settings must refuse that certificate, and it reports a failed secure
  // connection rather than a general connection error.
  CloudHTTP production;
  auto result = exchange(production, get(emulator.url(QStringLiteral("/raw"))), 4096, false);
  ASSERT_TRUE(result.has_value());
  ASSERT_NE(result->networkError(), nullptr);
  EXPECT_EQ(result->networkError()->code(), NetworkError::Code::secureConnectionFailed);

  CloudHTTP::TestSeams seams;
  // Naming the certificate as an authority is the one difference from the transport above, so the
  // success below shows that the check itself made the first one fail.
  seams.authorities = {tls->certificate};
  CloudHTTP trusting(seams);
  result = exchange(trusting, get(emulator.url(QStringLiteral("/raw"))), 4096, false);
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->ok()) << result->errorDescription().toStdString();
  EXPECT_EQ(result->response()->body, QByteArray("secure"));
}

TEST(CloudHTTPNetwork, ADestroyedTransportNeverCallsBack) {
  ServiceEmulator emulator;
  if (!emulator.failure().isEmpty()) GTEST_SKIP() << emulator.failure().toStdString();
  // The slow answer, about twenty seconds long, makes sure the exchange is still running when its
  // transport is destroyed.
  emulator.fault(QStringLiteral("/raw"), {{"repeat", "a"}, {"bytes", 20}, {"dripInterval", 1}});
  bool called = false;
  {
    CloudHTTP http;
    http.request(get(emulator.url(QStringLiteral("/raw"))), 4096, false,
                 [&](const CloudHTTPResult&) { called = true; });
    // The request has to reach the server before the block ends; otherwise the test would merely
    // destroy a transport that had not started.
    ASSERT_TRUE(waitUntil([&] { return !emulator.requestsTo(QStringLiteral("/raw")).isEmpty(); }));
  }
  // Runs whatever is still queued in the event loop, so a late callback would show itself now.
  // `called` is declared outside the block because it must outlive the transport.
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace glowmark
