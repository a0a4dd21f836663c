/*
 * Drives the Designs panel as an operator would, by typing into its fields, clicking its buttons
 * and triggering the menus of its cards, then reads back the cards, the labels and the workspace's
 * status. DesignsRig puts its own output and follow doubles into the ports before anything is
 * started, and wraps saving, searching and menu choices in helpers. After a step that changes the
 * library the tests mostly ask the panel for its cards again, by index, rather than hold on to
 * earlier ones.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "PanelRig.h"
#include "operator/DesignsPanel.h"
#include "operator/StatusStrip.h"
#include "workspace/ShowFakes.h"

namespace glowmark {
namespace {

using test::shown;

struct DesignsRig : test::PanelRig {
  // NiceMock keeps calls without an expectation quiet, so a test has to name only what it cares
  // about.
  test::ShowOutput* output = new testing::NiceMock<test::ShowOutput>;
  test::ShowFollow* follow = new testing::NiceMock<test::ShowFollow>;
  OperatorView* view = nullptr;
  DesignsPanel* panel = nullptr;

  // The ports arrive with doubles already in them, which are deleted here because overwriting the
  // pointers would lose them. start() has to come after the exchange, and the view and panel can
  // be looked up only after start().
  DesignsRig() {
    delete ports.output;
    ports.output = output;
    delete ports.follow;
    ports.follow = follow;
    start();
    // The qualification is needed because the member named view hides the base class's method of
    // that name.
    view = PanelRig::view(OperatorModule::designs);
    panel = qobject_cast<DesignsPanel*>(view->content());
  }
  // Selecting the old title first lets the typed one replace it. The closing click on New drops
  // the selection; without it the next save would update this design instead of adding another.
  void save(const QString& title) {
    panel->titleField()->selectAll();
    QTest::keyClicks(panel->titleField(), title);
    panel->saveButton()->button()->click();
    panel->newButton()->button()->click();
  }
  // Lists the cards the panel holds at the moment, so a typed search narrows the result.
  QStringList cardTitles() const {
    QStringList out;
    for (SavedDesignCard* card : panel->cards()) out.append(card->title()->text());
    return out;
  }
  // The text is typed key by key as real input would be. For an empty text only clear() acts,
  // which lifts the search.
  void search(const QString& text) {
    panel->searchField()->clear();
    QTest::keyClicks(panel->searchField(), text);
  }
  static void trigger(QMenu* menu, const QString& text) {
    // If no action has this text nothing happens, and it is left to the caller's next expectation
    // to notice.
    for (QAction* action : menu->actions())
      if (action->text() == text) action->trigger();
    // Widgets given up with deleteLater are destroyed now, so the next step does not meet
    // leftovers of replaced cards.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

TEST(DesignsPanel, AnEmptyShelfThenSavingSelectingAndStartingANewDesign) {
  DesignsRig rig;
  ASSERT_NE(rig.panel, nullptr);
  DesignsPanel& p = *rig.panel;
  EXPECT_EQ(p.count()->text(), "0");
  EXPECT_TRUE(shown(p.emptyShelf()));
  EXPECT_FALSE(shown(p.searchField()));
  EXPECT_FALSE(shown(p.noMatch()));
  EXPECT_EQ(p.titleField()->placeholderText(), "Design name · e.g. Birthday 1");
  EXPECT_EQ(p.searchField()->placeholderText(), "Find a birthday or design…");
  EXPECT_EQ(p.saveButton()->button()->text(), "Save new");
  EXPECT_FALSE(shown(p.newButton()));
  EXPECT_EQ(p.hint()->text(),
            "Open your programme from Performance once. Then use Show design to switch birthdays.");
  const QStringList texts = test::labelTexts(rig.view);
  for (const char* text :
       {"CELEBRATION SHELF", "Preview privately. Show a birthday in one click.", "Your set of celebrations",
        "Save birthdays, messages or flyers here. Keep ten or more ready and switch using "
        "Preview or Show design."})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
  // The shelf's own last row is the status strip.
  EXPECT_NE(p.statusStrip(), nullptr);
  EXPECT_EQ(rig.view->scrollArea(), nullptr);

  // The workspace gets the blanks as they are typed. They are trimmed only on saving, after which
  // the field itself reads "Birthday 1".
  QTest::keyClicks(p.titleField(), "  Birthday 1 ");
  EXPECT_EQ(rig.workspace->sceneTitle(), "  Birthday 1 ");
  p.saveButton()->button()->click();
  EXPECT_EQ(rig.workspace->status(), "Saved in this workspace. Prepare and Take remain explicit.");
  EXPECT_EQ(p.titleField()->text(), "Birthday 1");
  EXPECT_EQ(p.count()->text(), "1");
  EXPECT_FALSE(shown(p.emptyShelf()));
  EXPECT_TRUE(shown(p.searchField()));
  ASSERT_EQ(p.cards().size(), 1u);
  EXPECT_TRUE(p.cards()[0]->selected());
  EXPECT_EQ(p.cards()[0]->thumbnail(), nullptr) << "a placeholder until its thumbnail is drawn";
  // The thumbnail arrives some time after the save. The condition asks for the cards afresh on
  // each try and checks for an empty list, so it holds no pointer to a card that might be replaced
  // meanwhile.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.cards().empty() && p.cards()[0]->thumbnail() != nullptr; }, 10000));
  EXPECT_EQ(p.saveButton()->button()->text(), "Update saved");
  EXPECT_TRUE(shown(p.newButton()));

  // Busy: no saving; Preview, the menu and New stay.
  rig.workspace->setBusy(true);
  EXPECT_FALSE(p.saveButton()->button()->isEnabled());
  EXPECT_TRUE(p.newButton()->button()->isEnabled());
  EXPECT_TRUE(p.cards()[0]->previewButton()->button()->isEnabled());
  rig.workspace->setBusy(false);

  // New clears the title and the selection, but the saved card stays on the shelf.
  p.newButton()->button()->click();
  EXPECT_FALSE(rig.workspace->selectedSceneID());
  EXPECT_TRUE(p.titleField()->text().isEmpty());
  EXPECT_EQ(p.saveButton()->button()->text(), "Save new");
  EXPECT_FALSE(p.cards()[0]->selected());
}

TEST(DesignsPanel, SearchFindsTitlesInAnyCaseAsTyped) {
  DesignsRig rig;
  for (const char* title : {"Birthday Anna", "Anniversary", "Retirement party"}) rig.save(title);
  // Designs are listed in the order they were saved, not by name.
  ASSERT_EQ(rig.cardTitles(), (QStringList{"Birthday Anna", "Anniversary", "Retirement party"}));
  // An empty search matches, which is what brings the full shelf back once the field is cleared.
  EXPECT_TRUE(DesignsPanel::matches("Birthday Anna", ""));

  // "Anniversary" shares only "ann" with the search, so a single card is left.
  rig.search("anna");
  EXPECT_EQ(rig.cardTitles(), QStringList{"Birthday Anna"});
  EXPECT_EQ(rig.view->designSearch(), "anna");
  rig.search(" anniversary");  // the blank takes part: the title starts with the word
  EXPECT_TRUE(rig.cardTitles().isEmpty());
  EXPECT_TRUE(shown(rig.panel->noMatch()));
  EXPECT_EQ(rig.panel->noMatch()->text(), "No matching designs. Try another name.");
  // The count gives the size of the library, not the number of matches: it stays 3 with no card
  // listed.
  EXPECT_EQ(rig.panel->count()->text(), "3");
  rig.search("");
  EXPECT_EQ(rig.cardTitles().size(), 3);
  EXPECT_FALSE(shown(rig.panel->noMatch()));

  // The search text survives hiding the panel.
  rig.search("party");
  // The first toggle hides the panel and the second shows the same one again.
  rig.windows->toggle(OperatorModule::designs);
  rig.windows->toggle(OperatorModule::designs);
  EXPECT_EQ(rig.panel->searchField()->text(), "party");

  // Deleting the last design with a search typed: no search field, the empty shelf and the no-match line.
  while (!rig.workspace->library().empty()) rig.workspace->deleteSaved(rig.workspace->library().front().id);
  EXPECT_FALSE(shown(rig.panel->searchField()));
  EXPECT_TRUE(shown(rig.panel->emptyShelf()));
  EXPECT_TRUE(shown(rig.panel->noMatch()));
}

TEST(DesignsPanel, CardsPreviewShowDuplicateAndDelete) {
  DesignsRig rig;
  rig.save("Birthday Anna");
  rig.save("Anniversary");
  SavedDesignCard* anna = rig.panel->cards()[0];
  // Hidden beforehand, so that finding it among the visible modules later proves that Preview
  // brought it up.
  rig.windows->hide(OperatorModule::text);

  // Preview: privately into the draft, and the Text panel comes forward.
  Scene other = rig.workspace->draft();
  other.name = "someone else";
  rig.workspace->setDraft(other);
  anna->previewButton()->button()->click();
  EXPECT_EQ(rig.workspace->status(),
            "Birthday Anna prepared privately. Live video is unchanged; Take updates its text/photo layer.");
  EXPECT_TRUE(rig.windows->visibleModules().contains(OperatorModule::text));
  // Nothing may have reached the output double: a preview changes the draft alone.
  EXPECT_TRUE(rig.output->shown.empty());
  ASSERT_TRUE(rig.panel->cards()[0]->selected());

  // Show design: only with the output open; in the follow mode only while the engine can show.
  QPushButton* show = rig.panel->cards()[1]->showButton()->button();
  EXPECT_EQ(show->text(), "Show design");
  EXPECT_FALSE(show->isEnabled());
  rig.workspace->show();
  ASSERT_TRUE(rig.workspace->outputOpen());
  EXPECT_EQ(rig.panel->hint()->text(),
            "Show design replaces only the text/photo overlay. Music videos keep running.");
  // Taken from the panel again rather than reusing the earlier button, as opening the output may
  // have replaced the cards.
  show = rig.panel->cards()[1]->showButton()->button();
  EXPECT_TRUE(show->isEnabled());
  show->click();
  EXPECT_EQ(rig.workspace->status(), "Showing Anniversary. Video and the programme window keep running.");
  EXPECT_EQ(rig.workspace->live()->name, rig.workspace->library()[1].scene.name);
  rig.workspace->setBusy(true);
  EXPECT_FALSE(rig.panel->cards()[1]->showButton()->button()->isEnabled());
  rig.workspace->setBusy(false);
  // An output that is closed or a busy workspace rules showing out. Otherwise karaoke allows it
  // even with canShow and guest both false, while the follow mode needs at least one of the two.
  struct Case {
    bool open, busy;
    PerformanceMode mode;
    bool canShow, guest, enabled;
  } cases[] = {
      {false, false, PerformanceMode::standalone, true, true, false},
      {true, true, PerformanceMode::karaoke, true, true, false},
      {true, false, PerformanceMode::karaoke, false, false, true},
      {true, false, PerformanceMode::follow, false, false, false},
      {true, false, PerformanceMode::follow, true, false, true},
      {true, false, PerformanceMode::follow, false, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SavedDesignCard::showEnabled(c.open, c.busy, c.mode, c.canShow, c.guest), c.enabled)
        << c.open << c.busy << int(c.mode) << c.canShow << c.guest;

  // Duplicate, then delete the selected design without a question.
  DesignsRig::trigger(rig.panel->cards()[0]->menu(), "Duplicate");
  // The copy goes to the end of the list, so index 1 is still "Anniversary" for the deletion
  // below.
  EXPECT_EQ(rig.cardTitles(), (QStringList{"Birthday Anna", "Anniversary", "Birthday Anna copy"}));
  EXPECT_EQ(rig.workspace->status(), "Independent copy saved. Live output is unchanged.");
  EXPECT_EQ(rig.panel->cards()[0]->menu()->actions().size(), 2);
  DesignsRig::trigger(rig.panel->cards()[1]->menu(), "Delete saved design");
  EXPECT_EQ(rig.cardTitles(), (QStringList{"Birthday Anna", "Birthday Anna copy"}));
  EXPECT_EQ(rig.workspace->status(),
            "Saved celebration removed. Draft, live output and original files are unchanged.");
  // The prompt double records questions put to the operator, and deleting must not have asked one.
  EXPECT_EQ(rig.prompt->requests.size(), 0u);
}

}  // namespace
}  // namespace glowmark
