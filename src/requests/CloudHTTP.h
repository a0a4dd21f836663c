#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "requests/CloudFailure.h"
#include "requests/NetworkError.h"

class QNetworkAccessManager;

namespace glowmark {

// A request that the caller has fully built.
struct CloudHTTPRequest {
  QUrl url;
  QByteArray method = "GET";
  // Sent as given, after the transport's own check: a name or value holding
  // CR, LF or NUL refuses the whole request.
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // The request's own time-out; the transport's idle limit applies when it is shorter.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

// An answer that passed the transport's checks.
struct CloudHTTPResponse {
  int status = 0;
  QList<std::pair<QByteArray, QByteArray>> headers;
  std::optional<qint64> declaredLength;
  QByteArray body;  // at most the caller's limit

  QByteArray header(const QByteArray& name) const;
};

// What one exchange came to: the answer, a failure of the transport's checks
// or statuses, or a failure of the network.
class CloudHTTPResult {
 public:
  CloudHTTPResult(CloudHTTPResponse response) : value_(std::move(response)) {}
  CloudHTTPResult(CloudFailure failure) : value_(std::move(failure)) {}
  CloudHTTPResult(NetworkError error) : value_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<CloudHTTPResponse>(value_); }
  const CloudHTTPResponse* response() const { return std::get_if<CloudHTTPResponse>(&value_); }
  const CloudFailure* failure() const { return std::get_if<CloudFailure>(&value_); }
  const NetworkError* networkError() const { return std::get_if<NetworkError>(&value_); }
  // The failure's text; empty for an answer.
  QString errorDescription() const;

 private:
  std::variant<CloudHTTPResponse, CloudFailure, NetworkError> value_;
};

// The one HTTP transport of both service clients; each client owns its own.
// A private session: no cookies sent or kept, nothing cached, every redirect
// refused (a 3xx answer is the final answer), a request other than GET or
// HEAD sent at most once (never again after a dropped connection), answers never decompressed
// ("Accept-Encoding: identity"), certificates checked the standard way. The
// body is counted as it streams in and the exchange is cut off once it would
// pass the caller's byte limit. Main thread; the network work itself happens
// on Qt's own network thread.
class CloudHTTP : public QObject {
  Q_OBJECT

 public:
  // Idle: the longest wait for more data of a running exchange. Total: the
  // longest time for a whole exchange.
  struct Limits {
    std::chrono::milliseconds idle = std::chrono::seconds(20);
    std::chrono::milliseconds total = std::chrono::seconds(180);
  };
  // For tests only: certificate authorities that replace the system's (a
  // loopback server's own certificate), and shorter limits.
  struct TestSeams {
    QList<QSslCertificate> authorities;
    Limits limits;
  };

  using Done = std::function<void(const CloudHTTPResult&)>;
  using Exchange = quint64;

  explicit CloudHTTP(QObject* parent = nullptr);
  CloudHTTP(TestSeams seams, QObject* parent = nullptr);
  ~CloudHTTP() override;

  // Sends the request. `done` is called exactly once, later, on this object's
  // thread, unless the transport is destroyed first (then never). `limit` is
  // the largest body accepted; a declared length over it is refused before the
  // status is looked at. Without `allowErrorResponse`, 401 and 403 fail as
  // revoked and any other status outside 200…299 as an HTTP error.
  Exchange request(const CloudHTTPRequest& request, qint64 limit, bool allowErrorResponse, Done done);

  // Ends an exchange still under way; its `done` gets the "cancelled" error.
  void cancel(Exchange exchange);
  void cancelAll();
  int exchangesInFlight() const { return int(exchanges_.size()); }

 private:
  struct Running;

  QNetworkAccessManager& session();
  void start(Exchange id);
  void headArrived(Exchange id);
  void bodyArrived(Exchange id);
  void ended(Exchange id);
  void settle(Exchange id, CloudHTTPResult result);

  TestSeams seams_;
  bool testSeams_ = false;
  std::unique_ptr<QNetworkAccessManager> session_;
  std::map<Exchange, std::unique_ptr<Running>> exchanges_;
  Exchange next_ = 1;
};

}  // namespace glowmark
