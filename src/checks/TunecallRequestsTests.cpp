#include "checks/TunecallRequestsTests.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>
#include <memory>

#include "checks/CheckOutput.h"
#include "output/OutputView.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/FileError.h"
#include "requests/TunecallRequestsController.h"
#include "scene/JsonCodec.h"
#include "workspace/Workspace.h"
#include "workspace/ports/SongRequestsAdapter.h"

namespace glowmark {

namespace {

constexpr qint64 kFixtureLimit = 65536;

struct Fixture {
  QUrl origin;
  QString code;
  QString context;
  QString eventName;
  QStringList requests;
  QString show;
};

Fixture readFixture(const QString& path, checks::CheckOutput& out) {
  QJsonObject object;
  try {
    object = json::parseObject(platform::readFileBounded(path, kFixtureLimit));
  } catch (const platform::FileError& error) {
    out.fail(QStringLiteral("fixture file readable: ") + error.localizedDescription());
  } catch (const json::DecodeError& error) {
    out.fail(QStringLiteral("fixture is a JSON object: ") + QString::fromUtf8(error.what()));
  }
  Fixture fixture;
  try {
    fixture.origin = QUrl(json::requiredString(object, "origin"), QUrl::StrictMode);
    fixture.code = json::requiredString(object, "code");
    fixture.context = json::requiredString(object, "context");
    fixture.eventName = json::requiredString(object, "eventName");
    for (const QJsonValue& id : json::requiredArray(object, "requests")) fixture.requests << id.toString();
    fixture.show = json::requiredString(object, "show");
  } catch (const json::DecodeError& error) {
    out.fail(QStringLiteral("fixture has every field: ") + QString::fromUtf8(error.what()));
  }
  out.pass(QStringLiteral("fixture read"));
  return fixture;
}

// Runs one asynchronous operation of the client to its end, turning the event loop.
void await(const std::function<void(TunecallRequestsController::Done)>& operation) {
  QEventLoop loop;
  bool done = false;
  operation([&] {
    done = true;
    loop.quit();
  });
  if (!done) loop.exec();
}

std::optional<TunecallRequestItem> find(const TunecallRequestsController& client, const QString& id) {
  for (const TunecallRequestItem& item : client.items())
    if (item.id == id) return item;
  return std::nullopt;
}

void runChecks(const QString& fixturePath) {
  checks::CheckOutput out;
  const Fixture fixture = readFixture(fixturePath, out);
  // Checked before any client exists: a client never talks to another origin.
  out.check(TunecallRequestsController::acceptableTestOrigin(fixture.origin),
            QStringLiteral("fixture origin is plain http on this machine"));

  auto owned = std::make_unique<TunecallRequestsController>(false, fixture.origin);
  TunecallRequestsController& client = *owned;
  out.check(!client.persistent() && client.networkAllowed(),
            QStringLiteral("client never touches the keychain"));
  WorkspaceComponents components;
  components.requests = std::make_unique<SongRequestsAdapter>(std::move(owned));
  Workspace workspace(false, std::move(components));
  const QString context = QString::fromLatin1(
      QCryptographicHash::hash(fixture.context.toUtf8(), QCryptographicHash::Sha256).toHex());
  out.check(client.contextHash() == context,
            QStringLiteral("workspace bound the client to the fixture's scope"));
  OutputView canvas;
  client.registerProgramme(&canvas);

  client.setCode(fixture.code);
  await([&](auto done) { client.pair(done); });
  out.check(client.credential().has_value() && client.code().isEmpty(),
            QStringLiteral("paired with the one-use code"));
  out.check(client.connected() && client.status() == QStringLiteral("Connected · ") + fixture.eventName +
                                                         QStringLiteral(" · updates every 5 seconds"),
            QStringLiteral("first snapshot polled"));
  QStringList ids;
  for (const TunecallRequestItem& item : client.items()) ids << item.id;
  out.check(ids == fixture.requests, QStringLiteral("requests and shoutouts listed in the service's order"));

  const std::optional<TunecallRequestItem> pending = find(client, fixture.show);
  out.check(pending && pending->status == QLatin1String("pending"), QStringLiteral("request to show is new"));
  await([&](auto done) { client.update(*pending, QStringLiteral("accepted"), done); });
  const std::optional<TunecallRequestItem> accepted = find(client, fixture.show);
  out.check(accepted && accepted->status == QLatin1String("accepted") && !client.busy(),
            QStringLiteral("status change relayed and the list refreshed"));
  out.check(accepted && accepted->canDisplay,
            QStringLiteral("service permits the accepted request on screen"));

  client.preview(*accepted);
  out.check(client.previewImage() && client.previewImage()->size() == QSize(480, 270),
            QStringLiteral("private preview drawn"));
  out.check(!client.showing() && !canvas.requestLayer(), QStringLiteral("preview stays off the programme"));
  out.check(!client.canShow(), QStringLiteral("show refused while the programme is closed"));

  workspace.show();
  out.check(workspace.outputOpen(), QStringLiteral("programme opened"));
  out.check(client.canShow(), QStringLiteral("show allowed with the programme open"));
  await([&](auto done) { client.show(done); });
  out.check(client.showing() &&
                client.status() == QStringLiteral("Request on programme · Hide removes only this layer."),
            QStringLiteral("service permit received"));
  out.check(canvas.requestLayer() != nullptr, QStringLiteral("banner on the programme"));
  out.check(workspace.requests().liveVisual() == client.liveVisual(),
            QStringLiteral("recordings take the banner that is on the programme"));

  client.hide();
  out.check(!client.showing() && !canvas.requestLayer() && !workspace.requests().liveVisual(),
            QStringLiteral("hide removes only the banner"));
  out.check(workspace.outputOpen(), QStringLiteral("programme stays open after hide"));
  workspace.returnToDJ();

  await([&](auto done) { client.disconnect(done); });
  out.check(!client.credential() &&
                client.status() == QStringLiteral("Tunecall disconnected · request layer removed"),
            QStringLiteral("disconnected"));
  out.summary(QStringLiteral("Tunecall integration"));
}

}  // namespace

void TunecallRequestsTests::run(const QString& fixturePath, std::function<void(int status)> finish) {
  runChecks(fixturePath);
  finish(0);
}

}  // namespace glowmark
