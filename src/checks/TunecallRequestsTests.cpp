/*
 * Takes one client through a whole session: pairing, accepting a request, previewing it, showing
 * it, hiding it and disconnecting. Each step starts from the state the step before it left, so the
 * steps cannot be reordered. Operations that answer later go through await, which lets the session
 * read as straight code. A failed check does not return, and the code relies on this when it reads
 * optional values that an earlier check has tested. While the banner is up, a pixel comparison
 * sets the recorder's picture against the one the audience sees.
 */
#include "checks/TunecallRequestsTests.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "checks/CheckOutput.h"
#include "output/AudienceOutput.h"
#include "output/OutputView.h"
#include "output/RecordedFrameRenderer.h"
#include "output/RecordingOverlay.h"
#include "platform/layers/MediaClock.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/FileError.h"
#include "requests/TunecallRequestsController.h"
#include "scene/JsonCodec.h"
#include "workspace/Workspace.h"
#include "workspace/ports/AudienceOutputAdapter.h"
#include "workspace/ports/SongRequestsAdapter.h"

namespace glowmark {

namespace {

// The most bytes of the fixture file that are read, 64 KiB.
constexpr qint64 kFixtureLimit = 65536;

struct Fixture {
  QUrl origin;
  QString code;
  QString context;
  QString eventName;
  QStringList requests;
  QString show;
};

// Works in two stages so that a failure says which one it was: reading and parsing the file, then
// taking the fields out. The fail calls do not return, so the second stage has a parsed object and
// the caller gets a complete fixture.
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
    // Strict mode makes a malformed address an invalid URL where the default mode would try to
    // repair it.
    fixture.origin = QUrl(json::requiredString(object, "origin"), QUrl::StrictMode);
    fixture.code = json::requiredString(object, "code");
    fixture.context = json::requiredString(object, "context");
    fixture.eventName = json::requiredString(object, "eventName");
    // An element that is not a string becomes an empty id and stays in the list, so it still
    // counts when the order is compared.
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
  // The operation may call back before it returns. Quitting a loop that is not running has no
  // effect, so without this flag the exec below would then wait for a second call that never
  // comes. The callback refers to these locals, and there is no time limit, so the operation must
  // call it once on failure as well.
  bool done = false;
  operation([&] {
    done = true;
    loop.quit();
  });
  if (!done) loop.exec();
}

// Returns a copy, which stays usable when the client refreshes its list but keeps the old status.
// Callers look the request up again after a change. An id that is not listed gives nullopt.
std::optional<TunecallRequestItem> find(const TunecallRequestsController& client, const QString& id) {
  for (const TunecallRequestItem& item : client.items())
    if (item.id == id) return item;
  return std::nullopt;
}

// Passes with `text`; fails with `text` and why, in the status line's own
// style (" · " between the phrases). `why` holds no guest text.
void expect(checks::CheckOutput& out, bool condition, const QString& text, const QString& why) {
  // The caller builds `why` even when the condition holds, so its expression must be valid in both
  // cases; this is why callers test an optional value before they put it into the reason.
  if (!condition) out.fail(text + QStringLiteral(" · ") + why);
  out.pass(text);
}

QString statusReason(const TunecallRequestsController& client) {
  return QStringLiteral("status: ") + client.status();
}

// How a recorded frame's request banner compares with what the audience output
// draws, over the banner's solid pixels.
struct BannerPixels {
  int solid = 0;     // pixels the banner covers
  int matching = 0;  // the recording and the audience output agree there
  int shown = 0;     // the audience output differs there from the programme without the banner
};

// Compares the three colour channels one by one and ignores alpha. With a tolerance of 48, channel
// values 200 and 248 still agree, while 200 and 249 do not.
bool near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Uses the banner's coordinates in all four pictures, so they must have the same size.
BannerPixels compareBanner(const QImage& banner, const QImage& audience, const QImage& recorded,
                           const QImage& withoutBanner) {
  // Text edges are smoothed a little differently by the two renderers.
  constexpr int kTolerance = 48;
  BannerPixels pixels;
  for (int y = 0; y < banner.height(); ++y) {
    for (int x = 0; x < banner.width(); ++x) {
      // Skips clear and half-clear pixels, where the backdrop shows through and the colour is not
      // the banner's own.
      if (qAlpha(banner.pixel(x, y)) < 250) continue;
      ++pixels.solid;
      const QRgb drawn = audience.pixel(x, y);
      // The two counts are independent. If the banner were missing from both pictures, they would
      // still match everywhere, and only `shown` staying near 0 would reveal it.
      if (near(drawn, recorded.pixel(x, y), kTolerance)) ++pixels.matching;
      if (!near(drawn, withoutBanner.pixel(x, y), kTolerance)) ++pixels.shown;
    }
  }
  return pixels;
}

void runChecks(const QString& fixturePath) {
  checks::CheckOutput out;
  const Fixture fixture = readFixture(fixturePath, out);
  // Checked before any client exists: a client never talks to another origin.
  expect(out, TunecallRequestsController::acceptableTestOrigin(fixture.origin),
         QStringLiteral("fixture origin is plain http on this machine"),
         QStringLiteral("the origin is not plain http on 127.0.0.1 or localhost without user, password or query"));

  auto owned = std::make_unique<TunecallRequestsController>(false, fixture.origin);
  // Moving the unique_ptr below hands over ownership but leaves the object where it is, so this
  // reference stays valid for as long as the workspace lives.
  TunecallRequestsController& client = *owned;
  expect(out, !client.persistent() && client.networkAllowed(), QStringLiteral("client never touches the keychain"),
         client.persistent() ? QStringLiteral("the client keeps its connection in the keyring")
                             : QStringLiteral("the client may not reach the network"));
  WorkspaceComponents components;
  components.requests = std::make_unique<SongRequestsAdapter>(std::move(owned));
  auto output = std::make_unique<AudienceOutputAdapter>(std::make_unique<AudienceOutput>());
  // Taken before the adapter is moved into the components; the workspace then owns the output
  // behind this reference.
  AudienceOutput& audience = output->output();
  components.output = std::move(output);
  Workspace workspace(false, std::move(components));
  // Worked out from the fixture's label as lowercase hexadecimal SHA-256, because the client
  // exposes the hash of its context.
  const QString context = QString::fromLatin1(
      QCryptographicHash::hash(fixture.context.toUtf8(), QCryptographicHash::Sha256).toHex());
  expect(out, client.contextHash() == context, QStringLiteral("workspace bound the client to the fixture's scope"),
         QStringLiteral("the client's context is not the hash of the fixture's"));
  // The client puts its request layer on this view, and the checks below look there for the
  // banner.
  OutputView canvas;
  client.registerProgramme(&canvas);

  client.setCode(fixture.code);
  await([&](auto done) { client.pair(done); });
  expect(out, client.credential().has_value() && client.code().isEmpty(),
         QStringLiteral("paired with the one-use code"), statusReason(client));
  // No poll is started here: the list must already have been fetched by the time pairing calls
  // back.
  expect(out,
         client.connected() && client.status() == QStringLiteral("Connected · ") + fixture.eventName +
                                                      QStringLiteral(" · updates every 5 seconds"),
         QStringLiteral("first snapshot polled"), statusReason(client));
  QStringList ids;
  for (const TunecallRequestItem& item : client.items()) ids << item.id;
  expect(out, ids == fixture.requests, QStringLiteral("requests and shoutouts listed in the service's order"),
         QStringLiteral("%1 listed, %2 expected, or in another order").arg(ids.size()).arg(fixture.requests.size()));

  const std::optional<TunecallRequestItem> pending = find(client, fixture.show);
  expect(out, pending && pending->status == QLatin1String("pending"), QStringLiteral("request to show is new"),
         pending ? QStringLiteral("its status is ") + pending->status : QStringLiteral("it is not listed"));
  // Reading `pending` relies on the check above. The callback must come after the list has been
  // refreshed, since the next lookup expects the new status at once.
  await([&](auto done) { client.update(*pending, QStringLiteral("accepted"), done); });
  const std::optional<TunecallRequestItem> accepted = find(client, fixture.show);
  expect(out, accepted && accepted->status == QLatin1String("accepted") && !client.busy(),
         QStringLiteral("status change relayed and the list refreshed"), statusReason(client));
  // Permission to display is a value of its own beside the status, so an accepted request may
  // still be refused.
  expect(out, accepted && accepted->canDisplay, QStringLiteral("service permits the accepted request on screen"),
         QStringLiteral("the service does not let it on screen"));

  // Needs no await: the picture must be there when the call returns. It measures a quarter of a
  // 1920x1080 frame on each side.
  client.preview(*accepted);
  expect(out, client.previewImage() && client.previewImage()->size() == QSize(480, 270),
         QStringLiteral("private preview drawn"),
         client.previewImage() ? QStringLiteral("the preview is %1×%2")
                                     .arg(client.previewImage()->width())
                                     .arg(client.previewImage()->height())
                               : QStringLiteral("no preview"));
  expect(out, !client.showing() && !canvas.requestLayer(), QStringLiteral("preview stays off the programme"),
         QStringLiteral("a banner reached the programme"));
  expect(out, !client.canShow(), QStringLiteral("show refused while the programme is closed"),
         QStringLiteral("show is offered"));

  // Has to come before the client's show, which the check above found refused while the output was
  // closed.
  workspace.show();
  expect(out, workspace.outputOpen(), QStringLiteral("programme opened"),
         QStringLiteral("workspace status: ") + workspace.status());
  expect(out, client.canShow(), QStringLiteral("show allowed with the programme open"),
         QStringLiteral("show is not offered"));
  await([&](auto done) { client.show(done); });
  expect(out,
         client.showing() &&
             client.status() == QStringLiteral("Request on programme · Hide removes only this layer."),
         QStringLiteral("service permit received"), statusReason(client));
  expect(out, canvas.requestLayer() != nullptr, QStringLiteral("banner on the programme"),
         QStringLiteral("no request layer on the programme monitor"));

  // What a recording takes (the banner the workspace hands the recorder, over
  // the audience output's picture) against what the audience output draws.
  const std::shared_ptr<const RequestVisual> recordedVisual = workspace.requests().liveVisual();
  const std::optional<Scene> onAir = audience.currentScene();
  const std::optional<QImage> base = audience.recordingBase();
  // Stays all zero when one of the sources below is missing, and the check then fails with "no
  // banner to record".
  BannerPixels pixels;
  if (recordedVisual && onAir && base && audience.root()) {
    // One moment for all the pictures, so that anything that moves stands at the same place in
    // each of them.
    const double at = platform::currentMediaTime();
    const auto overlay = RecordingOverlay::make(*onAir, workspace.appliedLogo(), workspace.textEnabled());
    const QSize frame = overlay->frameSize();
    RecordedFrameRenderer renderer;
    // The same renderer draws twice; a deep copy keeps the first picture independent of any buffer
    // used again for the second.
    const QImage recorded = renderer.render(*base, *overlay, at, false, nullptr, recordedVisual.get()).copy();
    const QImage without = renderer.render(*base, *overlay, at, false).copy();
    const QImage shown = audience.root()->renderProgramme(at, frame);
    // Stretched to the frame's exact size without regard to its proportions, so that each banner
    // pixel lies over the frame pixel with the same coordinates.
    const QImage banner =
        recordedVisual->image(at).scaled(frame, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    pixels = compareBanner(banner, shown, recorded, without);
  }
  // For 1000 solid pixels at least 950 must match and at least 500 must differ from the picture
  // without the banner. The second share is lower because parts of a banner may resemble the
  // backdrop behind them. The product fits an int even for a full 1920x1080 frame, at 196,992,000.
  expect(out,
         pixels.solid > 0 && pixels.matching >= pixels.solid * 95 / 100 && pixels.shown >= pixels.solid / 2,
         QStringLiteral("recordings take the banner that is on the programme"),
         pixels.solid == 0 ? QStringLiteral("no banner to record")
                           : QStringLiteral("%1 of %2 banner pixels differ between the recording and the audience "
                                            "output · %3 show the banner there")
                                 .arg(pixels.solid - pixels.matching)
                                 .arg(pixels.solid)
                                 .arg(pixels.shown));

  // Takes effect at once, without an await: the layer must be gone from the client, the view and
  // the recorder's source when it returns.
  client.hide();
  expect(out, !client.showing() && !canvas.requestLayer() && !workspace.requests().liveVisual(),
         QStringLiteral("hide removes only the banner"),
         QStringLiteral("a banner stays on the programme or in the recording"));
  expect(out, workspace.outputOpen(), QStringLiteral("programme stays open after hide"),
         QStringLiteral("workspace status: ") + workspace.status());
  workspace.returnToDJ();

  await([&](auto done) { client.disconnect(done); });
  expect(out,
         !client.credential() &&
             client.status() == QStringLiteral("Tunecall disconnected · request layer removed"),
         QStringLiteral("disconnected"), statusReason(client));
  out.summary(QStringLiteral("Tunecall integration"));
}

}  // namespace

// The workspace and its client are local to runChecks, so they are already destroyed when `finish`
// is called.
void TunecallRequestsTests::run(const QString& fixturePath, std::function<void(int status)> finish) {
  runChecks(fixturePath);
  finish(0);
}

}  // namespace glowmark
