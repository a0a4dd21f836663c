/*
 * Runs the Python emulator as a child process and talks to it over plain or TLS sockets on
 * 127.0.0.1. The constructor writes the configuration into a scratch folder, starts the script and
 * builds the origin from the port it reports; a failure on the way leaves a reason in failure_ and
 * the origin empty. fault, clearFault and log are thin wrappers around control, which opens a
 * fresh connection for each call and blocks until the answer is complete. makeLoopbackTls supplies
 * the certificate files that the TLS variant needs before construction.
 */
#include "ServiceEmulator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include "TestCrypto.h"
#include "support/TestSupport.h"

namespace glowmark::test {

namespace {

const char* const kScript = GLOWMARK_SOURCE_DIR "/tools/tunecall_emulator/tunecall_emulator.py";

// Reads until the peer closes the connection, which works because control() sends "Connection:
// close". Bytes still buffered after the disconnect are collected too, and an answer without the
// blank line after its headers gives an empty body.
QByteArray readAnswerBody(QTcpSocket& socket) {
  QByteArray raw;
  while (socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000)) break;
    raw += socket.readAll();
  }
  const qsizetype split = raw.indexOf("\r\n\r\n");
  return split < 0 ? QByteArray() : raw.mid(split + 4);
}

}  // namespace

QString ServiceEmulator::python() {
  return QStringLiteral(GLOWMARK_PYTHON3);
}

ServiceEmulator::ServiceEmulator(const QJsonObject& config, std::optional<Tls> tls) : tls_(std::move(tls)) {
  if (!folder_.isValid()) {
    failure_ = QStringLiteral("no scratch folder");
    return;
  }
  const QString configFile = folder_.filePath(QStringLiteral("emulator.json"));
  QFile file(configFile);
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(config).toJson()) < 0) {
    failure_ = QStringLiteral("cannot write the emulator's configuration");
    return;
  }
  // Closing flushes the configuration to disk before the script opens it.
  file.close();
  QStringList arguments{QString::fromUtf8(kScript), QStringLiteral("--config"), configFile};
  if (tls_)
    arguments << QStringLiteral("--tls-cert") << tls_->certificateFile << QStringLiteral("--tls-key")
              << tls_->keyFile;
  const std::optional<QByteArray> listening = startHelper(process_, python(), arguments, "LISTENING ", failure_);
  if (!listening) return;
  const int port = listening->toInt();
  origin_ = QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? "https" : "http").arg(port));
}

// The body runs before the members are destroyed, so the process has been stopped by the time its
// scratch folder is removed.
ServiceEmulator::~ServiceEmulator() {
  stopHelper(process_);
}

QUrl ServiceEmulator::url(const QString& path) const {
  QUrl url = origin_;
  url.setPath(path);
  return url;
}

// A failed connection or handshake answers a null value, while an answer that is not JSON comes
// back as an empty object; log() turns both into an empty array.
QJsonValue ServiceEmulator::control(const QString& what, const std::optional<QJsonValue>& body) {
  std::unique_ptr<QTcpSocket> socket;
  if (tls_) {
    auto secure = std::make_unique<QSslSocket>();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // This replaces the default authorities with the one self-signed certificate, without which
    // the handshake could not verify the emulator.
    configuration.setCaCertificates({tls_->certificate});
    secure->setSslConfiguration(configuration);
    secure->connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(origin_.port()));
    if (!secure->waitForEncrypted(10000)) return {};
    socket = std::move(secure);
  } else {
    socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(origin_.port()));
    if (!socket->waitForConnected(10000)) return {};
  }
  QByteArray payload;
  if (body) {
    payload = body->isArray() ? QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact)
                              : QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact);
  }
  const QByteArray request = (body ? "POST" : "GET") + QByteArray(" /_control/") + what.toUtf8() +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                             QByteArray::number(payload.size()) + "\r\n\r\n" + payload;
  socket->write(request);
  socket->waitForBytesWritten(10000);
  const QJsonDocument answer = QJsonDocument::fromJson(readAnswerBody(*socket));
  if (answer.isArray()) return answer.array();
  return answer.object();
}

void ServiceEmulator::fault(const QString& path, const QJsonObject& answer) {
  control(QStringLiteral("fault"), QJsonObject{{"path", path}, {"fault", answer}});
}

// Uses the same call as fault(), with null in place of the canned answer.
void ServiceEmulator::clearFault(const QString& path) {
  control(QStringLiteral("fault"), QJsonObject{{"path", path}, {"fault", QJsonValue::Null}});
}

QJsonArray ServiceEmulator::log() {
  return control(QStringLiteral("log")).toArray();
}

QJsonArray ServiceEmulator::requestsTo(const QString& path) {
  QJsonArray matching;
  for (const QJsonValue& entry : log())
    if (entry.toObject().value("path").toString() == path) matching.append(entry);
  return matching;
}

std::optional<ServiceEmulator::Tls> makeLoopbackTls(const QString& folder) {
  const TlsIdentity identity = makeLoopbackTlsIdentity();
  ServiceEmulator::Tls tls{folder + QStringLiteral("/cert.pem"), folder + QStringLiteral("/key.pem"),
                           identity.certificate};
  QFile certificate(tls.certificateFile), key(tls.keyFile);
  if (!certificate.open(QIODevice::WriteOnly) || !key.open(QIODevice::WriteOnly)) return std::nullopt;
  // The permissions are narrowed while the file is still empty, so the key's bytes are never on
  // disk under wider ones.
  key.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  certificate.write(identity.certificate.toPem());
  key.write(identity.key.toPem());
  return tls;
}

// The condition is tested before the deadline, so one that already holds succeeds even with a
// bound of 0. `done` runs on the calling thread between rounds of events, and the short sleep
// keeps the loop from spinning when no events are pending.
bool waitUntil(const std::function<bool()>& done, int boundMs) {
  QDeadlineTimer deadline(boundMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace glowmark::test
