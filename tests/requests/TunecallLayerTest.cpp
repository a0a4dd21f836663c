/*
 * Follows a guest request from private preview to the banner on the output canvases and back off
 * again. Preview selects a row of the current list, show asks the service for a permit, and a
 * granted permit produces one visual shared by the registered canvases and the owner's receiver.
 * The banner leaves when its duration or permit ends, when presenting is no longer allowed, or
 * when a hide, a refused permit or a changed list overrides it. Time comes from the rig's clock
 * offset and takes effect when tick() is called.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTest>

#include "ControllerRig.h"
#include "output/OutputView.h"

namespace glowmark {
namespace {

using test::ControllerRig;
using test::guestShoutout;
using test::guestSong;

const QString kPrepare = QStringLiteral("/api/glowmark/display/prepare");
const QString kOnProgramme = QStringLiteral("Request on programme · Hide removes only this layer.");

// A connected client whose owner lets requests on screen, with one canvas and
// the owner's receiver registered.
struct LayerRig : ControllerRig {
  explicit LayerRig(QJsonObject event = {})
      : ControllerRig({guestSong("song:1", "accepted"), guestSong("song:2", "pending"),
                       guestShoutout("shoutout:3", "read", false)},
                      std::move(event)) {
    // Without a running emulator nothing is installed; the tests check ready() first and skip.
    if (!ready()) return;
    // The callback reads presentable on each call, so a test can withdraw permission while a
    // banner is up. It holds this, so the rig must not be copied or moved.
    client->canPresent = [this] { return presentable; };
    // Hiding arrives here as a null visual, so the last entry tells whether the owner currently
    // has a banner.
    client->onVisual = [this](const std::shared_ptr<const RequestVisual>& visual) {
      received.push_back(visual);
    };
    client->registerProgramme(&canvas);
  }
  // True means that the callback ran, not that a banner appeared; a refused permit also returns
  // true. Check showing() for the outcome.
  bool show() {
    return run([this](auto done) { client->show(done); });
  }

  bool presentable = true;
  OutputView canvas;
  std::vector<std::shared_ptr<const RequestVisual>> received;
};

TEST(TunecallLayer, PreviewTakesOnlyDisplayableRowsOfTheCurrentList) {
  LayerRig rig;
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  ASSERT_TRUE(rig.connect());
  const QString status = rig.client->status();
  rig.client->preview(*rig.item("song:2"));  // pending: not displayable
  EXPECT_FALSE(rig.client->selected());
  // The row has the right id but revision "0", while the list holds "1". Matching by id alone
  // would preview content that has since changed.
  TunecallRequestItem older = *rig.item("song:1");
  older.revision = "0";
  rig.client->preview(older);
  EXPECT_FALSE(rig.client->selected());
  // Both refusals are silent and leave the connection's status in place.
  EXPECT_EQ(rig.client->status(), status);

  rig.client->preview(*rig.item("song:1"));
  ASSERT_TRUE(rig.client->selected());
  ASSERT_TRUE(rig.client->previewImage());
  EXPECT_EQ(rig.client->previewImage()->size(), QSize(480, 270));
  EXPECT_EQ(rig.client->status(), QStringLiteral("Private preview · use Show on screen when ready."));
  // The preview is private: nothing reached a canvas or the owner.
  EXPECT_FALSE(rig.client->showing());
  EXPECT_TRUE(rig.received.empty());
}

TEST(TunecallLayer, ShowPutsThePermittedBannerOnEveryCanvasUntilItsDeadline) {
  LayerRig rig;
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  ASSERT_TRUE(rig.connect());
  RequestDisplaySettings settings;
  settings.duration = 5;
  rig.client->setSettings(settings);
  rig.client->preview(*rig.item("song:1"));
  ASSERT_TRUE(rig.client->canShow());
  ASSERT_TRUE(rig.show());
  EXPECT_EQ(rig.client->status(), kOnProgramme);
  ASSERT_TRUE(rig.client->showing());
  ASSERT_NE(rig.client->liveVisual(), nullptr);
  ASSERT_EQ(rig.received.size(), 1u);
  // The receiver gets the very object the client holds as live, not an equal copy.
  EXPECT_EQ(rig.received.back(), rig.client->liveVisual());
  EXPECT_NE(rig.canvas.requestLayer(), nullptr);
  const QJsonObject asked =
      QJsonDocument::fromJson(rig.emulator->requestsTo(kPrepare)[0].toObject()["body"].toString().toUtf8())
          .object();
  // The request names just the item and its revision, so the service can refuse a permit for a row
  // that has changed.
  EXPECT_EQ(asked, (QJsonObject{{"itemId", "song:1"}, {"revision", "1"}}));

  // A canvas made while the banner is up shows it at once.
  OutputView late;
  rig.client->registerProgramme(&late);
  EXPECT_NE(late.requestLayer(), nullptr);

  // The display duration (5 s) ends before the permit (30 s).
  *rig.clockOffsetSeconds = 4;
  // At 4 seconds the 5-second duration still runs; at 6 it is over, though the permit would last
  // until 30.
  rig.client->tick();
  EXPECT_TRUE(rig.client->showing());
  *rig.clockOffsetSeconds = 6;
  rig.client->tick();
  EXPECT_FALSE(rig.client->showing());
  EXPECT_EQ(rig.received.back(), nullptr);
  EXPECT_EQ(rig.canvas.requestLayer(), nullptr);
  EXPECT_EQ(late.requestLayer(), nullptr);
  // Hiding keeps the selection.
  EXPECT_TRUE(rig.client->selected());
}

TEST(TunecallLayer, TheLayerEndsWithThePermitOrWhenPresentingStops) {
  LayerRig rig({{"permitSeconds", 30}});
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  ASSERT_TRUE(rig.connect());
  RequestDisplaySettings settings;
  // A duration of 60 seconds exceeds the 30-second permit, so the permit decides: the banner is
  // still up at 29 and gone at 31.
  settings.duration = 60;
  rig.client->setSettings(settings);
  rig.client->preview(*rig.item("song:1"));
  ASSERT_TRUE(rig.show());
  *rig.clockOffsetSeconds = 29;
  rig.client->tick();
  EXPECT_TRUE(rig.client->showing());
  *rig.clockOffsetSeconds = 31;
  rig.client->tick();
  EXPECT_FALSE(rig.client->showing());

  *rig.clockOffsetSeconds = 0;
  // The clock goes back to the start, and the kept selection allows a new show without another
  // preview.
  ASSERT_TRUE(rig.show());
  ASSERT_TRUE(rig.client->showing());
  rig.presentable = false;
  rig.client->tick();
  EXPECT_FALSE(rig.client->showing());
  EXPECT_FALSE(rig.client->canShow());
  rig.client->show();
  EXPECT_FALSE(rig.client->busy()) << "show() with presenting refused does nothing";
}

// A show that fails must not leave the earlier banner up, because its permission may no longer
// hold. Where the service gives a detail text, that text becomes the status.
TEST(TunecallLayer, ARefusedOrChangedPermitRemovesTheLayerWithItsReason) {
  struct Case {
    const char* name;
    QJsonObject fault;
    QString status;
  };
  QJsonObject expired{{"version", 1},
                      {"deviceId", "device-1"},
                      {"workspaceId", "workspace-1"},
                      {"sessionId", "session-1"},
                      {"expiresAt", "2001-01-01T00:00:00Z"}};
  QJsonObject item = guestSong("song:1", "accepted");
  // A permit's item carries canDisplay where a list row carries displayable, so the row is
  // converted here.
  item.remove("displayable");
  item["canDisplay"] = true;
  expired["item"] = item;
  // Differs from the expired permit in its expiry alone: 300 seconds ahead, where the emulator's
  // permits run for 30.
  QJsonObject tooLong = expired;
  tooLong["expiresAt"] = QDateTime::currentDateTimeUtc().addSecs(300).toString(Qt::ISODate);
  const Case cases[] = {
      {"an expired permit", {{"json", expired}}, "Request changed. Preview it again."},
      {"a permit far ahead", {{"json", tooLong}}, "Request changed. Preview it again."},
      {"a refusal", {{"status", 409}, {"json", QJsonObject{{"detail", "Not now."}}}}, "Not now."},
      {"a revoked token", {{"status", 401}, {"json", QJsonObject{{"detail", "Revoked."}}}}, "Revoked."},
  };
  // Each case gets a fresh rig, so a fault or a revoked connection cannot carry over to the next
  // one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayerRig rig;
    if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
    ASSERT_TRUE(rig.connect());
    rig.client->preview(*rig.item("song:1"));
    ASSERT_TRUE(rig.show());
    ASSERT_TRUE(rig.client->showing());
    // A second show whose permit is refused takes the first banner down too.
    rig.emulator->fault(kPrepare, c.fault);
    ASSERT_TRUE(rig.show());
    EXPECT_FALSE(rig.client->showing());
    EXPECT_EQ(rig.client->status().toStdString(), c.status.toStdString());
    EXPECT_FALSE(rig.client->busy());
  }
}

TEST(TunecallLayer, APermitArrivingAfterHideOrAChangedListIsDropped) {
  LayerRig rig;
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  ASSERT_TRUE(rig.connect());
  rig.client->preview(*rig.item("song:1"));
  // The service's real permit, only late.
  rig.emulator->fault(kPrepare, {{"passthrough", true}, {"delay", 0.5}, {"times", 1}});
  bool shown = false;
  rig.client->show([&] { shown = true; });
  EXPECT_TRUE(rig.client->busy());
  EXPECT_FALSE(rig.client->canShow());
  rig.client->hide();
  // Taken after hide() and before the permit arrives, so any report from the late answer would
  // show as a difference.
  const QString status = rig.client->status();
  ASSERT_TRUE(test::waitUntil([&] { return shown; }));
  EXPECT_FALSE(rig.client->showing());
  EXPECT_EQ(rig.client->status(), status) << "a stale permit reports nothing";
  EXPECT_FALSE(rig.client->busy());

  // A poll whose list holds the request with a new status takes its banner down at once.
  ASSERT_TRUE(rig.show());
  ASSERT_TRUE(rig.client->showing());
  rig.emulator->control("items", QJsonArray{guestSong("song:1", "playing"), guestSong("song:2", "pending")});
  ASSERT_TRUE(rig.run([&](auto done) { rig.client->poll(done); }));
  EXPECT_FALSE(rig.client->showing());
  // A changed row also loses its selection, unlike a plain hide, so it has to be previewed again.
  EXPECT_FALSE(rig.client->selected());
}

TEST(TunecallLayer, ARunOfSettingsChangesRedrawsThePreviewOnce) {
  LayerRig rig;
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  ASSERT_TRUE(rig.connect());
  rig.client->preview(*rig.item("song:1"));
  ASSERT_TRUE(rig.show());
  const std::shared_ptr<const RequestVisual> live = rig.client->liveVisual();
  int redraws = 0;
  QObject::connect(rig.client, &TunecallRequestsController::previewImageChanged, [&] { ++redraws; });
  RequestDisplaySettings settings = rig.client->settings();
  // Sizes 30 to 80 make six changes in a row without the event loop running, and they must be
  // merged into one redraw.
  for (int size = 30; size < 90; size += 10) {
    settings.size = size;
    rig.client->setSettings(settings);
  }
  ASSERT_TRUE(test::waitUntil([&] { return redraws > 0; }));
  // The wait above ends at the first redraw; this extra time lets a second one show up if there is
  // any.
  QTest::qWait(300);
  EXPECT_EQ(redraws, 1);
  // The banner on the programme keeps the look it was made with.
  EXPECT_EQ(rig.client->liveVisual(), live);
  // 64 is the size in force when the banner was shown, before the loop changed the settings.
  EXPECT_EQ(live->settings().size, 64);
}

// Uses the plain ControllerRig, which installs no canPresent. show() must still call back, or its
// caller would hang, but it asks for no permit.
TEST(TunecallLayer, WithoutTheOwnersPermissionNothingIsShown) {
  ControllerRig rig({guestSong("song:1", "accepted")});
  if (!rig.ready()) GTEST_SKIP() << rig.emulator->failure().toStdString();
  ASSERT_TRUE(rig.connect());
  rig.client->preview(*rig.item("song:1"));
  EXPECT_FALSE(rig.client->canShow()) << "canPresent answers false until the owner installs it";
  ASSERT_TRUE(rig.run([&](auto done) { rig.client->show(done); }));
  EXPECT_TRUE(rig.emulator->requestsTo(kPrepare).isEmpty());
  // hide() with nothing up still tells the receiver.
  int told = 0;
  rig.client->onVisual = [&](const std::shared_ptr<const RequestVisual>& visual) {
    EXPECT_EQ(visual, nullptr);
    ++told;
  };
  rig.client->hide();
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace glowmark
