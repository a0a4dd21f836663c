/*
 * Drives the operator's text panel through its own widgets and checks what reaches the workspace's
 * draft scene, and also the other way round, that a scene put into the workspace shows up in the
 * controls. TextRig builds the panel and finds controls by their labels; the tests then click,
 * type or emit signals and read back the draft, the status line or the widgets. The draft is the
 * state both sides share, so a control must change it on a user action and must not rewrite it on
 * a plain refresh. Edits stay in the draft and its preview, which is why some tests end by
 * checking that nothing went live.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "OperatorRig.h"
#include "operator/TextPanel.h"
#include "output/OutputView.h"
#include "scene/CelebrationTypography.h"

namespace glowmark {
namespace {

using test::named;
using test::OperatorRig;

// Finds the panel's parts for the tests. A qobject_cast to the wrong type gives null, so the first
// test asserts panel and bar before anything else relies on them.
struct TextRig : OperatorRig {
  OperatorView* view = nullptr;
  TextPanel* panel = nullptr;
  TextBottomBar* bar = nullptr;

  TextRig() {
    // The base class name is needed here: the member called view hides the inherited function of
    // the same name.
    view = OperatorRig::view(OperatorModule::text, true);
    panel = qobject_cast<TextPanel*>(view->content());
    bar = qobject_cast<TextBottomBar*>(view->bottomBar());
  }
  QLineEdit* field(const QString& label) const { return named<QLineEdit>(view, label); }
  QComboBox* picker(const QString& label) const { return named<QComboBox>(view, label); }
  QSlider* slider(const QString& label) const { return named<QSlider>(view, label); }
  // Searches by the inner slider's accessible name but returns the block around it, because the
  // panel hides or shows the whole block. Gives null when no slider has that label.
  SliderBlock* sliderBlock(const QString& label) const {
    for (SliderBlock* block : view->findChildren<SliderBlock*>())
      if (block->slider()->accessibleName() == label) return block;
    return nullptr;
  }
  // Returns a list, not one name, so that a test can tell no selection from one and would also
  // notice two buttons selected at once.
  QStringList selectedPositions() const {
    QStringList out;
    for (TextPositionButton* button : view->findChildren<TextPositionButton*>())
      if (button->selected()) out.append(button->button()->text());
    return out;
  }
  TextPositionButton* position(const QString& name) const {
    for (TextPositionButton* button : view->findChildren<TextPositionButton*>())
      if (button->button()->text() == name) return button;
    return nullptr;
  }
  // Matches the accessible name of the inner well and returns the block, which offers shownColor()
  // and pick(). Null when there is no such label.
  ColorWellBlock* well(const QString& label) const {
    for (ColorWellBlock* block : view->findChildren<ColorWellBlock*>())
      if (block->well()->accessibleName() == label) return block;
    return nullptr;
  }
  // Changes the name through the workspace and not through the line edit, so no key handling is
  // involved. The draft is copied, altered and set as a whole, which keeps its other fields.
  void typeName(const QString& text) {
    Scene draft = workspace->draft();
    draft.name = text;
    workspace->setDraft(draft);
  }
  // Replaces the whole geometry. Members that a caller leaves out of the braces take the defaults
  // of OverlayGeometry, not the values stored before.
  void setGeometry(OverlayGeometry geometry) {
    Scene draft = workspace->draft();
    draft.geometry = geometry;
    workspace->setDraft(draft);
  }
};

TEST(TextPanel, ANewWorkspaceShowsTheDefaultScene) {
  TextRig rig;
  ASSERT_NE(rig.panel, nullptr);
  ASSERT_NE(rig.bar, nullptr);
  EXPECT_EQ(rig.field("MESSAGE / BIRTHDAY NAME")->text(), "Your name here");
  EXPECT_EQ(rig.field("HEADING")->text(), "HAPPY BIRTHDAY");
  EXPECT_EQ(rig.field("SUPPORTING LINE")->text(), "A MOMENT TO REMEMBER");
  EXPECT_EQ(rig.field("MESSAGE / BIRTHDAY NAME")->placeholderText(), "");
  EXPECT_EQ(rig.picker("Font")->currentText(), "Georgia");
  EXPECT_EQ(rig.picker("Animation")->currentText(), "Still");
  // isHidden() tells whether the block itself was hidden, whatever the state of its window. With
  // the "Still" animation there is no speed to set; choosing a moving one brings the block back.
  EXPECT_TRUE(rig.sliderBlock("Animation speed")->isHidden());
  EXPECT_EQ(rig.selectedPositions(), QStringList{"Centre"});
  EXPECT_EQ(rig.position("Centre")->button()->accessibleName(), "Text position: Centre");
  EXPECT_EQ(rig.position("Centre")->button()->accessibleDescription(), "Selected");
  EXPECT_EQ(rig.position("Left")->button()->accessibleDescription(), "Not selected");
  EXPECT_EQ(rig.well("Colour")->shownColor(), QColor(Qt::white));
  EXPECT_FALSE(rig.panel->headingGroup()->expanded());
  EXPECT_FALSE(rig.panel->fineGroup()->expanded());

  QStringList entries;
  // The order matters as well as the names, since other tests pick entries by index: 1 is "Scroll
  // across" here, and 3 is "Avenir Condensed" in the font list.
  for (int i = 0; i < rig.picker("Animation")->count(); ++i)
    entries.append(rig.picker("Animation")->itemText(i));
  EXPECT_EQ(entries, (QStringList{"Still", "Scroll across", "Scroll up", "Scroll down", "Float", "Rise in",
                                  "Pulse", "Flash"}));
  entries.clear();
  for (int i = 0; i < rig.picker("Font")->count(); ++i) entries.append(rig.picker("Font")->itemText(i));
  EXPECT_EQ(entries, (QStringList{"Georgia", "Bold", "Rounded", "Avenir Condensed", "Menlo"}));
  QStringList positions;
  // The comparison with presets() covers order too, so the buttons have to be found in the same
  // order as the presets.
  for (TextPositionButton* button : rig.view->findChildren<TextPositionButton*>())
    positions.append(button->button()->text());
  EXPECT_EQ(positions, OverlayGeometry::presets());

  const QStringList texts = test::labelTexts(rig.view);
  for (const char* text : {"PRIVATE PREVIEW · APPLY WHEN READY", "TEXT POSITION", "MESSAGE / BIRTHDAY NAME",
                           "Text size", "Move left / right", "Move down / up", "Text block size",
                           "Animation speed", "Colour", "Accent colour",
                           "Position and style changes stay in this preview. Apply to screen updates your "
                           "current design. Hide text "
                           "leaves the video playing."})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
  EXPECT_EQ(rig.panel->headingGroup()->header()->text(), "Heading and supporting line");
  EXPECT_EQ(rig.panel->fineGroup()->header()->text(), "Fine position and more styling");
  EXPECT_NE(named<QCheckBox>(rig.view, ""), nullptr);
  // isEnabled() is also false when a parent is disabled, so this rules out a disabled container as
  // well as a disabled control.
  for (QWidget* control : rig.panel->findChildren<QWidget*>()) EXPECT_TRUE(control->isEnabled());
}

TEST(TextPanel, TextPositionsApplyThePresetAndRecogniseItWithinATolerance) {
  TextRig rig;
  QSignalSpy writes(rig.workspace.get(), &Workspace::draftChanged);
  rig.position("Lower third")->button()->click();
  // One click must be one change of the draft: x, y and block scale arrive together, so no
  // listener sees a half-applied preset.
  EXPECT_EQ(writes.count(), 1);
  const OverlayGeometry placed = *rig.workspace->draft().geometry;
  EXPECT_DOUBLE_EQ(placed.textX, 0);
  EXPECT_DOUBLE_EQ(placed.textY, -0.64);
  EXPECT_DOUBLE_EQ(placed.textBlockScale, 0.65);
  // A preset is stored in the geometry alone; the separate placement field does not take the
  // preset's name.
  EXPECT_EQ(rig.workspace->draft().placement, "Centre");
  EXPECT_EQ(rig.selectedPositions(), QStringList{"Lower third"});

  // The preset has x = 0. An x of 0.005 still counts as "Lower third" and 0.02 no longer does, so
  // the tolerance lies between the two.
  rig.setGeometry({.textX = 0.005, .textY = -0.64, .textBlockScale = 0.65});
  EXPECT_EQ(rig.selectedPositions(), QStringList{"Lower third"});
  rig.setGeometry({.textX = 0.02, .textY = -0.64, .textBlockScale = 0.65});
  EXPECT_TRUE(rig.selectedPositions().isEmpty());

  // A stored x of 1.7 reads as 1 through the clamp, selects nothing and stays as stored.
  rig.setGeometry({.textX = 1.7, .textY = 0, .textBlockScale = 0.55});
  EXPECT_TRUE(rig.selectedPositions().isEmpty());
  EXPECT_EQ(rig.slider("Move left / right")->value(), SliderBlock::kSteps);
  // A refresh may only read the draft. If it wrote the slider's clamped position back, the stored
  // 1.7 would turn into 1.
  rig.view->refresh();
  EXPECT_EQ(rig.workspace->draft().geometry->textX, 1.7);

  // Moving a fine slider writes the geometry with imageY kept.
  rig.setGeometry({.textX = 0, .textY = 0, .textBlockScale = 1, .imageY = 0.3});
  // The slider's travel covers -1 to 1, so three quarters of it is -1 + 0.75 × 2 = 0.5.
  // Multiplying before dividing keeps the integer division from turning 3 / 4 into 0.
  rig.slider("Move down / up")->setValue(SliderBlock::kSteps * 3 / 4);
  EXPECT_DOUBLE_EQ(rig.workspace->draft().geometry->textY, 0.5);
  EXPECT_DOUBLE_EQ(rig.workspace->draft().geometry->imageY, 0.3);
}

TEST(TextPanel, MotionFontAndStyleEdits) {
  TextRig rig;
  Scene long_;
  // 120 + 1 + 59 = 180 characters, the most the name field keeps. With the large text scale this
  // overflows, and the style is reset so that the first animation edit has to create one.
  long_.name = QString(120, 'W') + " " + QString(59, 'M');
  long_.textScale = 1.6;
  long_.style.reset();
  rig.workspace->setDraft(long_);
  ASSERT_TRUE(CelebrationTypography::overflowNotice(long_).has_value());
  CaptionBlock* notice = nullptr;
  // Finds the caption by the notice text itself, which therefore has to be in place before the
  // animation changes.
  for (CaptionBlock* caption : rig.view->findChildren<CaptionBlock*>())
    if (caption->label()->text() == *CelebrationTypography::overflowNotice(long_)) notice = caption;
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->isHidden());

  // QComboBox emits activated only when a user chooses an entry, not on setCurrentIndex(), so the
  // test emits it to stand for that choice.
  Q_EMIT rig.picker("Animation")->activated(1);  // "Scroll across"
  const CelebrationStyle style = *rig.workspace->draft().style;
  EXPECT_EQ(style.motion, "Marquee");
  EXPECT_EQ(style.template_, "Spotlight");  // the rest of the default style stored with it
  EXPECT_EQ(style.fit, "Fit");
  EXPECT_TRUE(style.flair);
  EXPECT_FALSE(rig.sliderBlock("Animation speed")->isHidden());
  // The name is as long as before; only the animation changed. Text that scrolls across does not
  // have to fit, so the notice goes away.
  EXPECT_TRUE(notice->isHidden());

  // The picker's label and the stored value differ: "Avenir Condensed" is kept as "Condensed",
  // just as "Scroll across" is kept as "Marquee".
  Q_EMIT rig.picker("Font")->activated(3);
  EXPECT_EQ(rig.workspace->draft().font, "Condensed");
  // A font no entry offers: no selection, and the stored value stays.
  Scene older = rig.workspace->draft();
  older.font = "Comic";
  rig.workspace->setDraft(older);
  EXPECT_EQ(rig.picker("Font")->currentIndex(), -1);
  rig.view->refresh();
  EXPECT_EQ(rig.workspace->draft().font, "Comic");

  named<QCheckBox>(rig.view, "")->click();  // "Decorative flourish"
  EXPECT_FALSE(rig.workspace->draft().style->flair);

  Scene accent = rig.workspace->draft();
  accent.accent = "#e7b867";
  rig.workspace->setDraft(accent);
  EXPECT_EQ(rig.well("Accent colour")->shownColor(), QColor(0xE7, 0xB8, 0x67));
  // Showing a colour leaves the stored text alone, lower case included. Only a pick writes, and it
  // writes upper-case hex.
  EXPECT_EQ(rig.workspace->draft().accent, "#e7b867");
  rig.well("Accent colour")->pick(QColor(0x12, 0xAB, 0xEF));
  EXPECT_EQ(rig.workspace->draft().accent, "#12ABEF");

  EXPECT_FALSE(rig.workspace->live().has_value());
  EXPECT_FALSE(rig.workspace->outputOpen());
}

TEST(TextPanel, TypingEditsTheDraftAndItsPrivatePreview) {
  TextRig rig;
  QLineEdit* name = rig.field("MESSAGE / BIRTHDAY NAME");
  OutputView* preview = rig.panel->previewCanvas();
  ASSERT_NE(preview, nullptr);
  // Later counts are compared with this one, because building the panel may already have drawn the
  // preview.
  const int drawn = preview->redrawCounts().typography;
  // With everything selected the first key replaces the default name instead of adding to it.
  name->selectAll();
  QTest::keyClicks(name, "Mia");
  EXPECT_EQ(rig.workspace->draft().name, "Mia");
  EXPECT_EQ(name->cursorPosition(), 3);
  // Gives the event loop a turn so that the pending redraw can run. The draft itself is already up
  // to date before this.
  QTest::qWait(0);
  EXPECT_EQ(preview->redrawCounts().typography, drawn + 1);  // three keystrokes, drawn once

  // A hidden panel's preview catches up when the panel is shown again.
  rig.windows->hide(OperatorModule::text);
  rig.typeName("Noor");
  QTest::qWait(0);
  EXPECT_EQ(preview->redrawCounts().typography, drawn + 1);
  rig.windows->prepareModule(OperatorModule::text, true);
  // There is no wait before this check: the catch-up drawing has to be done by the time
  // prepareModule() returns.
  EXPECT_EQ(preview->redrawCounts().typography, drawn + 2);

  name->selectAll();
  // The 200 characters are cut to 180 both in the draft and in the field, so the two never
  // disagree about the name.
  name->insert(QString(200, 'x'));  // a paste
  EXPECT_EQ(rig.workspace->draft().name, QString(180, 'x'));
  EXPECT_EQ(name->text(), QString(180, 'x'));
  EXPECT_FALSE(rig.workspace->live().has_value());
}

TEST(TextBottomBar, ApplyAndTheTextSwitch) {
  // The rule for Apply: never while busy, even if all else would allow it. In follow mode it needs
  // an active guest or something that can be shown, and either is enough. The other modes need
  // neither, as the last two rows show with both false.
  struct Case {
    bool busy;
    PerformanceMode mode;
    bool guest;
    bool canShow;
    bool enabled;
  } cases[] = {
      {true, PerformanceMode::standalone, false, true, false},
      {true, PerformanceMode::follow, true, true, false},
      {false, PerformanceMode::follow, false, false, false},
      {false, PerformanceMode::follow, true, false, true},
      {false, PerformanceMode::follow, false, true, true},
      {false, PerformanceMode::standalone, false, false, true},
      {false, PerformanceMode::karaoke, false, false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextBottomBar::applyEnabled(c.busy, c.mode, c.guest, c.canShow), c.enabled)
        << c.busy << int(c.mode) << c.guest << c.canShow;

  TextRig rig;
  QPushButton* apply = rig.bar->applyButton()->button();
  QPushButton* text = rig.bar->textButton()->button();
  EXPECT_EQ(apply->text(), "Apply to screen");
  EXPECT_EQ(text->text(), "Hide text");
  EXPECT_EQ(text->toolTip(), "Changes only committed text; draft edits stay private");
  EXPECT_TRUE(apply->isEnabled());
  // No refresh is called between these steps, so the button has to follow the workspace and guest
  // by itself.
  rig.workspace->setBusy(true);
  EXPECT_FALSE(apply->isEnabled());
  rig.workspace->setBusy(false);
  rig.workspace->setMode(PerformanceMode::follow);
  EXPECT_FALSE(apply->isEnabled());
  rig.guest->setActive(true);
  EXPECT_TRUE(apply->isEnabled());
  // Back to standalone with no guest, so that the shortcut and the text switch below start from
  // the plain state.
  rig.guest->setActive(false);
  rig.workspace->setMode(PerformanceMode::standalone);

  // Ctrl+T in the Text panel is Take.
  QWidget* window = rig.windows->panel(OperatorModule::text);
  // Qt matches a window's shortcuts only while that window is active, so this has to come before
  // the key.
  QApplication::setActiveWindow(window);
  QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(rig.workspace->status(), "Text/photo layer taken. Audience output remains closed.");

  text->click();
  EXPECT_FALSE(rig.workspace->textEnabled());
  EXPECT_EQ(text->text(), "Show text");
  text->click();
  EXPECT_TRUE(rig.workspace->textEnabled());
  EXPECT_EQ(text->text(), "Hide text");
}

}  // namespace
}  // namespace glowmark

namespace glowmark {
namespace {

TEST(TextPanel, DesignStyleRestylesThroughTheWorkspaceAndExportWritesTheOverlay) {
  TextRig rig;
  QComboBox* style = rig.picker("Design style");
  ASSERT_NE(style, nullptr);
  QStringList entries;
  for (int i = 0; i < style->count(); ++i) entries.append(style->itemText(i));
  EXPECT_EQ(entries, (QStringList{"Spotlight", "Editorial", "Neon", "Classic"}));
  EXPECT_EQ(style->currentText(), "Spotlight");

  // Index 1 is "Editorial". The choice sets the template together with its font and accent colour,
  // while animation, fit and flourish keep their values.
  style->activated(1);
  const Scene& draft = rig.workspace->draft();
  ASSERT_TRUE(draft.style);
  EXPECT_EQ(draft.style->template_, "Editorial");
  EXPECT_EQ(draft.style->motion, "Still");
  EXPECT_EQ(draft.style->fit, "Fit");
  EXPECT_TRUE(draft.style->flair);
  EXPECT_EQ(draft.font, "Condensed");
  EXPECT_EQ(draft.accent, "#F19CBB");
  EXPECT_EQ(rig.workspace->status(),
            "Editorial styling applied to draft. Media and live output are unchanged.");
  // The other controls show the new font and accent because they are read from the draft, not set
  // by the style picker.
  EXPECT_EQ(rig.picker("Font")->currentText(), "Avenir Condensed");
  EXPECT_EQ(rig.well("Accent colour")->shownColor(), QColor(0xF1, 0x9C, 0xBB));
  // A template the picker does not offer shows no selection and stays.
  Scene odd = rig.workspace->draft();
  odd.style->template_ = "Retro";
  rig.workspace->setDraft(odd);
  EXPECT_EQ(style->currentIndex(), -1);
  EXPECT_EQ(rig.workspace->draft().style->template_, "Retro");

  // Export PNG…: the draft's text on a transparent picture, into the file chosen.
  QTemporaryDir folder;
  std::vector<SaveRequest> asked;
  // Stands in for the save dialog. Each request is recorded, so the test can tell later whether a
  // file was asked for at all.
  rig.workspace->setSaveChooser([&](const SaveRequest& request) -> std::optional<QString> {
    asked.push_back(request);
    return folder.filePath("overlay.png");
  });
  QPushButton* exportButton = nullptr;
  for (QPushButton* button : rig.view->findChildren<QPushButton*>())
    if (button->text() == "Export PNG…") exportButton = button;
  ASSERT_NE(exportButton, nullptr);
  exportButton->click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].fileName, "Glowmark-overlay.png");
  EXPECT_EQ(rig.workspace->status(), "Transparent PNG exported: overlay.png");
  const QImage written(folder.filePath("overlay.png"));
  EXPECT_EQ(written.size(), QSize(1920, 1080));
  EXPECT_TRUE(written.hasAlphaChannel());
  // A point near the corner, away from the text, so it shows the bare background.
  EXPECT_EQ(qAlpha(written.pixel(5, 5)), 0);

  // Text that does not fit is refused with the notice, without a panel.
  rig.typeName(QString(170, QLatin1Char('W')));
  ASSERT_TRUE(CelebrationTypography::overflowNotice(rig.workspace->draft()));
  exportButton->click();
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(rig.workspace->status(), *CelebrationTypography::overflowNotice(rig.workspace->draft()));
}

}  // namespace
}  // namespace glowmark
