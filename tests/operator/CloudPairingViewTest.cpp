/*
 * Checks how the pairing view shows, enables and hides its controls as the companion's state
 * changes, how typed text and clicks reach the companion, and where the view sits in the setup
 * panel. The first test uses a fake port: it sets the port's fields, emits a signal, and expects
 * the view to have read the getters again. The second puts the real companion behind its adapter,
 * with an in-memory keychain whose answer is held back. The third builds the setup module through
 * a rig and compares positions.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "PanelRig.h"
#include "operator/CloudPairingView.h"
#include "operator/OperatorView.h"
#include "operator/OutputPanel.h"
#include "operator/SetupPanel.h"
#include "platform/keychain/MemoryKeychain.h"
#include "support/Waiting.h"
#include "workspace/ports/CloudCompanionAdapter.h"
#include "workspace/ports/CloudCompanionPort.h"

namespace glowmark {
namespace {

// A companion whose state the test sets, counting what the panel asks of it.
class PanelCloud : public CloudCompanionPort {
 public:
  bool isPaired = false, isWorking = false, cleanupPending = false;
  QString serverText = QStringLiteral("http://127.0.0.1:4178"), code, statusText = QStringLiteral("Unpaired");
  int pairs = 0, unpairs = 0, polls = 0;

  bool paired() const override { return isPaired; }
  std::optional<QString> scopeDirectory() const override { return std::nullopt; }
  bool allowsLocalPersistence() const override { return true; }
  bool canShowPrepared() const override { return true; }
  QString status() const override { return statusText; }
  QString server() const override { return serverText; }
  void setServer(const QString& text) override {
    serverText = text;
    Q_EMIT serverChanged();
  }
  QString pairingCode() const override { return code; }
  void setPairingCode(const QString& text) override {
    code = text;
    Q_EMIT pairingCodeChanged();
  }
  bool working() const override { return isWorking; }
  bool hasCleanupPending() const override { return cleanupPending; }
  // The three requests only count. They leave isPaired and isWorking alone, so the state after a
  // click is still what the test last set.
  void pair() override { ++pairs; }
  void unpair() override { ++unpairs; }
  void poll() override { ++polls; }
  // One signal announces all three flags: the table below changes paired and cleanup along with
  // working, and the view has to reread them all.
  void changed() { Q_EMIT workingChanged(); }
};

TEST(CloudPairingView, OffersWhatTheCompanionsStateAllows) {
  PanelCloud cloud;
  CloudPairingView view(cloud);
  view.show();
  EXPECT_EQ(view.serverField()->text(), QStringLiteral("http://127.0.0.1:4178"));
  EXPECT_EQ(view.serverField()->placeholderText(), QStringLiteral("SaaS server origin"));
  EXPECT_EQ(view.codeField()->placeholderText(), QStringLiteral("One-use pairing code from web dashboard"));
  EXPECT_FALSE(view.pairButton()->isEnabled());  // no code yet
  EXPECT_TRUE(view.retryButton()->isHidden());
  EXPECT_TRUE(view.checkButton()->isHidden() || !view.checkButton()->isVisible());

  QTest::keyClicks(view.codeField(), QStringLiteral(" "));
  EXPECT_EQ(cloud.code, QStringLiteral(" "));  // counted as typed, not trimmed
  EXPECT_TRUE(view.pairButton()->isEnabled());
  // Return in the code field sends nothing even with Pair enabled; the count rises from 0 to 1
  // with the click below.
  QTest::keyClick(view.codeField(), Qt::Key_Return);
  EXPECT_EQ(cloud.pairs, 0);
  view.pairButton()->click();
  EXPECT_EQ(cloud.pairs, 1);

  view.serverField()->clear();
  QTest::keyClicks(view.serverField(), QStringLiteral("https://cloud.example.com"));
  EXPECT_EQ(cloud.serverText, QStringLiteral("https://cloud.example.com"));

  // The first three flags are set on the companion and the rest are expected. The code field still
  // holds one space here, so a disabled Pair in these rows comes from the flags and not from a
  // missing code.
  struct Case {
    const char* state;
    bool paired, working, cleanup;
    bool fieldsShown, pairEnabled, checkShown, checkEnabled, retryShown;
  } cases[] = {
      {"pairing", false, true, false, true, false, false, false, false},
      {"paired", true, false, false, false, false, true, true, false},
      {"paired and polling", true, true, false, false, false, true, false, false},
      {"cleanup pending", false, false, true, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    cloud.isPaired = c.paired;
    cloud.isWorking = c.working;
    cloud.cleanupPending = c.cleanup;
    cloud.changed();
    EXPECT_EQ(view.serverField()->isVisible(), c.fieldsShown) << c.state;
    EXPECT_EQ(view.codeField()->isVisible(), c.fieldsShown) << c.state;
    if (c.fieldsShown) {
      EXPECT_EQ(view.pairButton()->isEnabled(), c.pairEnabled) << c.state;
    }
    EXPECT_EQ(view.checkButton()->isVisible(), c.checkShown) << c.state;
    if (c.checkShown) {
      EXPECT_EQ(view.checkButton()->isEnabled(), c.checkEnabled) << c.state;
      EXPECT_TRUE(view.unpairButton()->isEnabled()) << c.state;
    }
    EXPECT_EQ(view.retryButton()->isVisible(), c.retryShown) << c.state;
  }

  // The last row left cleanup pending, so Retry is showing. Retry calls unpair(), which with the
  // Unpair click below makes two.
  view.retryButton()->click();
  cloud.isPaired = true;
  cloud.cleanupPending = false;
  cloud.changed();
  view.checkButton()->click();
  view.unpairButton()->click();
  EXPECT_EQ(cloud.unpairs, 2);
  EXPECT_EQ(cloud.polls, 1);

  cloud.statusText = QStringLiteral("Pairing failed: <b>no</b>");
  Q_EMIT cloud.statusChanged();
  EXPECT_EQ(view.statusLabel()->text(), cloud.statusText);
  // text() returns the same string for rich text, so the format is checked too: the tags in a
  // status must appear as characters.
  EXPECT_EQ(view.statusLabel()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(view.statusLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// While the keyring has not answered for a stored pairing, the panel says so
// and offers no pairing over it; the console runs on meanwhile.
TEST(CloudPairingView, SaysRestoringUntilTheKeyringAnswers) {
  QTemporaryDir folder;
  // Declared before the adapter because the companion gets a pointer to it through the seams, so
  // it has to be destroyed after the companion.
  platform::MemoryKeychain keychain;
  keychain.hold();  // a prompt nobody has answered yet
  CloudCompanion::Seams seams;
  seams.keychain = &keychain;
  CloudCompanionAdapter cloud(std::make_unique<CloudCompanion>(true, folder.path(), seams));
  CloudPairingView view(cloud);
  view.show();
  // A code is typed first so that an empty field cannot be what keeps Pair disabled.
  QTest::keyClicks(view.codeField(), QStringLiteral("CODE"));
  EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Restoring the stored pairing from the keyring…"));
  EXPECT_FALSE(view.pairButton()->isEnabled());

  keychain.release();  // answered: nothing was stored
  ASSERT_TRUE(test::waitUntil([&] { return !cloud.restoring(); }));
  EXPECT_EQ(view.statusLabel()->text(),
            QStringLiteral("Unpaired · cloud connection independent of Serato / Syphon"));
  EXPECT_TRUE(view.pairButton()->isEnabled());
}

TEST(CloudPairingView, SitsInTheSetupPanelBeforeTheOverlayBridge) {
  test::PanelRig rig;
  rig.start();
  OperatorView* view = rig.view(OperatorModule::setup);
  auto* pairing = view->findChild<CloudPairingView*>();
  auto* bridge = view->findChild<BridgePanel*>();
  ASSERT_NE(pairing, nullptr);
  ASSERT_NE(bridge, nullptr);
  // mapTo() puts both panels in the view's coordinates, whatever their parents. A smaller y is
  // higher up: setup, then pairing, then bridge.
  EXPECT_LT(pairing->mapTo(view, QPoint()).y(), bridge->mapTo(view, QPoint()).y());
  auto* source = view->findChild<SetupPanel*>();
  ASSERT_NE(source, nullptr);
  EXPECT_LT(source->mapTo(view, QPoint()).y(), pairing->mapTo(view, QPoint()).y());
  EXPECT_TRUE(test::labelTexts(view).contains("WORKSPACE CONNECTION"));
}

}  // namespace
}  // namespace glowmark
