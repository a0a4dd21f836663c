/*
 * Gives one prepared answer per TLS connection, working entirely on the event loop.
 * incomingConnection() encrypts the accepted socket and gathers the request, and answer() turns
 * the routed response into raw HTTP. A test in the same thread has to keep processing events, or
 * neither side advances.
 */
#include "LoopbackHttpsServer.h"

#include <QSslSocket>

namespace glowmark::test {

LoopbackHttpsServer::LoopbackHttpsServer(TlsIdentity identity) : identity_(std::move(identity)) {}

bool LoopbackHttpsServer::start() {
  // Port 0 lets the system choose a free port, so url() is of use only after this has succeeded.
  return listen(QHostAddress::LocalHost, 0);
}

QString LoopbackHttpsServer::url(const QString& path) const {
  return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

QByteArray LoopbackHttpsServer::answer(const QByteArray& path) const {
  const auto found = routes_.constFind(path);
  const Response response = found == routes_.constEnd() ? Response{404, "not here", {}} : *found;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Answer\r\n";
  head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
  if (!response.location.isEmpty()) head += "Location: " + response.location + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head + response.body;
}

void LoopbackHttpsServer::incomingConnection(qintptr descriptor) {
  // Counted before the handshake, so a client that rejects the certificate still shows up here,
  // though not among the requested paths.
  ++connections_;
  auto* socket = new QSslSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  socket->setLocalCertificate(identity_.certificate);
  socket->setPrivateKey(identity_.key);
  socket->setPeerVerifyMode(QSslSocket::VerifyNone);
  // A request may arrive in pieces, so they are gathered in a buffer that lives as long as the
  // socket.
  auto* received = new QByteArray;
  connect(socket, &QObject::destroyed, [received] { delete received; });
  connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
    received->append(socket->readAll());
    if (!received->contains("\r\n\r\n")) return;
    const QList<QByteArray> requestLine = received->left(received->indexOf("\r\n")).split(' ');
    // For "GET /feed.json HTTP/1.1" this is "/feed.json"; value() gives an empty path when the
    // line has no second word.
    const QByteArray path = requestLine.value(1);
    requested_.append(path);
    socket->write(answer(path));
    // Closes only after the pending bytes are written; the socket then deletes itself.
    socket->disconnectFromHost();
  });
  connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QSslSocket::errorOccurred, socket, &QObject::deleteLater);
  socket->startServerEncryption();
}

}  // namespace glowmark::test
