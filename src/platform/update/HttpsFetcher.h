#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

namespace glowmark::platform {

// Fetches one resource over HTTPS and nothing else: other schemes are refused
// before any connection, redirects are refused rather than followed, no
// cookies are sent or kept, nothing is cached, and a body larger than the
// caller allows ends the transfer.
class HttpsFetcher : public QObject {
  Q_OBJECT

 public:
  struct Result {
    QByteArray body;
    QString error;  // empty on success: HTTP 200 with the whole body
  };
  using Done = std::function<void(const Result&)>;

  // `trustedCertificates` replace the system's certificate authorities when
  // not empty (tests trust the certificate of their loopback server).
  HttpsFetcher(std::chrono::milliseconds transferTimeout, QList<QSslCertificate> trustedCertificates,
               QObject* parent = nullptr);
  ~HttpsFetcher() override;

  // `done` is called once, later, on this object's thread; never when the
  // fetcher has been destroyed first.
  void fetch(const QUrl& url, qint64 maxBytes, Done done);

 private:
  QNetworkAccessManager manager_;
  std::chrono::milliseconds timeout_;
  QList<QSslCertificate> trusted_;
};

}  // namespace glowmark::platform
