#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <functional>
#include <optional>

namespace glowmark::test {

// The loopback stand-in for the companion service (a Python program in
// tools/), started for one test on 127.0.0.1 with an ephemeral port and
// stopped by its process id when the test ends.
class CompanionEmulator {
 public:
  CompanionEmulator();
  ~CompanionEmulator();
  CompanionEmulator(const CompanionEmulator&) = delete;
  CompanionEmulator& operator=(const CompanionEmulator&) = delete;

  // Empty when the emulator runs; otherwise why it could not start.
  const QString& failure() const { return failure_; }
  QString origin() const;
  int port() const { return port_; }

  // A control call (POST with a body, GET without); the answer's JSON.
  QJsonValue control(const QString& what, const std::optional<QJsonObject>& body = std::nullopt);

  void addCode(const QString& code);
  // An asset with these bytes; its record.
  QJsonObject addAsset(const QString& mime, const QByteArray& bytes,
                       const QString& name = QStringLiteral("asset"));
  // A command for every paired device; its object as listed.
  QJsonObject addCommand(const QJsonObject& scene, const QStringList& assetIds,
                         const QJsonObject& extra = {});
  void setFault(const QString& name, bool on = true);
  // Every device request so far, oldest first.
  QJsonArray requests();
  // Only the requests to paths that start with `prefix`.
  QJsonArray requestsTo(const QString& prefix);
  QJsonObject state();

  static QString python();
  static QString script();

 private:
  QProcess process_;
  int port_ = 0;
  QString failure_;
};

// A scene object as the service sends it, with the given members replaced and
// the `removed` ones left out.
QJsonObject cloudSceneObject(const QJsonObject& changes = {}, const QStringList& removed = {});

// Turns the event loop until `done` holds; the bound only keeps a broken test from hanging.
bool waitFor(const std::function<bool()>& done, int boundMs = 30000);

}  // namespace glowmark::test
