/*
 * Downloads one HTTPS resource into memory and reports either the whole body or an error text.
 * Each fetch has its own flag and buffer, shared by the handlers of its reply: the header and data
 * handlers enforce the size limit, and the finished handler turns the outcome into a single
 * result. Requests share just the network manager and the settings given at construction.
 */
#include "platform/update/HttpsFetcher.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <memory>

namespace glowmark::platform {

HttpsFetcher::HttpsFetcher(std::chrono::milliseconds transferTimeout,
                           QList<QSslCertificate> trustedCertificates, QObject* parent)
    : QObject(parent), timeout_(transferTimeout), trusted_(std::move(trustedCertificates)) {
  manager_.setCookieJar(nullptr);
  manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpsFetcher::~HttpsFetcher() {
  // Transfers still under way end with the manager; none of them may call
  // back into an object that is going away.
  for (QNetworkReply* reply : manager_.findChildren<QNetworkReply*>()) reply->disconnect();
}

void HttpsFetcher::fetch(const QUrl& url, qint64 maxBytes, Done done) {
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    // Deferred to the event loop so that a refusal, like a network result, does not call back from
    // inside fetch. The timer is tied to this object and dies with it.
    QTimer::singleShot(0, this, [done = std::move(done)] {
      done(Result{{}, QStringLiteral("the address does not use HTTPS, so it was refused")});
    });
    return;
  }

  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  // Counts time without progress, so a long download that keeps moving is not cut off.
  request.setTransferTimeout(int(timeout_.count()));
  if (!trusted_.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(trusted_);
    request.setSslConfiguration(tls);
  }

  QNetworkReply* reply = manager_.get(request);
  // A time-out and our own abort both end as OperationCanceledError; this
  // flag tells them apart.
  auto tooLarge = std::make_shared<bool>(false);
  auto body = std::make_shared<QByteArray>();

  // A declared length over the limit ends the transfer before its body is collected.
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge, maxBytes] {
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toLongLong() > maxBytes) {
      *tooLarge = true;
      // The flag is already set at this point because abort leads to finished, whose handler reads
      // it.
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge, body, maxBytes] {
    if (*tooLarge) return;
    body->append(reply->readAll());
    // Covers a missing or untrue Content-Length. With a limit of 1000, a body of 1000 bytes passes
    // and one of 1001 is aborted.
    if (body->size() > maxBytes) {
      *tooLarge = true;
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::finished, this, [reply, tooLarge, body, done = std::move(done)] {
    // The reply is still emitting its signal, so it cannot be deleted directly here.
    reply->deleteLater();
    if (!*tooLarge) body->append(reply->readAll());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QString error;
    // The order picks the most telling message. HTTP failures such as 404 also set a network
    // error, so the status is looked at first; a transfer that stalls after a 200 header passes
    // those tests and is reported as a time-out.
    if (*tooLarge) {
      error = QStringLiteral("the server sent more data than allowed");
    } else if (status.isValid() && status.toInt() >= 300 && status.toInt() < 400) {
      error = QStringLiteral("the server answered with a redirect, which is refused");
    } else if (status.isValid() && status.toInt() != 200) {
      error = QStringLiteral("the server answered with HTTP status %1").arg(status.toInt());
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
      error = QStringLiteral("the server did not answer in time");
    } else if (reply->error() != QNetworkReply::NoError) {
      error = reply->errorString();
    } else if (!status.isValid()) {
      error = QStringLiteral("the server sent no HTTP answer");
    }
    // A partial body is dropped on error, so the receiver never sees one.
    done(error.isEmpty() ? Result{*body, {}} : Result{{}, error});
  });
}

}  // namespace glowmark::platform
