#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

#include "TestCrypto.h"

namespace glowmark::test {

// A small HTTPS server on 127.0.0.1 with an ephemeral port, answering GET
// requests from a table of paths; one request per connection.
class LoopbackHttpsServer : public QTcpServer {
  Q_OBJECT

 public:
  struct Response {
    int status = 200;
    QByteArray body;
    QByteArray location;  // sent as Location when not empty
  };

  explicit LoopbackHttpsServer(TlsIdentity identity);
  bool start();
  QString url(const QString& path) const;
  void route(const QByteArray& path, Response response) { routes_.insert(path, std::move(response)); }

  const TlsIdentity& identity() const { return identity_; }
  int connections() const { return connections_; }
  const QList<QByteArray>& requestedPaths() const { return requested_; }

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  QByteArray answer(const QByteArray& path) const;

  TlsIdentity identity_;
  QHash<QByteArray, Response> routes_;
  QList<QByteArray> requested_;
  int connections_ = 0;
};

}  // namespace glowmark::test
