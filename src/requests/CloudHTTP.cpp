/*
 * Runs HTTP exchanges over one shared network manager and keeps a record of each in exchanges_,
 * under its id, until it is settled. Reply signals lead to headArrived, bodyArrived and ended,
 * which look the id up afresh because an earlier step may have settled it. A time-out or a cancel
 * of a running reply only sets a flag and aborts; ended then turns the flag into the result.
 * Outside the destructor, settle is the one way out: it removes the record, releases the reply and
 * queues the callback.
 */
#include "requests/CloudHTTP.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>
#include <cstring>

namespace glowmark {

namespace {

const QString kInvalidResponse = QStringLiteral("Invalid HTTP response");
const QString kExceedsLimit = QStringLiteral("Response exceeds limit");
const QString kInvalidHeader = QStringLiteral("Invalid request header");
const QString kInvalidAddress = QStringLiteral("Invalid request address");

// Keeps no cookie and offers none, whatever a server sets.
class NoCookies final : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::QNetworkCookieJar;
  QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// A line break inside a value would end the header on the wire and let the rest pass as another
// header.
bool holdsLineBreakOrNul(const QByteArray& text) {
  return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// A header name is an HTTP token: visible characters without separators.
bool isToken(const QByteArray& name) {
  // Needed because all_of answers true for an empty range.
  if (name.isEmpty()) return false;
  static const QByteArray separators = "()<>@,;:\\\"/[]?={} \t";
  // Bytes above 127 fail whether char is signed or not: as negative numbers they miss the lower
  // bound, as positive ones the upper.
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return c > 32 && c < 127 && !separators.contains(c); });
}

bool acceptableAddress(const QUrl& url) {
  const QString scheme = url.scheme();
  return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
         !url.host().isEmpty() && url.userInfo().isEmpty();
}

// Errors that Qt reports for an HTTP status it did receive; the status itself
// decides for those.
bool isStatusError(QNetworkReply::NetworkError error) {
  // The ranges lean on the numeric order of Qt's error enum. ProtocolInvalidOperationError stands
  // outside them and is what Qt reports for status 400.
  return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
         error == QNetworkReply::ProtocolInvalidOperationError ||
         (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

NetworkError::Code networkCode(QNetworkReply::NetworkError error) {
  using E = QNetworkReply;
  switch (error) {
    case E::ConnectionRefusedError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyNotFoundError:
      return NetworkError::Code::cannotConnect;
    case E::HostNotFoundError:
      return NetworkError::Code::hostNotFound;
    case E::RemoteHostClosedError:
    case E::ProxyConnectionClosedError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    // The connection dropped and the request must not be sent again (SendOnceBody).
    case E::ContentReSendError:
      return NetworkError::Code::connectionLost;
    case E::TimeoutError:
    case E::ProxyTimeoutError:
      return NetworkError::Code::timedOut;
    case E::SslHandshakeFailedError:
    case E::UnknownNetworkError:
      return error == E::SslHandshakeFailedError ? NetworkError::Code::secureConnectionFailed
                                                 : NetworkError::Code::other;
    case E::ProtocolUnknownError:
      return NetworkError::Code::unsupportedAddress;
    case E::OperationCanceledError:
      return NetworkError::Code::cancelled;
    default:
      return NetworkError::Code::other;
  }
}

// The body of a request that must not go out twice. Qt's network access sends
// a request again when the connection drops before the answer, POSTs included;
// before it does, it asks the body to start over, and this body refuses: the
// exchange fails (ContentReSendError) instead of repeating a pairing, a status
// change, an acknowledgement or an upload. Qt never asks before the first send.
class SendOnceBody final : public QIODevice {
 public:
  explicit SendOnceBody(QByteArray data, QObject* parent) : QIODevice(parent), data_(std::move(data)) {
    open(QIODevice::ReadOnly);
  }
  // Must stay false: QIODevice keeps pos() at 0 for sequential devices, and readData finds its
  // place through pos().
  bool isSequential() const override { return false; }
  qint64 size() const override { return data_.size(); }
  bool reset() override { return false; }
  // Accepts only the position where the body already stands, so going back to 0 after bytes went
  // out fails just as reset() does.
  bool seek(qint64 position) override { return position == pos() && QIODevice::seek(position); }

 protected:
  qint64 readData(char* out, qint64 room) override {
    // For a body of 20000 bytes read in rooms of 16384, the calls give 16384, then 3616, then 0
    // for the end.
    const qint64 count = std::min<qint64>(room, data_.size() - pos());
    if (count <= 0) return 0;
    std::memcpy(out, data_.constData() + pos(), size_t(count));
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray data_;
};

// GET and HEAD ask for something and change nothing: sending one again is harmless.
bool repeatable(const QByteArray& method) {
  // The comparison is case-sensitive, as HTTP methods are: "get" counts as not repeatable and goes
  // out through SendOnceBody.
  return method == "GET" || method == "HEAD";
}

}  // namespace

QByteArray CloudHTTPResponse::header(const QByteArray& name) const {
  // With repeated headers the first one wins. An absent header and one with an empty value both
  // give an empty array.
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

// Empty when the result holds a response.
QString CloudHTTPResult::errorDescription() const {
  if (const CloudFailure* failure = this->failure()) return failure->errorDescription();
  if (const NetworkError* error = networkError()) return error->errorDescription();
  return {};
}

// The state of one exchange. It sits behind a unique_ptr because settle moves it out of the map
// while its timers, which cannot be moved, stay in place; destroying the record stops them.
struct CloudHTTP::Running {
  CloudHTTPRequest request;
  qint64 limit = 0;
  // When true, an error status such as 404 reaches the callback as an ordinary response.
  bool allowErrorResponse = false;
  Done done;
  // Null until start() has sent the request, and so for requests refused beforehand. The record
  // does not delete it: settle or the destructor does.
  QNetworkReply* reply = nullptr;
  // Restarted by progress in either direction, whereas `total` runs once from the start and also
  // ends an answer that trickles in forever.
  QTimer idle;
  QTimer total;
  bool headSeen = false;
  // Our own reasons for ending an exchange: Qt reports both as a cancelled operation.
  bool timedOut = false;
  bool cancelled = false;
  int status = 0;
  // Stays empty when the server sends no length or an unreadable one.
  std::optional<qint64> declaredLength;
  QByteArray body;
};

CloudHTTP::CloudHTTP(QObject* parent) : QObject(parent) {}

CloudHTTP::CloudHTTP(TestSeams seams, QObject* parent)
    : QObject(parent), seams_(std::move(seams)), testSeams_(true) {}

CloudHTTP::~CloudHTTP() {
  // Nothing may call back into owners that are going away with us.
  for (auto& [id, running] : exchanges_) {
    if (!running->reply) continue;
    // Comes before abort(), which would otherwise emit finished, enter ended() and erase from the
    // map that this loop is walking.
    running->reply->disconnect(this);
    running->reply->abort();
    // Deleted directly while session_ still exists, since members go only after this body. Open
    // exchanges never get their callback.
    delete running->reply;
  }
  exchanges_.clear();
}

QNetworkAccessManager& CloudHTTP::session() {
  if (!session_) {
    session_ = std::make_unique<QNetworkAccessManager>();
    // The manager takes ownership of the jar.
    session_->setCookieJar(new NoCookies(session_.get()));
    session_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Keeps a remembered server policy from rewriting http addresses to https.
    session_->setStrictTransportSecurityEnabled(false);
    // Replies are deleted by settle and the destructor, so Qt must not delete them as well.
    session_->setAutoDeleteReplies(false);
  }
  return *session_;
}

CloudHTTP::Exchange CloudHTTP::request(const CloudHTTPRequest& request, qint64 limit, bool allowErrorResponse,
                                       Done done) {
  const Exchange id = next_++;
  auto running = std::make_unique<Running>();
  running->request = request;
  // A negative limit becomes 0, which admits only an empty body.
  running->limit = std::max<qint64>(0, limit);
  running->allowErrorResponse = allowErrorResponse;
  running->done = std::move(done);
  // Stored before the checks because settle finds the callback through the map. The callback is
  // queued, so even a refused request returns its id before `done` runs.
  exchanges_.emplace(id, std::move(running));

  for (const auto& [name, value] : request.headers) {
    if (!isToken(name) || holdsLineBreakOrNul(value)) {
      settle(id, CloudFailure::invalid(kInvalidHeader));
      return id;
    }
  }
  if (!isToken(request.method)) {
    settle(id, CloudFailure::invalid(kInvalidHeader));
    return id;
  }
  if (!acceptableAddress(request.url)) {
    settle(id, CloudFailure::invalid(kInvalidAddress));
    return id;
  }
  start(id);
  return id;
}

void CloudHTTP::start(Exchange id) {
  Running& running = *exchanges_.at(id);
  const Limits limits = testSeams_ ? seams_.limits : Limits{};

  QNetworkRequest request(running.request.url);
  // A redirect is not followed; it arrives as its own status, so a 302 ends as an http failure
  // unless error responses are allowed.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  // setRawHeader overwrites: of two headers with the same name the last stays, and a caller's
  // Accept-Encoding gives way to the one set below.
  for (const auto& [name, value] : running.request.headers) request.setRawHeader(name, value);
  // Asking for identity ourselves also keeps Qt from decompressing anything.
  request.setRawHeader("Accept-Encoding", "identity");
  if (testSeams_ && !seams_.authorities.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(seams_.authorities);
    request.setSslConfiguration(tls);
  }

  QNetworkAccessManager& manager = session();
  // A GET that carries a body takes the next branch, which passes the body along.
  const bool plainGet = running.request.method == "GET" && running.request.body.isEmpty();
  QNetworkReply* reply = nullptr;
  if (plainGet) {
    reply = manager.get(request);
  } else if (repeatable(running.request.method)) {
    reply = manager.sendCustomRequest(request, running.request.method, running.request.body);
  } else {
    // Read straight from the body, never from a copy Qt could send again.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setHeader(QNetworkRequest::ContentLengthHeader, running.request.body.size());
    auto* body = new SendOnceBody(running.request.body, nullptr);
    reply = manager.sendCustomRequest(request, running.request.method, body);
    // The body has to outlive the upload, and the reply did not exist when it was made; as its
    // child it is freed with it.
    body->setParent(reply);
  }
  running.reply = reply;

  // The request can shorten the idle limit but not lengthen it: against a limit of 30 s, a timeout
  // of 10 s gives 10 and one of 90 s gives 30.
  const auto idleLimit = std::min(limits.idle, running.request.timeout);
  running.idle.setSingleShot(true);
  running.idle.setInterval(idleLimit);
  running.total.setSingleShot(true);
  running.total.setInterval(limits.total);
  // Captures the id, not the record, which may be gone by then. The flag must be set before
  // abort(), because that makes the reply finish and ended() reads the flag; the record may not be
  // touched afterwards.
  const auto timeOut = [this, id] {
    const auto found = exchanges_.find(id);
    if (found == exchanges_.end() || !found->second->reply) return;
    found->second->timedOut = true;
    found->second->reply->abort();
  };
  connect(&running.idle, &QTimer::timeout, this, timeOut);
  connect(&running.total, &QTimer::timeout, this, timeOut);
  const auto activity = [this, id] {
    const auto found = exchanges_.find(id);
    if (found != exchanges_.end()) found->second->idle.start();
  };
  connect(reply, &QNetworkReply::uploadProgress, this, activity);
  connect(reply, &QNetworkReply::downloadProgress, this, activity);
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, id] { headArrived(id); });
  connect(reply, &QNetworkReply::readyRead, this, [this, id] { bodyArrived(id); });
  connect(reply, &QNetworkReply::finished, this, [this, id] { ended(id); });
  running.idle.start();
  running.total.start();
}

void CloudHTTP::headArrived(Exchange id) {
  const auto found = exchanges_.find(id);
  if (found == exchanges_.end()) return;
  Running& running = *found->second;
  // bodyArrived and ended call this too when they come first, so the head is judged once only.
  if (running.headSeen) return;
  running.headSeen = true;
  running.idle.start();

  const QVariant status = running.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return settle(id, CloudFailure::invalid(kInvalidResponse));
  running.status = status.toInt();
  const QVariant declared = running.reply->header(QNetworkRequest::ContentLengthHeader);
  if (declared.isValid()) {
    bool readable = false;
    const qint64 length = declared.toLongLong(&readable);
    if (readable) running.declaredLength = length;
  }
  // An answer that announces too much is refused before its body is read.
  if (running.declaredLength && *running.declaredLength > running.limit)
    return settle(id, CloudFailure::invalid(kExceedsLimit));
  if (!running.allowErrorResponse) {
    // Has to precede the general status check, which would report these two as plain http
    // failures.
    if (running.status == 401 || running.status == 403) return settle(id, CloudFailure::revoked());
    if (running.status < 200 || running.status > 299) return settle(id, CloudFailure::http(running.status));
  }
  // The declared length is only a hint for the reservation: a missing or negative one counts as 0,
  // and it cannot claim more than the limit.
  running.body.reserve(int(std::clamp<qint64>(running.declaredLength.value_or(0), 0, running.limit)));
}

void CloudHTTP::bodyArrived(Exchange id) {
  const auto found = exchanges_.find(id);
  if (found == exchanges_.end()) return;
  Running& running = *found->second;
  if (!running.headSeen) headArrived(id);
  // headArrived may have settled the exchange and destroyed the record, which leaves `running`
  // dangling; the id tells before it is used again.
  if (exchanges_.find(id) == exchanges_.end()) return;
  running.idle.start();
  // Counted exactly: a body of `limit` bytes passes, one byte more does not.
  while (running.reply->bytesAvailable() > 0) {
    const qint64 room = running.limit - running.body.size();
    // The loop is entered only while bytes wait, so no room means one too many. With a limit of
    // 10, 8 held and 5 waiting, the first pass takes 2 and the second refuses.
    if (room <= 0) return settle(id, CloudFailure::invalid(kExceedsLimit));
    running.body.append(running.reply->read(std::min(room, running.reply->bytesAvailable())));
  }
}

void CloudHTTP::ended(Exchange id) {
  const auto found = exchanges_.find(id);
  if (found == exchanges_.end()) return;
  Running& running = *found->second;
  const QNetworkReply::NetworkError error = running.reply->error();
  // Our own flags go before Qt's error, which would not tell a time-out from a cancel.
  if (running.timedOut) return settle(id, NetworkError(NetworkError::Code::timedOut));
  if (running.cancelled) return settle(id, NetworkError(NetworkError::Code::cancelled));

  if (!running.headSeen && running.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
    headArrived(id);
  if (exchanges_.find(id) == exchanges_.end()) return;
  // A status error with its head seen falls through and becomes a response, since headArrived has
  // already let that status pass. Other errors mean that the transfer itself failed, even if part
  // of the body came in.
  if (error != QNetworkReply::NoError && !(running.headSeen && isStatusError(error))) {
    if (error == QNetworkReply::ProtocolFailure) return settle(id, CloudFailure::invalid(kInvalidResponse));
    // A cancelled operation that we did not ask for can only be Qt's own time-out.
    if (error == QNetworkReply::OperationCanceledError)
      return settle(id, NetworkError(NetworkError::Code::timedOut));
    return settle(id, NetworkError(networkCode(error)));
  }
  if (!running.headSeen) return settle(id, CloudFailure::invalid(kInvalidResponse));
  // Takes in bytes still waiting in the reply and holds them to the same limit.
  bodyArrived(id);
  if (exchanges_.find(id) == exchanges_.end()) return;

  CloudHTTPResponse response;
  response.status = running.status;
  for (const auto& [name, value] : running.reply->rawHeaderPairs()) response.headers.append({name, value});
  response.declaredLength = running.declaredLength;
  // Moving the body out is fine here because settle discards the record next.
  response.body = std::move(running.body);
  settle(id, std::move(response));
}

void CloudHTTP::settle(Exchange id, CloudHTTPResult result) {
  const auto found = exchanges_.find(id);
  if (found == exchanges_.end()) return;
  // Taken out of the map before anything else, so a second settle for the same id finds nothing
  // and the callback cannot run twice. References to the record die when this returns, which is
  // why callers return straight after it.
  std::unique_ptr<Running> running = std::move(found->second);
  exchanges_.erase(found);
  if (QNetworkReply* reply = running->reply) {
    // A refused or failed answer is not read any further.
    reply->disconnect(this);
    // A reply that already reports an error (Qt does for 401) stops by itself.
    if (reply->isRunning() && reply->error() == QNetworkReply::NoError) reply->abort();
    // Not deleted at once, as this often runs inside one of the reply's own signals.
    reply->deleteLater();
  }
  // The callback runs later from the event loop, so it may start or cancel exchanges freely. With
  // `this` as context, Qt drops the call if the object is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [done = std::move(running->done), result = std::move(result)] {
        if (done) done(result);
      },
      Qt::QueuedConnection);
}

// Cancelling an exchange that has already settled does nothing.
void CloudHTTP::cancel(Exchange exchange) {
  const auto found = exchanges_.find(exchange);
  if (found == exchanges_.end()) return;
  if (!found->second->reply) return settle(exchange, NetworkError(NetworkError::Code::cancelled));
  found->second->cancelled = true;
  found->second->reply->abort();
}

void CloudHTTP::cancelAll() {
  // The ids are copied first because cancel can end in settle, which erases from exchanges_ and
  // would break a loop over it.
  std::vector<Exchange> ids;
  for (const auto& [id, running] : exchanges_) ids.push_back(id);
  for (Exchange id : ids) cancel(id);
}

}  // namespace glowmark
