/*
 * Drives the Images panel through its own buttons, sliders and pickers, then checks what it shows
 * and what reaches the workspace, the output, the follow engine and the cloud. The rig puts two
 * fakes of its own into the ports before it starts: one counts fallback loop requests, the other
 * records uploads. A file choice is queued on the chooser before the click that asks for it, and a
 * loaded picture needs settle() before its effect can be read. A value changed directly on a fake
 * shows in the panel after a refresh signal or another workspace change.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "PanelRig.h"
#include "operator/ImagesPanel.h"
#include "operator/LineLimitedText.h"
#include "scene/RizirazavError.h"

namespace glowmark {
namespace {

using test::buttonNamed;
using test::shown;
using test::sliderNamed;

// A follow engine whose fallback loop cannot be forgotten, counting the choices asked for.
class LoopFollow : public test::FakeFollow {
 public:
  QString label = QStringLiteral("No fallback video selected");
  int chooses = 0, removals = 0;
  bool refuseRemoval = false;
  QString fallbackLabel() const override { return label; }
  void chooseFallbackVideo() override { ++chooses; }
  void setFallbackVideo(const std::optional<QString>& path) override {
    // Removing the loop means passing no path, so a call that carries one fails the test here.
    EXPECT_FALSE(path.has_value());
    // Counted before the throw, so a refused removal still registers as an attempt.
    ++removals;
    if (refuseRemoval) throw RizirazavError::message("Permission store is read-only");
  }
};

// Accepts a cutout for exactly one photo path and records each upload as the PNG bytes paired with
// the original's path.
class UploadCloud : public test::FakeCloud {
 public:
  QString uploadable;
  std::vector<std::pair<QByteArray, QString>> uploads;
  bool canUploadCutout(const QString& path) const override { return path == uploadable; }
  void uploadCutout(const QByteArray& png, const QString& original) override {
    uploads.emplace_back(png, original);
  }
};

struct ImagesRig : test::PanelRig {
  // NiceMock keeps gMock quiet about calls the tests set no expectation for. The typed pointer
  // stays here so tests can steer the engine after it goes into ports.
  LoopFollow* follow = new testing::NiceMock<LoopFollow>;
  UploadCloud* cloud = new UploadCloud;
  OperatorView* view = nullptr;
  ImagesPanel* panel = nullptr;

  ImagesRig() {
    // The ports are raw pointers, so the default fakes are deleted by hand before they are
    // replaced. Both swaps come before start(), and the view and panel are fetched after it.
    delete ports.follow;
    ports.follow = follow;
    delete ports.cloud;
    ports.cloud = cloud;
    start();
    view = PanelRig::view(OperatorModule::images);
    panel = qobject_cast<ImagesPanel*>(view->content());
  }
  QPushButton* button(const QString& text) const { return buttonNamed(view, text); }
  // Changes a copy of the draft and hands it back with a single setDraft, so an edit to several
  // fields arrives as one write.
  void edit(const std::function<void(Scene&)>& change) {
    Scene draft = workspace->draft();
    change(draft);
    workspace->setDraft(draft);
  }
};

TEST(ImagesPanel, TheLogoIsEditedPrivatelyAndReachesTheProgrammeOnlyWhenApplied) {
  ImagesRig rig;
  ASSERT_NE(rig.panel, nullptr);
  const QStringList texts = test::labelTexts(rig.view);
  for (const char* text :
       {"DJ LOGO · REMEMBERED FOR THIS WORKSPACE", "AUDIO-ONLY TRACKS · FALLBACK VIDEO",
        "03 / VIDEO, PHOTO & FLYER",
        "An independent muted loop is used only when Serato’s loaded track has no music video. It follows "
        "the "
        "mix, not the song’s playhead.",
        "Photos stay above the background video. Files remain on this computer; originals are unchanged."})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
  ASSERT_NE(rig.button("Choose logo…"), nullptr);
  EXPECT_FALSE(rig.button("Apply logo")->isEnabled());
  EXPECT_TRUE(rig.button("Hide logo")->isEnabled());
  // Without a logo picture the size slider is hidden, which is why its value is read further down,
  // after the choice.
  EXPECT_FALSE(shown(sliderNamed(rig.view, "Logo size")));

  // The answer has to be queued before the click, because the click is what consumes it.
  rig.chooser->answers.push_back({rig.picture("logo.png")});
  rig.button("Choose logo…")->click();
  rig.settle();  // the picture is checked off the main thread
  EXPECT_EQ(rig.workspace->status(),
            "DJ logo prepared. Apply logo to keep it across designs and app restarts.");
  EXPECT_TRUE(rig.button("Apply logo")->isEnabled());
  SliderBlock* size = sliderNamed(rig.view, "Logo size");
  EXPECT_TRUE(shown(size));
  EXPECT_EQ(size->percentLabel()->text(), "16%");
  EXPECT_EQ(sliderNamed(rig.view, "Logo left / right")->percentLabel()->text(), "85%");
  EXPECT_TRUE(shown(sliderNamed(rig.view, "Logo down / up")));

  // Moving a slider edits only the editable logo; the output hears of it on Apply.
  EXPECT_CALL(*rig.ports.output, setDJLogo(testing::_)).Times(0);
  // The slider's lowest position is not size zero: value 0 gives a size of 0.04, shown as 4%.
  size->slider()->setValue(0);
  EXPECT_DOUBLE_EQ(rig.workspace->logo().size, 0.04);
  EXPECT_EQ(size->percentLabel()->text(), "4%");
  // Checks the "no calls" expectation now and clears it, so the count set next starts from zero.
  testing::Mock::VerifyAndClearExpectations(rig.ports.output);
  // One call for each of the three clicks below: Apply, Hide, then Apply again. The total is
  // checked when the mock is destroyed.
  EXPECT_CALL(*rig.ports.output, setDJLogo(testing::_)).Times(3);
  rig.button("Apply logo")->click();
  EXPECT_EQ(rig.workspace->status(), "DJ logo applied and saved for this workspace.");

  // Hide logo, then Apply logo: the logo stays hidden.
  rig.button("Hide logo")->click();
  EXPECT_FALSE(rig.workspace->logo().enabled);
  EXPECT_EQ(rig.workspace->status(), "DJ logo hidden; preference saved.");
  rig.button("Apply logo")->click();
  EXPECT_EQ(rig.workspace->status(), "DJ logo hidden; preference saved.");
}

TEST(ImagesPanel, ItemsFollowTheDraftsMedia) {
  ImagesRig rig;
  // Returns the first visible line-limited text with the given start, or an empty string when
  // there is none. An empty answer therefore also covers a caption that exists but is hidden.
  const auto caption = [&rig](const QString& start) -> QString {
    for (LineLimitedText* text : rig.view->findChildren<LineLimitedText*>())
      if (shown(text) && text->text().startsWith(start)) return text->text();
    return {};
  };
  QCheckBox* useCutout = nullptr;
  for (QCheckBox* box : rig.view->findChildren<QCheckBox*>())
    if (box->text() == "Use subject cutout") useCutout = box;
  ASSERT_NE(useCutout, nullptr);

  // Nothing chosen.
  EXPECT_EQ(caption("No media"), "No media selected");
  EXPECT_TRUE(caption("Background: ").isEmpty());
  EXPECT_FALSE(rig.button("Remove photo background")->isEnabled());
  EXPECT_FALSE(rig.button("Remove photo")->isEnabled());
  // Clear media stays enabled with nothing chosen, unlike the two removal buttons.
  EXPECT_TRUE(rig.button("Clear media")->isEnabled());
  EXPECT_FALSE(shown(useCutout));
  EXPECT_FALSE(shown(rig.panel->positionMenuButton()));
  EXPECT_FALSE(shown(sliderNamed(rig.view, "Subject size")));

  // A video only: its name, no subject controls, no photo to remove.
  rig.edit([](Scene& d) { d.videoPath = "/media/clips/intro.mov"; });
  // The caption is the file name without its folders: /media/clips/intro.mov reads intro.mov.
  EXPECT_EQ(caption("intro"), "intro.mov");
  EXPECT_FALSE(rig.button("Remove photo")->isEnabled());
  EXPECT_FALSE(shown(rig.panel->positionMenuButton()));

  // A photo through the open panel, and a flyer background.
  rig.chooser->answers.push_back({rig.picture("guest.png")});
  rig.button("Photo / video…")->click();
  rig.settle();  // the picture is checked off the main thread
  EXPECT_EQ(rig.workspace->status(), "Photo overlay loaded. Background video is unchanged.");
  rig.chooser->answers.push_back({rig.picture("flyer.png")});
  rig.button("Flyer background…")->click();
  rig.settle();
  EXPECT_EQ(caption("Background: "), "Background: flyer.png");
  EXPECT_TRUE(rig.button("Remove photo background")->isEnabled());
  EXPECT_TRUE(rig.button("Remove photo")->isEnabled());
  EXPECT_TRUE(shown(rig.panel->positionMenuButton()));
  EXPECT_TRUE(shown(sliderNamed(rig.view, "Subject down / up")));
  // A photo alone does not bring up the cutout switch; that needs cutout data in the draft.
  EXPECT_FALSE(shown(useCutout));

  // While busy: the first removal button reads "Processing…" and waits.
  rig.workspace->setBusy(true);
  // The button is looked up by its new text, since "Remove photo background" no longer names it
  // while the workspace is busy.
  ASSERT_NE(rig.button("Processing…"), nullptr);
  EXPECT_FALSE(rig.button("Processing…")->isEnabled());
  EXPECT_TRUE(rig.button("Remove photo")->isEnabled());
  rig.workspace->setBusy(false);

  // A cut-out: the toggle, and the upload only while the companion may take it.
  const QString photo = *rig.workspace->draft().imagePath;
  rig.edit([](Scene& d) { d.cutoutPNG = QByteArray("png"); });
  EXPECT_TRUE(shown(useCutout));
  // The pointer is kept so that the same button can be checked after it has been hidden.
  QPushButton* upload = rig.button("Save cutout to workspace");
  ASSERT_NE(upload, nullptr);
  EXPECT_TRUE(shown(upload));
  EXPECT_FALSE(upload->isEnabled());
  rig.cloud->uploadable = photo;
  // Setting the fake's field tells nobody. Any status change makes the panel ask canUploadCutout
  // again, and the button follows.
  rig.workspace->setStatus("refresh");
  EXPECT_TRUE(upload->isEnabled());
  upload->click();
  ASSERT_EQ(rig.cloud->uploads.size(), 1u);
  EXPECT_EQ(rig.cloud->uploads[0], std::make_pair(QByteArray("png"), photo));
  useCutout->click();
  EXPECT_TRUE(rig.workspace->draft().useCutout);

  // A cut-out without its photo: toggle and subject controls, no upload, "Remove photo" on.
  rig.edit([](Scene& d) { d.imagePath.reset(); });
  EXPECT_TRUE(shown(useCutout));
  EXPECT_FALSE(shown(upload));
  EXPECT_TRUE(shown(rig.panel->positionMenuButton()));
  EXPECT_TRUE(rig.button("Remove photo")->isEnabled());
  rig.button("Remove photo")->click();
  // "Remove photo" drops the cutout too, even when the photo path was already gone.
  EXPECT_FALSE(rig.workspace->draft().cutoutPNG);

  rig.button("Clear media")->click();
  EXPECT_EQ(caption("No media"), "No media selected");
  EXPECT_TRUE(caption("Background: ").isEmpty());
}

TEST(ImagesPanel, PositionPresetsMoveOnlyTheSubjectInOneWrite) {
  ImagesRig rig;
  rig.edit([](Scene& d) {
    d.imagePath = "/photos/guest.png";
    // The text gets a place of its own first, so a preset that also moved the text would show up
    // in the comparison.
    d.positionText("Top right");
  });
  const OverlayGeometry text = rig.workspace->draft().layoutGeometry();
  QMenu* menu = rig.panel->positionMenu();
  QStringList names;
  for (QAction* action : menu->actions()) names.append(action->text());
  // The menu must offer the geometry's presets under the same names and in the same order.
  EXPECT_EQ(names, OverlayGeometry::presets());
  struct Case {
    const char* name;
    double scale, x, imageY;
  } cases[] = {{"Top left", 0.35, -0.9, 0.7},
               {"Centre", 0.65, 0, 0},
               {"Lower third", 0.35, 0, -0.7},
               {"Bottom right", 0.35, 0.9, -0.7}};
  for (const Case& c : cases) {
    // A new spy for each case counts just that case's writes. Scale and both offsets change
    // together, so a field-by-field update would give more than one.
    QSignalSpy writes(rig.workspace.get(), &Workspace::draftChanged);
    for (QAction* action : menu->actions())
      if (action->text() == c.name) action->trigger();
    EXPECT_EQ(writes.count(), 1) << c.name;
    const Scene& d = rig.workspace->draft();
    EXPECT_DOUBLE_EQ(d.subjectScale, c.scale) << c.name;
    EXPECT_DOUBLE_EQ(d.subjectX, c.x) << c.name;
    EXPECT_DOUBLE_EQ(d.layoutGeometry().imageY, c.imageY) << c.name;
    EXPECT_DOUBLE_EQ(d.layoutGeometry().textX, text.textX) << c.name;
    EXPECT_DOUBLE_EQ(d.layoutGeometry().textY, text.textY) << c.name;
  }
  // The last case, "Bottom right", left the scale at 0.35, so the slider must have followed the
  // menu to 35%.
  EXPECT_EQ(sliderNamed(rig.view, "Subject size")->percentLabel()->text(), "35%");

  // The backdrop picker: its three names; a name of none of them shows no selection and stays.
  auto* backdrop = test::named<QComboBox>(rig.view, "Backdrop");
  ASSERT_NE(backdrop, nullptr);
  EXPECT_EQ(backdrop->currentText(), "Midnight");
  // Emitted by hand, as Qt sends activated for a user's choice and not for setCurrentIndex. The
  // panel must act on the index the signal carries.
  backdrop->activated(1);
  EXPECT_EQ(rig.workspace->draft().background, "Warm amber");
  rig.edit([](Scene& d) { d.background = "Ocean"; });
  EXPECT_EQ(backdrop->currentIndex(), -1);
  EXPECT_EQ(rig.workspace->draft().background, "Ocean");
}

TEST(ImagesPanel, TheFallbackLoopIsTheFollowEnginesAndAFailedRemovalIsReported) {
  ImagesRig rig;
  EXPECT_EQ(rig.panel->fallbackLabel()->text(), "No fallback video selected");
  rig.button("Choose loop…")->click();
  EXPECT_EQ(rig.follow->chooses, 1);
  rig.follow->label = "Fallback loop: rain.mov";
  // The engine's signal is what makes the panel read the label again; changing the string alone
  // would not.
  Q_EMIT rig.follow->operatorRefresh();
  EXPECT_EQ(rig.panel->fallbackLabel()->text(), "Fallback loop: rain.mov");

  rig.button("Remove loop")->click();
  EXPECT_EQ(rig.follow->removals, 1);
  // A removal that succeeds leaves the status line untouched.
  EXPECT_EQ(rig.workspace->status(), Workspace::initialStatus());
  rig.follow->refuseRemoval = true;
  rig.button("Remove loop")->click();
  // The exception is caught on the way from the engine, and its message becomes the status word
  // for word.
  EXPECT_EQ(rig.workspace->status(), "Permission store is read-only");
}

}  // namespace
}  // namespace glowmark
