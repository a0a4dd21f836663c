/*
 * Checks the operator's controls, from single blocks up to whole module views. The block tests
 * bind a control to a small counted model, then either change the model and call refresh or act on
 * the inner Qt widget as an operator would, and compare the stored value and the number of writes.
 * A refresh may carry values only from the model to the control, while an operator's action
 * carries them back. The later tests build a workspace through the rig and look at the status
 * strip, the frame around each module and how text from guests and designs is displayed.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include "OperatorRig.h"
#include "operator/ColorBinding.h"
#include "operator/OperatorBlocks.h"
#include "operator/SelectableText.h"
#include "operator/StatusStrip.h"

namespace glowmark {
namespace {

using test::OperatorRig;

// A value in the model, and how often the operator's controls wrote it.
template <class T>
struct Stored {
  T value{};
  int writes = 0;
  // Both closures capture this, so the object must stay in place and outlive the block bound to
  // it. Assigning value directly bypasses the counter, which is how the tests imitate a change
  // made elsewhere.
  Binding<T> binding() {
    return {.get = [this] { return value; },
            .set =
                [this](const T& next) {
                  value = next;
                  ++writes;
                }};
  }
};

TEST(FieldBlock, WritesEveryKeystrokeAndNeverOnRefresh) {
  Stored<QString> stored{.value = "Ana"};
  FieldBlock field("MESSAGE / BIRTHDAY NAME", stored.binding());
  field.refresh();
  EXPECT_EQ(field.edit()->text(), "Ana");
  EXPECT_EQ(stored.writes, 0);

  // A cursor inside the word makes a lost position visible: x typed after the A gives Axna, and
  // the letters typed after the refresh must land behind it as Axyzna. Setting the text again
  // would send the cursor to the end.
  field.edit()->setCursorPosition(1);
  QTest::keyClicks(field.edit(), "x");
  EXPECT_EQ(stored.value, "Axna");
  EXPECT_EQ(stored.writes, 1);
  field.refresh();  // the model answers with the same text: the cursor stays after the typed letter
  EXPECT_EQ(field.edit()->cursorPosition(), 2);
  QTest::keyClicks(field.edit(), "yz");
  EXPECT_EQ(stored.value, "Axyzna");
  EXPECT_EQ(stored.writes, 3);

  stored.value = "Bea";  // changed elsewhere
  field.refresh();
  EXPECT_EQ(field.edit()->text(), "Bea");
  EXPECT_EQ(stored.writes, 3);
}

TEST(SliderBlock, ShowsAWholePercentageAndWritesOnlyWhenMoved) {
  // The label rounds to the nearest whole number, so 0.856 reads 86%, and it does not limit values
  // above one or below zero.
  for (const auto& [value, text] : std::vector<std::pair<double, QString>>{
           {0.856, "86%"}, {1.5, "150%"}, {0, "0%"}, {0.85, "85%"}, {-0.42, "-42%"}})
    EXPECT_EQ(SliderBlock::percentText(value), text) << value;

  Stored<double> stored{.value = 1.7};  // outside the range, as an older file may hold
  SliderBlock slider("Move left / right", stored.binding(), -1, 1);
  slider.refresh();
  EXPECT_EQ(slider.percentLabel()->text(), "170%");
  // The handle stops at its last step because 1.7 lies beyond the upper end of 1, while the label
  // and the model keep 1.7. A refresh that wrote the handle's position back would turn the stored
  // 1.7 into 1.
  EXPECT_EQ(slider.slider()->value(), SliderBlock::kSteps);
  EXPECT_EQ(stored.writes, 0);
  EXPECT_EQ(stored.value, 1.7);

  // A quarter of the way along the range from -1 to 1 is -1 + 0.25 * 2 = -0.5.
  slider.slider()->setValue(SliderBlock::kSteps / 4);  // the operator drags
  EXPECT_EQ(stored.writes, 1);
  EXPECT_DOUBLE_EQ(stored.value, -0.5);
  slider.refresh();
  EXPECT_EQ(slider.percentLabel()->text(), "-50%");
  EXPECT_EQ(stored.writes, 1);
}

TEST(PickerBlock, AStoredValueNoEntryMatchesShowsNoSelectionAndStays) {
  Stored<int> stored{.value = -1};
  PickerBlock picker("Font", {"Georgia", "Bold"}, stored.binding());
  picker.refresh();
  EXPECT_EQ(picker.combo()->currentIndex(), -1);
  EXPECT_EQ(stored.writes, 0);

  stored.value = 1;
  picker.refresh();
  EXPECT_EQ(picker.combo()->currentIndex(), 1);
  EXPECT_EQ(stored.writes, 0);

  // QComboBox emits activated for a user's choice and not for a selection set in code, so emitting
  // it by hand stands for the pick without a popup.
  Q_EMIT picker.combo()->activated(0);  // the operator picks Georgia
  EXPECT_EQ(stored.value, 0);
  EXPECT_EQ(stored.writes, 1);
}

TEST(ToggleBlock, WritesOnlyOnClick) {
  Stored<bool> stored{.value = true};
  ToggleBlock toggle("Decorative flourish", stored.binding());
  toggle.refresh();
  EXPECT_TRUE(toggle.box()->isChecked());
  stored.value = false;
  toggle.refresh();
  EXPECT_FALSE(toggle.box()->isChecked());
  EXPECT_EQ(stored.writes, 0);
  // A click flips the box from its refreshed, unchecked state, so the model goes from false to
  // true with one write.
  toggle.box()->click();
  EXPECT_TRUE(stored.value);
  EXPECT_EQ(stored.writes, 1);
}

TEST(ColorBinding, ReadsHexTolerantlyAndWritesUpperCaseHex) {
  Stored<QString> stored;
  const Binding<QColor> color = colorBinding(stored.binding());
  // Letter case does not matter and # signs at either end are dropped, so the three spellings give
  // the same red 0, green 255, blue 128.
  for (const char* text : {"#00ff80", "00FF80", "##00FF80##"}) {
    stored.value = text;
    EXPECT_EQ(color.get(), QColor(0, 255, 128)) << text;
  }
  // Text that cannot be read as hex comes back as white, so the control has a valid colour to
  // show, and reading leaves the stored text alone.
  for (const char* text : {"", "#GG0000", "#", "gold"}) {
    stored.value = text;
    EXPECT_EQ(color.get(), QColor(Qt::white)) << text;
  }
  EXPECT_EQ(stored.writes, 0);

  color.set(QColor(Qt::red));
  EXPECT_EQ(stored.value, "#FF0000");
  // Half intensity is 0.5 * 255 = 127.5, and dropping the fraction gives 127, which is 7F;
  // rounding up would give 80.
  color.set(QColor::fromRgbF(1, 0.5, 0));
  EXPECT_EQ(stored.value, "#FF7F00");
  color.set(QColor::fromHsvF(0.5, 1, 1));  // any colour model comes back as RGB
  EXPECT_EQ(stored.value, "#00FFFF");
  // The count is taken first because an unchanged text alone would not rule out a write of the
  // same value.
  const int writes = stored.writes;
  color.set(QColor());  // no colour: the text stays
  EXPECT_EQ(stored.value, "#00FFFF");
  EXPECT_EQ(stored.writes, writes);

  // Every 8-bit pick keeps its own byte through the truncation.
  for (int byte = 0; byte < 256; ++byte)
    ASSERT_EQ(hexText(QColor(byte, 255 - byte, byte / 2)),
              QString::asprintf("#%02X%02X%02X", byte, 255 - byte, byte / 2));
}

TEST(ColorWellBlock, ShowsTheReadColourAndWritesOnlyAPick) {
  Stored<QString> stored{.value = "#e7b867"};
  ColorWellBlock well("Accent colour", colorBinding(stored.binding()));
  well.refresh();
  EXPECT_EQ(well.shownColor(), QColor(0xE7, 0xB8, 0x67));
  EXPECT_EQ(stored.value, "#e7b867");  // lower case stays until a colour is picked
  // The chooser takes the place of the colour dialog, so the click returns at once; an invalid
  // QColor is its answer for a cancel.
  well.setChooser([](const QColor&, QWidget*, const QString&) { return QColor(); });  // cancelled
  well.well()->click();
  EXPECT_EQ(stored.writes, 0);
  // Picking the colour already shown still writes: the three bytes are the same, but the text
  // changes to upper case.
  well.setChooser([](const QColor&, QWidget*, const QString&) { return QColor(0xE7, 0xB8, 0x67); });
  well.well()->click();
  EXPECT_EQ(stored.value, "#E7B867");
}

TEST(StatusStrip, ShowsTheStatusAndTheBusyState) {
  OperatorRig rig;
  Workspace& w = *rig.workspace;
  StatusStrip strip(w);
  strip.refresh();
  EXPECT_EQ(strip.textLabel()->text(), Workspace::initialStatus());
  EXPECT_EQ(strip.symbolName(), "info.circle");
  // isHidden reads the spinner's own state; isVisible would be false in both cases because the
  // strip itself is not shown on screen.
  EXPECT_TRUE(strip.spinner()->isHidden());
  EXPECT_TRUE(strip.textLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  w.setStatus("<b>guest</b>");
  strip.refresh();
  EXPECT_EQ(strip.textLabel()->toPlainText(), "<b>guest</b>") << "never read as markup";

  w.setBusy(true);
  w.setStatus("Preparing video poster…");
  strip.refresh();
  EXPECT_EQ(strip.symbolName(), "hourglass");
  EXPECT_FALSE(strip.spinner()->isHidden());
  EXPECT_EQ(strip.textLabel()->text(), "Preparing video poster…");
  w.setBusy(false);
  strip.refresh();
  EXPECT_EQ(strip.symbolName(), "info.circle");
  EXPECT_TRUE(strip.spinner()->isHidden());
}

TEST(OperatorView, EachModuleGetsItsFrame) {
  OperatorRig rig;
  for (OperatorModule module : allOperatorModules) {
    SCOPED_TRACE(rawValue(module).toStdString());
    OperatorView* view = rig.view(module);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->content(), nullptr);
    // Help and designs have no outer scroll area, so the code below must test for one before
    // looking inside it.
    const bool scrolls = module != OperatorModule::help && module != OperatorModule::designs;
    EXPECT_EQ(view->scrollArea() != nullptr, scrolls);
    // Setup and requests scroll but go without the strip; the other scrolling modules have it.
    const bool strip = scrolls && module != OperatorModule::setup && module != OperatorModule::requests;
    EXPECT_EQ(view->frameStatusStrip() != nullptr, strip);
    EXPECT_EQ(view->bottomBar() != nullptr, module == OperatorModule::text);
    if (strip) {
      // The strip is the last row inside the scroll view, after the module's content.
      auto* stack = static_cast<QVBoxLayout*>(view->scrollArea()->widget()->layout());
      EXPECT_EQ(stack->indexOf(view->frameStatusStrip()), stack->indexOf(view->content()) + 1);
      EXPECT_EQ(stack->spacing(), 16);
    }
    // The bar must lie outside the scrolled widget, or it would move away with the content.
    if (view->bottomBar()) {
      EXPECT_FALSE(view->scrollArea()->widget()->isAncestorOf(view->bottomBar()));
    }
  }
}

TEST(OperatorView, GuestAndDesignTextIsNeverMarkup) {
  OperatorRig rig;
  Scene draft;
  draft.name = "<b>Ana</b> & <i>Bea</i>";
  rig.workspace->setDraft(draft);
  rig.workspace->setStatus("<img src=x> saved");
  rig.workspace->setQueue({{.singer = "<b>Table 4</b>", .title = "<i>Song</i>", .path = "/m/song.mp4"}});
  rig.workspace->setLibrary({{.title = "<u>Party</u>", .scene = draft}});
  rig.windows->showMain();
  for (OperatorModule module : allOperatorModules) rig.windows->prepareModule(module, true);
  int labels = 0;
  for (QWidget* window : QApplication::topLevelWidgets())
    for (QLabel* label : window->findChildren<QLabel*>()) {
      // A QLabel guesses its format from the text by default, so each label has to be set to plain
      // text explicitly.
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
      ++labels;
    }
  // Without a lower bound the loop would also pass if no windows or labels had been found.
  EXPECT_GT(labels, 50);
}

}  // namespace
}  // namespace glowmark
