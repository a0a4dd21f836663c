/*
 * Sends one call to the request service and reports its outcome as a single Answer: the body of a
 * 2xx reply, or a failure text. A call that may not or cannot be addressed is answered without
 * touching the network. Everything else goes through the HTTP client, whose result is sorted into
 * transport failure, refusal by the service, or success.
 */
#include <QJsonDocument>
#include <QTimer>

#include "requests/ServiceAddress.h"
#include "requests/TunecallRequestError.h"
#include "requests/TunecallRequestsController.h"
#include "scene/SceneText.h"

namespace glowmark {

namespace {

constexpr qint64 kAnswerLimit = 524288;

// The service's own explanation of an error answer, or the fixed fallback.
QString errorDetail(const QByteArray& body) {
  // A body that is not a JSON object, or whose "detail" is not a string, ends in the fixed text.
  const QJsonDocument document = QJsonDocument::fromJson(body);
  const QJsonValue detail =
      document.isObject() ? document.object().value(QStringLiteral("detail")) : QJsonValue();
  if (!detail.isString()) return tunecall_text::kUnavailable;
  return scenetext::firstCharacters(detail.toString(), 240);
}

}  // namespace

void TunecallRequestsController::serviceCall(const QString& path, const QByteArray& method,
                                             const std::optional<QJsonObject>& body,
                                             const std::optional<TunecallCredential>& credential,
                                             Answered answered) {
  // The zero timer delivers the failure after serviceCall has returned, so a caller is not
  // re-entered in the middle of its own call. With the controller as context, the answer is
  // dropped if the controller is destroyed first.
  const auto answerLater = [this, answered](const QString& failure) {
    QTimer::singleShot(0, this, [answered, failure] { answered({std::nullopt, {failure, 0}}); });
  };
  if (!networkAllowed_) return answerLater(tunecall_text::kOffline);
  const std::optional<QUrl> address = serviceAddress(origin_, QStringLiteral("api/glowmark/") + path);
  if (!address) return answerLater(tunecall_text::kUnavailable);

  CloudHTTPRequest request;
  request.url = *address;
  request.method = method;
  request.timeout = std::chrono::seconds(60);
  if (credential) {
    request.headers.emplaceBack("Authorization", "Bearer " + credential->token.toUtf8());
    request.headers.emplaceBack("X-Glowmark-Context", credential->contextHash.toUtf8());
  }
  if (body) {
    request.headers.emplaceBack("Content-Type", "application/json");
    request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
  }
  http_->request(request, kAnswerLimit, true, [answered](const CloudHTTPResult& result) {
    const CloudHTTPResponse* response = result.response();
    if (!response) return answered({std::nullopt, {result.errorDescription(), 0}});
    // Only a refusal carries a non-zero serviceStatus: a 404 gives 404 here, while a transport
    // failure above gives 0.
    if (response->status < 200 || response->status > 299)
      return answered({std::nullopt, {errorDetail(response->body), response->status}});
    answered({response->body, {}});
  });
}

}  // namespace glowmark
