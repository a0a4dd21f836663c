// The workspace with the real cloud companion and the loopback companion service.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>

#include "../cloud/CompanionEmulator.h"
#include "ShowFakes.h"
#include "support/TestSupport.h"
#include "workspace/ports/CloudCompanionAdapter.h"

namespace glowmark {
namespace {

// Follows one pairing from start to end: pair, receive a scene as a private draft, show it by
// local choice, then unpair and find the scope gone. The emulator plays the service, and the test
// is skipped when it cannot start.
TEST(WorkspaceCloud, APreparedSceneIsThePrivateDraftUntilShow) {
  test::CompanionEmulator emulator;
  if (!emulator.failure().isEmpty()) GTEST_SKIP() << emulator.failure().toStdString();
  emulator.addCode("CODE-1");
  QTemporaryDir scopes;

  test::Stage stage;
  // Answers the mode lookup with Standalone, so the workspace does not start out following.
  ON_CALL(*stage.follow, restorePermissions(testing::_, testing::_))
      .WillByDefault(testing::Return(std::optional<QString>("Standalone")));
  WorkspaceComponents components = stage.ports.take();
  auto companion = std::make_unique<CloudCompanion>(false, scopes.path());
  components.cloud = std::make_unique<CloudCompanionAdapter>(std::move(companion));
  // The assignment destroys the fake display list that take() put there, so the stage's pointer to
  // it is nulled below.
  components.displays = std::make_unique<DisplayProviderList>(
      std::make_unique<platform::FixedDisplayProvider>(test::threeDisplays()));
  stage.ports.displays = nullptr;
  Workspace w(true, std::move(components), stage.file("workspace.json"));

  w.cloud().setServer(emulator.origin());
  w.cloud().setPairingCode("CODE-1");
  w.cloud().pair();
  ASSERT_TRUE(test::waitFor([&] { return !w.cloud().working(); }));
  ASSERT_TRUE(w.cloud().paired()) << w.cloud().status().toStdString();
  // Copied now, because unpairing removes the scope and the later checks still need its path.
  const QString scope = *w.cloud().scopeDirectory();
  EXPECT_FALSE(w.cloud().allowsLocalPersistence());

  QImage picture(32, 24, QImage::Format_RGB32);
  picture.fill(Qt::magenta);
  const QString assetId = emulator.addAsset("image/png", test::pngOf(picture)).value("id").toString();
  emulator.addCommand(test::cloudSceneObject({{"imageAssetId", assetId}, {"name", "Grace"}}), {assetId});
  // The draft is replaced whole: the lambda edits a copy and setDraft() stores it.
  w.setDraft([&] {
    Scene draft = w.draft();
    draft.headline = "BEFORE";  // a save of this waits on the queue
    return draft;
  }());
  w.save();
  // Polling right after save() leaves two writes to the same file, BEFORE and then Grace. The file
  // check below fails if the older one lands last.
  w.cloud().poll();
  ASSERT_TRUE(test::waitFor([&] { return !w.cloud().working(); }));

  EXPECT_EQ(w.draft().name, QStringLiteral("Grace"));
  ASSERT_TRUE(w.draft().imagePath);
  EXPECT_TRUE(w.draft().imagePath->startsWith(scope + QStringLiteral("/media/")));
  EXPECT_EQ(w.status(),
            QStringLiteral("Cloud scene prepared privately. Audio muted. Show remains a local choice."));
  // Preparing a scene must not put anything on air; only show() further down does.
  EXPECT_TRUE(stage.output->shown.empty());
  EXPECT_FALSE(w.outputOpen());
  EXPECT_TRUE(w.cloud().canUploadCutout(*w.draft().imagePath));
  // The earlier save went first: the scope's file holds the prepared scene.
  QFile file(scope + QStringLiteral("/workspace.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(
      QJsonDocument::fromJson(file.readAll()).object().value("draft").toObject().value("name").toString(),
      QStringLiteral("Grace"));

  // The cloud's photo is decoded and drawn off the main thread before it goes on air.
  w.show();
  ASSERT_TRUE(test::waitFor([&] { return !stage.output->shown.empty(); })) << w.status().toStdString();
  ASSERT_EQ(stage.output->shown.size(), size_t(1));
  EXPECT_EQ(stage.output->shown.front().scene.name, QStringLiteral("Grace"));

  // Unpairing deletes the scope directory and takes the cloud scene out of both the live slot and
  // the draft.
  w.cloud().unpair();
  EXPECT_FALSE(QFileInfo::exists(scope));
  EXPECT_FALSE(w.live());
  EXPECT_NE(w.draft().name, QStringLiteral("Grace"));
  w.save();
  w.flushSaves();
  EXPECT_FALSE(QFileInfo::exists(scope));  // nothing writes the old scope again
  // The revoked scope does not fall back to the local file either.
  EXPECT_FALSE(QFile::exists(stage.file("workspace.json")));
}

}  // namespace
}  // namespace glowmark
