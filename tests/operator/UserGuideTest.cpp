/*
 * Checks the how-to guide from its JSON bytes to the page the operator reads. Small guides are
 * built in memory by chapter() and guideFile(), decoded into GuideContent, and either searched
 * directly or given to a UserGuideView. Decoding is all or nothing, and searching only narrows
 * what is shown: the view keeps the chosen chapter apart from the one on display. Other tests load
 * the shipped guide or open the view through the operator windows.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include "OperatorRig.h"
#include "operator/GuideContent.h"
#include "operator/UserGuideView.h"
#include "support/FixtureMedia.h"

namespace glowmark {
namespace {

// Steps and controls that are left out become empty arrays, not absent keys. A test that needs a
// key to be absent has to remove it from the result.
QJsonObject chapter(const QString& id, const QString& title, const QString& intro,
                    const QStringList& steps = {}, const QList<std::pair<QString, QString>>& controls = {}) {
  QJsonArray controlArray;
  for (const auto& [label, description] : controls)
    controlArray.append(QJsonObject{{"label", label}, {"description", description}});
  return QJsonObject{{"id", id},
                     {"title", title},
                     {"intro", intro},
                     {"steps", QJsonArray::fromStringList(steps)},
                     {"controls", controlArray}};
}

// Passing QJsonValue::Undefined leaves the schema key out altogether. Any other value is written
// with its own JSON type, so "1" becomes text and not a number.
QByteArray guideFile(const QJsonArray& chapters, const QJsonValue& schema = 1) {
  QJsonObject root{{"title", "Guide"}, {"chapters", chapters}};
  if (!schema.isUndefined()) root.insert("schema", schema);
  return QJsonDocument(root).toJson();
}

// Three chapters; only the second says "take".
GuideContent threeChapters() {
  const auto guide = GuideContent::decode(
      guideFile({chapter("start", "Start here", "Open the programme.", {"Press Show.", "Press Close."}),
                 chapter("text", "Messages", "Prepare the words.", {"Type the message."},
                         {{"Apply to screen", "Commits it, like Take."}}),
                 chapter("live-camera", "Camera", "Picture in picture.", {}, {})}));
  // A failed decode is reported here and the function still returns an empty guide, because
  // GoogleTest's ASSERT macros work only in functions that return void.
  EXPECT_TRUE(guide);
  return guide.value_or(GuideContent{});
}

TEST(GuideContent, OnlyAWholeGuideOfSchemaOneLoads) {
  // Each of these differs from a valid chapter in one point, so a refusal can only come from that
  // point.
  QJsonObject noControls = chapter("a", "A", "a");
  noControls.remove("controls");
  QJsonObject numberStep = chapter("a", "A", "a");
  numberStep["steps"] = QJsonArray{"one", 2};
  QJsonObject nullTitle = chapter("a", "A", "a");
  nullTitle["title"] = QJsonValue::Null;
  // Every row must be refused as a whole. The row without controls also holds a good chapter
  // first, which shows that one bad chapter is enough to reject the file instead of being skipped.
  const struct Case {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"schema 2", guideFile({chapter("a", "A", "a")}, 2)},
      {"no schema", guideFile({chapter("a", "A", "a")}, QJsonValue::Undefined)},
      {"schema as text", guideFile({chapter("a", "A", "a")}, "1")},
      {"a chapter without controls", guideFile({chapter("a", "A", "a"), noControls})},
      {"a step that is a number", guideFile({numberStep})},
      {"a null title", guideFile({nullTitle})},
      {"not JSON", "{\"schema\": 1, "},
      {"an array", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(GuideContent::decode(c.bytes));
  }
  const auto loaded = GuideContent::decode(guideFile({chapter("a", "A", "intro", {"1", "2"}, {{"L", "D"}})}));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->chapters.size(), 1);
  EXPECT_EQ(loaded->chapters[0].steps, (QStringList{"1", "2"}));
  EXPECT_EQ(loaded->chapters[0].controls[0], (GuideControl{"L", "D"}));
  // An empty list of chapters is still a guide.
  EXPECT_TRUE(GuideContent::decode(guideFile({})));
}

TEST(GuideContent, TheBundledFileWinsAndABrokenOneIsNotReplaced) {
  QTemporaryDir folder;
  const QString bundled = test::writeFixtureFile(folder.filePath("bundled.json"),
                                                 guideFile({chapter("bundled", "Bundled", "b")}));
  const QString broken = test::writeFixtureFile(folder.filePath("broken.json"), "{");
  const QString local =
      test::writeFixtureFile(folder.filePath("local.json"), guideFile({chapter("local", "Local", "l")}));
  // The second path is read only when no bundled path is given. A bundled file that exists but
  // cannot be decoded gives no guide, even though the local one is good.
  EXPECT_EQ(GuideContent::loadFrom(bundled, local)->chapters[0].id, "bundled");
  EXPECT_FALSE(GuideContent::loadFrom(broken, local));
  EXPECT_EQ(GuideContent::loadFrom(std::nullopt, local)->chapters[0].id, "local");
  EXPECT_FALSE(GuideContent::loadFrom(std::nullopt, folder.filePath("missing.json")));
}

TEST(GuideContent, TheShippedGuideHasTheChaptersTheSystemAsksFor) {
  const auto guide = GuideContent::load();
  ASSERT_TRUE(guide);
  QStringList ids;
  for (const GuideChapter& chapter : guide->chapters) {
    ids.append(chapter.id);
    EXPECT_FALSE(chapter.title.isEmpty());
    EXPECT_FALSE(chapter.intro.isEmpty());
  }
  for (const char* id : {"start", "guest-video", "live-camera"}) EXPECT_TRUE(ids.contains(id)) << id;
  // removeDuplicates() returns how many entries it removed, so 0 means that the ids are unique.
  EXPECT_EQ(ids.removeDuplicates(), 0);
  // The guide answers for the buttons its own message suggests.
  for (const char* word : {"Eject", "Full screen", "Take"})
    EXPECT_FALSE(guide->matching(word).isEmpty()) << word;
}

TEST(GuideContent, SearchLooksAtTheTextsInAnyCaseButNeverAtTheId) {
  const GuideContent guide = threeChapters();
  const auto ids = [&](const QString& search) {
    QStringList out;
    for (const GuideChapter& chapter : guide.matching(search)) out.append(chapter.id);
    return out;
  };
  // The search text is trimmed and compared without regard to case. "take" occurs only in the
  // description of a control, "Commits it, like Take."
  EXPECT_EQ(ids("  TAKE \n"), QStringList{"text"});
  // Blanks alone count as no search, which gives all chapters in their order.
  EXPECT_EQ(ids("   "), (QStringList{"start", "text", "live-camera"}));
  EXPECT_EQ(ids("live-camera"), QStringList{});
  // The first chapter ends with the step "Press Close." and the second starts with "Messages" and
  // "Prepare the words.". Neither phrase may match over that border.
  EXPECT_EQ(ids("close. Messages"), QStringList{});  // across chapters never
  EXPECT_EQ(ids("Close. Prepare"), QStringList{});
  // Within one chapter the title "Messages" and the intro "Prepare the words." read as one text
  // with a space between, and so do a control's label and its description.
  EXPECT_EQ(ids("Messages Prepare"), QStringList{"text"});  // across the end of one field and the next
  EXPECT_EQ(ids("screen Commits"), QStringList{"text"});
}

TEST(UserGuideView, ItShowsTheRequestedChapterAndKeepsTheChoiceThroughASearch) {
  UserGuideView view("text", threeChapters());
  ASSERT_TRUE(view.shownChapter());
  EXPECT_EQ(view.shownChapter()->id, "text");
  EXPECT_EQ(view.chooser()->currentText(), "Messages");
  EXPECT_EQ(view.searchField()->placeholderText(), "Search tasks or buttons…");
  EXPECT_EQ(view.searchField()->accessibleName(), "Search how-to guide");
  EXPECT_TRUE(test::labelTexts(&view).contains("Glowmark How-to Guide"));
  EXPECT_TRUE(test::labelTexts(&view).contains("Tasks, tutorials and every control · available offline"));
  EXPECT_TRUE(test::labelTexts(view.page()).contains("Button and control reference"));

  view.setSearch("Show");  // the chosen chapter is filtered out: the first match is shown
  EXPECT_EQ(view.shownChapter()->id, "start");
  // selected() is the choice and shownChapter() is what the search leaves of it. Because the
  // choice is not overwritten, clearing the search brings "Messages" back.
  EXPECT_EQ(view.selected(), "text");
  view.setSearch("nothing like this");
  EXPECT_FALSE(view.shownChapter());
  EXPECT_FALSE(view.message()->isHidden());
  // The view is never shown here, so isVisible() would be false in any case. isVisibleTo() tells
  // whether the chooser would appear along with the view.
  EXPECT_FALSE(view.chooser()->isVisibleTo(&view));
  EXPECT_EQ(view.message()->text(), "No matches. Try a button name such as Eject, Full screen or Take.");
  view.setSearch("");
  EXPECT_EQ(view.shownChapter()->id, "text");

  // An id the guide does not have shows the first chapter.
  UserGuideView unknown("nowhere", threeChapters());
  EXPECT_EQ(unknown.shownChapter()->id, "start");
}

TEST(UserGuideView, StepsAreNumberedAndAnEmptyChapterStillHasItsReferenceHeading) {
  UserGuideView view("start", threeChapters());
  const QStringList page = test::labelTexts(view.page());
  // indexOf() gives -1 for a missing text, so the "2" has to be found before the distance between
  // the numbers means anything.
  EXPECT_GE(page.indexOf("2"), 0);
  EXPECT_EQ(page.indexOf("1") + 2, page.indexOf("2"));  // number, text, number
  EXPECT_EQ(page.at(page.indexOf("1") + 1), "Press Show.");

  // No steps and no controls: only title, intro and the reference heading are left, with no step
  // numbers.
  UserGuideView empty("live-camera", threeChapters());
  EXPECT_EQ(test::labelTexts(empty.page()),
            (QStringList{"Camera", "Picture in picture.", "Button and control reference"}));
}

TEST(UserGuideView, TheMissingGuideMessageNamesTheHowToPageOnlyWhenThereIsOne) {
  // An address of blanks counts as none. A real one is added as a sentence of its own, with a full
  // stop after it.
  const struct {
    const char* address;
    const char* message;
  } cases[] = {
      {"", "The bundled guide could not be loaded."},
      {"  ", "The bundled guide could not be loaded."},
      {"https://example.org/how-to",
       "The bundled guide could not be loaded. See https://example.org/how-to."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UserGuideView::missingGuideMessage(c.address), c.message) << c.address;
}

TEST(UserGuideView, WithoutAGuideOrChaptersItSaysSo) {
  UserGuideView missing("start", std::nullopt);
  EXPECT_EQ(missing.message()->text(), UserGuideView::missingGuideMessage(UserGuideView::howToAddress()));
  // Searching must not replace this message with "No matches", which is kept for a guide that did
  // load, even one without chapters as below.
  missing.setSearch("take");
  EXPECT_FALSE(missing.chooser()->isVisibleTo(&missing));
  EXPECT_TRUE(missing.message()->text().startsWith("The bundled guide could not be loaded."));

  UserGuideView none("start", GuideContent::decode(guideFile({})));
  EXPECT_EQ(none.message()->text(), "No matches. Try a button name such as Eject, Full screen or Take.");
}

TEST(UserGuideView, ANewGuideRequestClearsTheSearchAndShowsItsChapter) {
  test::OperatorRig rig;
  rig.windows->showGuide("start", true);
  auto* first = qobject_cast<UserGuideView*>(rig.view(OperatorModule::help)->content());
  ASSERT_NE(first, nullptr);
  first->setSearch("camera");
  rig.windows->showGuide("live-camera", true);
  // The content is fetched again after the second request, so the test does not depend on the same
  // widget still being there.
  auto* second = qobject_cast<UserGuideView*>(rig.view(OperatorModule::help)->content());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->search().isEmpty());
  ASSERT_TRUE(second->shownChapter());
  EXPECT_EQ(second->shownChapter()->id, "live-camera");
}

}  // namespace
}  // namespace glowmark
