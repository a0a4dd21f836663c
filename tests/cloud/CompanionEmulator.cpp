/*
 * Runs the companion service as a child process and lets tests steer it over HTTP. The constructor
 * starts the script and learns its port; origin() and all control calls depend on that port, so a
 * test should look at failure() first. The helpers for codes, assets, commands, faults and logs
 * are thin wrappers that go through control(). The two free functions build scene objects and wait
 * for asynchronous work while events keep flowing.
 */
#include "CompanionEmulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>

#include "support/TestSupport.h"

namespace glowmark::test {

QString CompanionEmulator::python() {
  return QStringLiteral(GLOWMARK_PYTHON3);
}

QString CompanionEmulator::script() {
  return QStringLiteral(GLOWMARK_SOURCE_DIR "/tools/cloud_companion_emulator/companion_emulator.py");
}

CompanionEmulator::CompanionEmulator() {
  // Port 0 asks the system for any free port, so parallel runs do not collide; the number in use
  // is read from the text after "PORT ". Without an answer port_ stays 0.
  const std::optional<QByteArray> port =
      startHelper(process_, python(), {script(), QStringLiteral("--port"), QStringLiteral("0")}, "PORT ", failure_);
  if (port) port_ = port->toInt();
}

CompanionEmulator::~CompanionEmulator() {
  // Runs before the members are destroyed, so process_ is still usable here.
  stopHelper(process_);
}

QString CompanionEmulator::origin() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QJsonValue CompanionEmulator::control(const QString& what, const std::optional<QJsonObject>& body) {
  // A plain blocking exchange, so that the test's own event loop stays still.
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port_));
  // The null value returned here becomes an empty object or array in the wrappers, so a failed
  // call looks like an empty answer.
  if (!socket.waitForConnected(10000)) return {};
  const QByteArray payload = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
  QByteArray head =
      (body ? "POST " : "GET ") + ("/control/" + what).toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // The length counts the encoded bytes and is 0 for a GET. "Connection: close" matters to the
  // loop below, which takes the disconnect as the end of the answer.
  head += "Connection: close\r\nContent-Type: application/json\r\nContent-Length: " +
          QByteArray::number(payload.size()) + "\r\n\r\n";
  socket.write(head + payload);
  QByteArray raw;
  // Bytes may still be buffered after the peer has closed, so both conditions are needed. Ten
  // seconds of silence end the loop with whatever has arrived.
  while (socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000)) break;
    raw += socket.readAll();
  }
  // The body starts four bytes after the blank line is found. Without one, empty input is parsed
  // and the result is an empty object.
  const qsizetype split = raw.indexOf("\r\n\r\n");
  const QJsonDocument document = QJsonDocument::fromJson(split < 0 ? QByteArray() : raw.mid(split + 4));
  return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

void CompanionEmulator::addCode(const QString& code) {
  control(QStringLiteral("codes"), QJsonObject{{"code", code}});
}

QJsonObject CompanionEmulator::addAsset(const QString& mime, const QByteArray& bytes, const QString& name) {
  // JSON strings cannot carry arbitrary bytes, hence the Base64.
  return control(QStringLiteral("assets"),
                 QJsonObject{{"mime", mime}, {"name", name}, {"data", QString::fromLatin1(bytes.toBase64())}})
      .toObject();
}

QJsonObject CompanionEmulator::addCommand(const QJsonObject& scene, const QStringList& assetIds,
                                          const QJsonObject& extra) {
  // The extra members go in first, so the scene and assets arguments win over the same keys there.
  QJsonObject order = extra;
  order.insert("scene", scene);
  order.insert("assets", QJsonArray::fromStringList(assetIds));
  return control(QStringLiteral("commands"), order).toObject();
}

void CompanionEmulator::setFault(const QString& name, bool on) {
  control(QStringLiteral("faults"), QJsonObject{{name, on}});
}

QJsonArray CompanionEmulator::requests() {
  return control(QStringLiteral("requests")).toArray();
}

QJsonArray CompanionEmulator::requestsTo(const QString& prefix) {
  QJsonArray chosen;
  for (const QJsonValue& entry : requests()) {
    if (entry.toObject().value("path").toString().startsWith(prefix)) chosen.append(entry);
  }
  return chosen;
}

QJsonObject CompanionEmulator::state() {
  return control(QStringLiteral("state")).toObject();
}

QJsonObject cloudSceneObject(const QJsonObject& changes, const QStringList& removed) {
  QJsonObject scene{{"headline", "HAPPY BIRTHDAY"},
                    {"name", "Ada"},
                    {"subtitle", "FROM THE CLOUD"},
                    {"accent", "#E7B867"},
                    {"textColor", "#FFFFFF"},
                    {"background", "Midnight"},
                    {"placement", "Centre"},
                    {"font", "Elegant"},
                    {"textScale", 1.0},
                    {"subjectScale", 0.9},
                    {"subjectX", 0},
                    {"useCutout", false},
                    {"isKaraoke", false}};
  // Removal comes last and wins over a change to the same key.
  for (auto it = changes.begin(); it != changes.end(); ++it) scene.insert(it.key(), it.value());
  for (const QString& key : removed) scene.remove(key);
  return scene;
}

bool waitFor(const std::function<bool()>& done, int boundMs) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before the clock, so one that already holds succeeds at once, and one
  // that turns true during the last round still counts.
  while (!done()) {
    if (clock.elapsed() > boundMs) return false;
    // Socket and timer callbacks run on this thread, so without this the awaited state might never
    // come about. The short sleep keeps the loop from using a full core.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

}  // namespace glowmark::test
