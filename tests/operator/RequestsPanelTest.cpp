/*
 * Drives the song-request panel the way an operator would, by typing, clicking and choosing
 * filters, and checks its texts, its cards and the client behind it. Apart from the pure filter
 * test and the keyring test, each test builds a RequestsRig, which joins a client talking to a
 * loopback service to a workspace with fake ports and takes the panel from the coordinator's
 * window. Results that come from the service are awaited with waitUntil, while purely local
 * effects are checked straight after the click. A test must ask service.ready() before touching
 * the rig, because a service that did not start leaves the client and panel pointers null.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>

#include "ControllerRig.h"
#include "operator/OperatorView.h"
#include "operator/OperatorWindowCoordinator.h"
#include "operator/RequestDisplayControls.h"
#include "operator/TunecallRequestsPanel.h"
#include "operator/TunecallRequestsToolButton.h"
#include "workspace/ShowFakes.h"
#include "workspace/ports/SongRequestsAdapter.h"

namespace glowmark {
namespace {

using test::guestShoutout;
using test::guestSong;

// Builds one request from plain literals. The public title is the same in each, so a search that
// looked at public texts would find every item at once.
TunecallRequestItem item(const char* id, const char* kind, const char* status, const char* title,
                         const char* artist, const char* message, const char* requester) {
  TunecallRequestItem i;
  i.id = QString::fromUtf8(id);
  i.kind = QString::fromUtf8(kind);
  i.revision = QStringLiteral("1");
  i.status = QString::fromUtf8(status);
  i.title = QString::fromUtf8(title);
  i.artist = QString::fromUtf8(artist);
  i.message = QString::fromUtf8(message);
  i.requesterName = QString::fromUtf8(requester);
  i.publicTitle = QStringLiteral("abc in public");
  return i;
}

TEST(RequestsPanel, FiltersAndSearchKeepTheServicesOrder) {
  // The list mixes kinds and states so that each filter has something to leave out. song:7 has the
  // status "Pending" with a capital letter and must stay out of New, since states are compared
  // exactly, unlike search text.
  const QList<TunecallRequestItem> items{
      item("song:1", "song", "pending", "One", "ABC", "", "Ann"),
      item("shoutout:2", "shoutout", "read", "", "", "Hello all", "Tabcd"),
      item("song:3", "song", "played", "Three", "Band", "", "Cy"),
      item("song:4", "song", "coming_up", "Four", "Band", "", "Di"),
      item("shoutout:5", "shoutout", "pending", "", "", "Cheers", "Ed"),
      item("song:6", "song", "skipped", "Six", "Band", "", "Flo"),
      item("song:7", "song", "Pending", "Seven", "Band", "", "Gus"),
  };
  // Joins the ids that remain into one string, so a single comparison checks both which items were
  // kept and their order.
  const auto ids = [&](const QString& filter, const QString& query) {
    QStringList out;
    for (const TunecallRequestItem& i : TunecallRequestsPanel::filteredItems(items, filter, query))
      out << i.id;
    return out.join(' ').toStdString();
  };
  EXPECT_EQ(ids("New", ""), "song:1 shoutout:5");
  // Played and skipped songs are in neither New nor Queue; only All still lists them.
  EXPECT_EQ(ids("Queue", ""), "song:4");
  EXPECT_EQ(ids("Shoutouts", ""), "shoutout:2 shoutout:5");
  EXPECT_EQ(ids("All", ""), "song:1 shoutout:2 song:3 song:4 shoutout:5 song:6 song:7");
  // Title, artist, message and requester, letter case ignored; never the public texts.
  EXPECT_EQ(ids("All", "abc"), "song:1 shoutout:2");
  EXPECT_EQ(ids("All", "in public"), "");
  // A query of one space is not trimmed away: "Hello all" is the only searched text that contains
  // a space, so only shoutout:2 remains.
  EXPECT_EQ(ids("All", " "), "shoutout:2");
  EXPECT_EQ(ids("Shoutouts", "CHEERS"), "shoutout:5");
}

// A workspace whose song-request client talks to the loopback service, with
// the request panel as the coordinator makes it.
struct RequestsRig {
  test::ControllerRig service;
  test::Stage stage;
  std::unique_ptr<OperatorWindowCoordinator> windows;
  TunecallRequestsController* client = nullptr;
  OperatorView* view = nullptr;
  TunecallRequestsPanel* panel = nullptr;
  int settingsNotices = 0;
  RequestVisualRef audienceVisual;

  // Puts the service's client into the workspace in place of the fake request port. The client
  // pointer is taken before the owning pointer moves into the adapter, and it stays valid only
  // while the workspace lives.
  explicit RequestsRig(QJsonArray items) : service(std::move(items)) {
    // Nothing is built when the service is not up, so client, view and panel stay null and the
    // test skips itself.
    if (!service.ready()) return;
    client = service.client;
    // Records what the audience output was last given, so a test can tell a shown banner from a
    // removed one, which arrives as null.
    ON_CALL(*stage.output, setRequestVisual(testing::_))
        .WillByDefault([this](const RequestVisualRef& visual) { audienceVisual = visual; });
    ON_CALL(*stage.follow, restorePermissions(testing::_, testing::_))
        .WillByDefault(testing::Return(std::optional<QString>("Standalone")));
    WorkspaceComponents components = stage.ports.take();
    components.requests = std::make_unique<SongRequestsAdapter>(std::move(service.owned));
    components.displays = std::make_unique<DisplayProviderList>(
        std::make_unique<platform::FixedDisplayProvider>(test::threeDisplays()));
    // Replacing components.displays destroyed the provider that was there, so the port's pointer
    // must not be followed any more.
    stage.ports.displays = nullptr;
    stage.workspace = std::make_unique<Workspace>(false, std::move(components));
    windows = std::make_unique<OperatorWindowCoordinator>(*stage.workspace, nullptr);
    QWidget* window = windows->prepareModule(OperatorModule::requests, true);
    view = window->findChild<OperatorView*>();
    panel = view->findChild<TunecallRequestsPanel*>();
    // The counter wraps the callback already installed and passes each notice on; replacing it
    // outright would cut off whoever was listening before.
    const auto notice = client->onSettingsChanged;
    client->onSettingsChanged = [this, notice] {
      ++settingsNotices;
      if (notice) notice();
    };
  }
  // The windows go first because they refer to the workspace, which owns the client. Sending the
  // deferred deletions then removes widgets that are only marked for deletion, while the objects
  // they refer to still exist.
  ~RequestsRig() {
    windows.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Tests skip on service.ready() alone and then assert this one, so a missing panel counts as a
  // failure and not as a skip.
  bool ready() const { return service.ready() && panel; }
  // Clearing is done by the program and typing by key events, so a field that reacts to user edits
  // sees one edit per typed character.
  void type(QLineEdit* field, const QString& text) {
    field->clear();
    QTest::keyClicks(field, text);
  }
  // Visibility is judged relative to root, which works even when no window is on the screen and
  // passes over buttons of a hidden face or group. Returns null when no such button is found.
  QPushButton* button(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
      if (b->text() == text && b->isVisibleTo(root)) return b;
    return nullptr;
  }
  // Relies on the first label inside a card being its title or, for a shoutout, its message.
  QStringList cardTitles() {
    QStringList titles;
    for (QWidget* card : panel->cards()) titles << card->findChildren<QLabel*>().first()->text();
    return titles;
  }
  // Waits for the client to be idle as well as connected, because the card buttons stay disabled
  // while it is busy and a click on them would do nothing.
  bool connectWithPanel() {
    type(panel->codeField(), test::kCode);
    panel->connectButton()->click();
    return test::waitUntil([&] { return client->connected() && !client->busy(); });
  }
};

// While the keyring has not answered for a stored event connection, the
// panel says so and offers no connection over it.
TEST(RequestsPanel, SaysRestoringUntilTheKeyringAnswers) {
  // The store holds back its answers until release(), which keeps the client in its restoring
  // state for as long as the test needs.
  auto store = std::make_shared<platform::MemoryKeychain>();
  store->hold();  // a prompt nobody has answered yet
  test::Stage stage;
  ON_CALL(*stage.follow, restorePermissions(testing::_, testing::_))
      .WillByDefault(testing::Return(std::optional<QString>("Standalone")));
  WorkspaceComponents components = stage.ports.take();
  auto owned = std::make_unique<TunecallRequestsController>(true, std::nullopt,
                                                            TunecallRequestsController::Seams{.keychain = store});
  // The reference is taken before ownership moves into the adapter, so the test can still ask
  // whether restoring has ended.
  TunecallRequestsController& client = *owned;
  components.requests = std::make_unique<SongRequestsAdapter>(std::move(owned));
  stage.workspace = std::make_unique<Workspace>(false, std::move(components));
  auto windows = std::make_unique<OperatorWindowCoordinator>(*stage.workspace, nullptr);
  QWidget* window = windows->prepareModule(OperatorModule::requests, true);
  auto* panel = window->findChild<OperatorView*>()->findChild<TunecallRequestsPanel*>();
  ASSERT_TRUE(panel);
  // With a code in the field the button would normally be enabled, so its disabled state below can
  // only come from the pending restore.
  QTest::keyClicks(panel->codeField(), test::kCode);
  EXPECT_EQ(panel->statusLabel()->text(), QStringLiteral("Restoring the stored event connection from the keyring…"));
  EXPECT_FALSE(panel->connectButton()->isEnabled());

  store->release();  // answered: nothing was stored
  // The text and the button are read only after the client has left the restoring state.
  ASSERT_TRUE(test::waitUntil([&] { return !client.restoring(); }));
  EXPECT_EQ(panel->statusLabel()->text(),
            QStringLiteral("Connect a Tunecall event to receive song requests and shoutouts."));
  EXPECT_TRUE(panel->connectButton()->isEnabled());
  windows.reset();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(RequestsPanel, ConnectsWithTheCodeAndListsTheEventsRequests) {
  // Two requests are pending, one song is accepted and one shoutout is read, so the inbox, the
  // queue and the count on the tool button all differ. The false leaves shoutout:4 without consent
  // for the screen.
  RequestsRig rig({guestSong("song:1", "pending"), guestShoutout("shoutout:2", "pending"),
                   guestSong("song:3", "accepted"), guestShoutout("shoutout:4", "read", false)});
  if (!rig.service.ready()) GTEST_SKIP() << rig.service.emulator->failure().toStdString();
  ASSERT_TRUE(rig.ready());
  TunecallRequestsPanel& panel = *rig.panel;
  // Face 0 is the connection form and face 1 the connected inbox.
  EXPECT_EQ(panel.faces()->currentIndex(), 0);
  EXPECT_FALSE(panel.connectButton()->isEnabled());
  EXPECT_EQ(panel.codeField()->echoMode(), QLineEdit::Password);
  // A single character is enough to enable the button; the code itself is judged only on the
  // click, which here leaves the panel asking for a proper one.
  rig.type(panel.codeField(), "x");
  EXPECT_TRUE(panel.connectButton()->isEnabled());
  panel.connectButton()->click();
  EXPECT_EQ(panel.statusLabel()->text(),
            QStringLiteral("Paste the private connection code from your Tunecall event."));

  ASSERT_TRUE(rig.connectWithPanel());
  EXPECT_EQ(panel.faces()->currentIndex(), 1);
  // The private code does not stay in the field once it has been used.
  EXPECT_TRUE(panel.codeField()->text().isEmpty());
  EXPECT_EQ(panel.eventLabel()->text(), QStringLiteral("Loopback Party"));
  EXPECT_EQ(panel.statusLabel()->text(),
            QStringLiteral("Connected · Loopback Party · updates every 5 seconds"));
  // New is the filter at the start, so the accepted song and the read shoutout are missing from
  // the cards.
  EXPECT_EQ(rig.cardTitles(), (QStringList{"Title of song:1", "Message of shoutout:2"}));

  // The button sits in the main window and counts pending requests of both kinds: 2 at first, then
  // 1 once song:1 has been accepted.
  TunecallRequestsToolButton* tool = rig.windows->prepareMain()->findChild<TunecallRequestsToolButton*>();
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->button()->text(), QStringLiteral("Requests 2"));

  panel.setFilter("Shoutouts");
  ASSERT_EQ(panel.cards().size(), 2);
  // The filter keeps shoutout:2 and shoutout:4 in that order, so index 1 is the one without
  // consent.
  QWidget* silent = panel.cards().at(1);
  bool noted = false;
  for (QLabel* label : silent->findChildren<QLabel*>())
    noted |= label->text() == QStringLiteral("Private message · no screen consent");
  EXPECT_TRUE(noted);

  // Accepting a pending song turns the inbox to the queue once the change has ended.
  panel.setFilter("New");
  QPushButton* accept = rig.button(panel.cards().at(0), "Accept");
  ASSERT_NE(accept, nullptr);
  accept->click();
  // While the change runs, every card's buttons are disabled.
  EXPECT_TRUE(rig.client->busy());
  for (QWidget* card : panel.cards())
    for (QPushButton* b : card->findChildren<QPushButton*>()) EXPECT_FALSE(b->isEnabled());
  ASSERT_TRUE(test::waitUntil([&] { return panel.filter() == QLatin1String("Queue"); }));
  // song:1 now has the accepted state and stands before song:3, because the queue too keeps the
  // order of the service.
  EXPECT_EQ(rig.cardTitles(), (QStringList{"Title of song:1", "Title of song:3"}));
  EXPECT_EQ(tool->button()->text(), QStringLiteral("Requests 1"));

  rig.button(&panel, "Disconnect")->click();
  ASSERT_TRUE(test::waitUntil([&] { return panel.faces()->currentIndex() == 0; }));
  EXPECT_EQ(panel.statusLabel()->text(), QStringLiteral("Tunecall disconnected · request layer removed"));
}

TEST(RequestsPanel, DisplayControlsFollowTheSelectionAndTheProgramme) {
  RequestsRig rig({guestSong("song:1", "accepted")});
  if (!rig.service.ready()) GTEST_SKIP() << rig.service.emulator->failure().toStdString();
  ASSERT_TRUE(rig.ready());
  rig.panel->show();
  ASSERT_TRUE(rig.connectWithPanel());
  // The controls depend on two things, a chosen request and an open programme. The test supplies
  // them one after the other and checks that showing is possible only with both.
  RequestDisplayControls& display = *rig.panel->displayControls();
  EXPECT_EQ(display.selectionByline()->text(), QStringLiteral("Accept a request, then choose Preview."));
  EXPECT_FALSE(display.showButton()->isEnabled());
  EXPECT_FALSE(display.shownPreview());
  EXPECT_EQ(display.durationLabel()->text(), QStringLiteral("20s"));

  // The only song is already accepted, so the starting filter New would leave no card to click.
  rig.panel->setFilter("All");
  rig.button(rig.panel->cards().at(0), "Preview")->click();
  EXPECT_EQ(display.selectionText()->text(), QStringLiteral("Title of song:1"));
  EXPECT_EQ(display.selectionByline()->text(), QStringLiteral("Artist of song:1"));
  ASSERT_TRUE(display.shownPreview());
  // The programme is closed: no showing, and the hint says why.
  EXPECT_TRUE(display.outputHint()->isVisibleTo(&display));
  EXPECT_FALSE(display.showButton()->isEnabled());

  // Opening the programme removes the hint and enables showing without the request being chosen
  // again.
  rig.stage.workspace->show();
  ASSERT_TRUE(rig.stage.workspace->outputOpen());
  EXPECT_FALSE(display.outputHint()->isVisibleTo(&display));
  ASSERT_TRUE(display.showButton()->isEnabled());
  display.showButton()->click();
  // Showing is awaited, whereas hiding is expected to take effect within the click itself.
  ASSERT_TRUE(test::waitUntil([&] { return rig.client->showing(); }));
  EXPECT_TRUE(display.hideButton()->isEnabled());
  EXPECT_NE(rig.audienceVisual, nullptr) << "the audience output got the banner";
  display.hideButton()->click();
  EXPECT_FALSE(rig.client->showing());
  EXPECT_EQ(rig.audienceVisual, nullptr);

  // Each settings change made here tells the owner once; the stored duration keeps its fraction.
  const int before = rig.settingsNotices;
  RequestDisplaySettings settings = rig.client->settings();
  settings.duration = 7.9;
  rig.client->setSettings(settings);
  EXPECT_EQ(rig.settingsNotices, before + 1);
  // The label cuts the fraction off: 7.9 reads "7s", where rounding would give "8s".
  EXPECT_EQ(display.durationLabel()->text(), QStringLiteral("7s"));
  EXPECT_DOUBLE_EQ(rig.client->settings().duration, 7.9);
  rig.type(display.accentField(), "#112233");
  EXPECT_EQ(rig.client->settings().accent, QStringLiteral("#112233"));
  // "#112233" has seven characters and each one typed gives a notice, on top of the single one
  // from setSettings. Emptying the field beforehand adds none.
  EXPECT_EQ(rig.settingsNotices, before + 1 + 7);
  // The signal is emitted by hand because activated stands for a pick by the user; setting the
  // current index from code would not send it.
  display.motionPicker()->combo()->activated(1);
  EXPECT_EQ(rig.client->settings().motion, QStringLiteral("Marquee"));
}

TEST(RequestsPanel, PickersAndSlidersIgnoreTheWheelUnlessFocused) {
  RequestsRig rig({});
  if (!rig.service.ready()) GTEST_SKIP() << rig.service.emulator->failure().toStdString();
  ASSERT_TRUE(rig.ready());
  RequestDisplayControls& display = *rig.panel->displayControls();
  for (QWidget* control : QList<QWidget*>{display.sizeSlider(), display.durationSlider(),
                                          display.positionPicker()->combo(), display.fontPicker()->combo()}) {
    // StrongFocus takes focus by Tab and by click but not by the wheel, so scrolling over a
    // control cannot give it the focus that would let it react.
    EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
    // An angle of 120 is one notch of an ordinary mouse wheel, enough to move an unguarded slider
    // or picker by a step.
    QWheelEvent wheel(QPointF(5, 5), control->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(control, &wheel);
  }
  // One comparison with the default settings covers all four controls, since a change through any
  // of them would show up here.
  EXPECT_EQ(rig.client->settings(), RequestDisplaySettings{});
}

TEST(RequestsPanel, LinksComeFromTheServiceOriginOnly) {
  RequestsRig rig({});
  if (!rig.service.ready()) GTEST_SKIP() << rig.service.emulator->failure().toStdString();
  ASSERT_TRUE(rig.ready());
  QList<QUrl> opened;
  // A second panel on the same client gets its own function for opening links, so the addresses
  // are collected instead of reaching a browser. The list is declared before the panel because the
  // function holds a reference to it.
  TunecallRequestsPanel panel(*rig.view, *rig.client, [&](const QUrl& address) { opened << address; });
  rig.button(&panel, "Open Tunecall")->click();
  rig.type(panel.codeField(), test::kCode);
  panel.connectButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return rig.client->connected(); }));
  // The guest link names the session, so it is opened only after the connection is made; the
  // general link above works before that.
  rig.button(&panel, "Open guest QR")->click();
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0], rig.service.emulator->url("/dj"));
  EXPECT_EQ(opened[1], rig.service.emulator->url("/dj/session/session-1"));
}

}  // namespace
}  // namespace glowmark
