// The video-access open panel, driven headless as the operator would: where it opens, what it
// says, what Open takes, and that it leaves no history behind.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "follow/SeratoMediaPanel.h"
#include "support/ThrowawayHome.h"

namespace glowmark {
namespace {

// Grant request: with `directories` and `multiple` set, Open may return folders and several names
// at once, and the panel has a button that grants the shown folder.
const SeratoMediaPanelRequest kGrant{
    .message =
        "Choose your video folder or individual videos once for this workspace. Matching "
        "Serato-loaded videos in this access will load automatically; private app caches stay excluded.",
    .directories = true,
    .multiple = true};
// Both flags are left at their defaults. The tests below rely on that meaning one movie only: no
// folder button, and a typed folder is entered instead of returned.
const SeratoMediaPanelRequest kFallback{
    .message =
        "Choose a silent visual loop for audio-only Serato tracks. It is independent of the song and "
        "saved only for this workspace."};

// A home with a Videos folder of two movies and a folder of clips.
struct VideosHome {
  // The dialog takes its starting folder from this home, so a test has to create it before the
  // dialog.
  test::ThrowawayHome home;
  VideosHome() {
    QDir().mkpath(videos("Clips"));
    for (const char* name : {"a.mp4", "b.mp4", "Clips/c.mp4"}) {
      // The movies are empty files, since the tests need only their names to exist. Clips is made
      // first because opening a file does not create its parent folder.
      QFile file(videos(name));
      file.open(QIODevice::WriteOnly);
    }
  }
  // An empty name gives the folder itself without a trailing slash, so the result compares equal
  // to `absolutePath()`.
  QString videos(const QString& name = {}) const {
    return name.isEmpty() ? home.path("Videos") : home.path("Videos/" + name);
  }
  QUrl url(const QString& name = {}) const { return QUrl::fromLocalFile(videos(name)); }
};

// Fills the name field of Qt's own file dialog, found by its object name. A failed ASSERT leaves
// only this helper, and the calling test goes on.
void type(SeratoMediaDialog& dialog, const QString& text) {
  auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(field, nullptr);
  field->setText(text);
}

TEST(SeratoMediaDialog, OpensInTheVideosFolderAndSaysWhatItIsFor) {
  VideosHome home;
  SeratoMediaDialog dialog(kGrant);
  EXPECT_EQ(dialog.directory().absolutePath(), home.videos());
  // The other tests reach into Qt's widgets by object name, and a native dialog would have none of
  // them.
  EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
  ASSERT_NE(dialog.messageLabel(), nullptr);
  EXPECT_EQ(dialog.messageLabel()->text(), kGrant.message);
  EXPECT_TRUE(dialog.windowTitle().isEmpty() || !dialog.windowTitle().contains("Serato"))
      << "the message is the dialog's text, not its title";

  test::ThrowawayHome bare;  // no Videos folder at all
  SeratoMediaDialog fallback(kFallback);
  EXPECT_EQ(fallback.directory().absolutePath(), bare.path());
  EXPECT_EQ(fallback.messageLabel()->text(), kFallback.message);
  EXPECT_EQ(fallback.grantFolderButton(), nullptr) << "the loop is one movie, never a folder";
}

TEST(SeratoMediaDialog, OpenTakesTheTypedNamesAndNothingWhenNothingIsNamed) {
  const struct {
    const char* name;
    const char* typed;
    bool accepted;
    // Compared as an ordered list, so two quoted names must come back in the order typed.
    QStringList chosen;  // below Videos
  } cases[] = {
      {"one movie", "b.mp4", true, {"b.mp4"}},
      {"a folder", "Clips", true, {"Clips"}},
      {"two quoted movies", "\"a.mp4\" \"b.mp4\"", true, {"a.mp4", "b.mp4"}},
      {"a movie in a folder", "Clips/c.mp4", true, {"Clips/c.mp4"}},
      {"a name that names nothing", "missing.mp4", false, {}},
      {"one good name and one missing", "\"a.mp4\" \"missing.mp4\"", false, {}},
      {"nothing typed or selected", "", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideosHome home;
    SeratoMediaDialog dialog(kGrant);
    type(dialog, c.typed);
    // A new dialog's result is Rejected, so a refused accept() leaves it there. One missing name
    // refuses the whole entry: with "a.mp4" "missing.mp4", the existing a.mp4 is not returned
    // either.
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    QList<QUrl> expected;
    for (const QString& name : c.chosen) expected.append(home.url(name));
    EXPECT_EQ(dialog.chosen(), expected);
  }
}

TEST(SeratoMediaDialog, TheShownFolderIsGrantedOnlyByTheButtonThatNamesIt) {
  VideosHome home;
  SeratoMediaDialog dialog(kGrant);
  ASSERT_NE(dialog.folderLine(), nullptr);
  // Only the end is compared, because the line may hold words before the path.
  EXPECT_TRUE(dialog.folderLine()->text().endsWith(home.videos()))
      << dialog.folderLine()->text().toStdString();
  dialog.accept();  // nothing selected
  EXPECT_NE(dialog.result(), QDialog::Accepted);

  // The line must follow navigation, since the button grants the folder shown at the moment of the
  // click.
  dialog.setDirectory(home.videos("Clips"));
  EXPECT_TRUE(dialog.folderLine()->text().endsWith(home.videos("Clips")));
  dialog.grantFolderButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.chosen(), QList<QUrl>{home.url("Clips")});
}

TEST(SeratoMediaDialog, SelectedRowsAndTypedNamesAreTakenTogether) {
  VideosHome home;
  SeratoMediaDialog dialog(kGrant);
  auto* model = dialog.findChild<QFileSystemModel*>();
  auto* view = dialog.findChild<QTreeView*>("treeView");
  ASSERT_TRUE(model && view);
  // The folder is read on the model's own thread, and the view's sorting model fills in
  // after it: the row to select exists only once the view shows the folder's rows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= 3; }, 30000));
  view->selectionModel()->select(view->model()->index(0, 0, view->rootIndex()),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The path is read back from row 0 instead of assumed, so the test does not depend on whether
  // Clips or a movie sorts first.
  const QUrl selected = QUrl::fromLocalFile(
      view->model()->index(0, 0, view->rootIndex()).data(QFileSystemModel::FilePathRole).toString());
  type(dialog, "Clips/c.mp4");
  dialog.accept();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  // Selected rows come first, then typed names.
  EXPECT_EQ(dialog.chosen(), (QList<QUrl>{selected, home.url("Clips/c.mp4")}));
}

TEST(SeratoMediaDialog, TheLoopPanelTakesOneTypedMovieAndOpensATypedFolder) {
  VideosHome home;
  {
    SeratoMediaDialog dialog(kFallback);
    type(dialog, "a.mp4");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosen(), QList<QUrl>{home.url("a.mp4")});
  }
  // A new dialog, because the first was accepted. Typing a folder here moves the panel into it
  // without accepting, and the next name, c.mp4, is resolved against Clips.
  SeratoMediaDialog dialog(kFallback);
  type(dialog, "Clips");
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.directory().absolutePath(), home.videos("Clips"));
  type(dialog, "c.mp4");
  dialog.accept();
  EXPECT_EQ(dialog.chosen(), QList<QUrl>{home.url("Clips/c.mp4")});
}

TEST(SeratoMediaDialog, ANameThatNamesNothingIsSaidAndTheDialogStaysOpen) {
  // Both kinds of request must refuse and recover alike.
  for (const SeratoMediaPanelRequest& request : {kGrant, kFallback}) {
    VideosHome home;
    SeratoMediaDialog dialog(request);
    type(dialog, "missing.mp4");
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.chosen().isEmpty());
    EXPECT_FALSE(dialog.problemLine()->isHidden());
    EXPECT_EQ(dialog.problemLine()->text(), "Nothing is called “missing.mp4” in this folder.");
    // The same dialog is used again: a good name hides the message and is the only one returned.
    type(dialog, "a.mp4");
    dialog.accept();
    EXPECT_TRUE(dialog.problemLine()->isHidden());
    EXPECT_EQ(dialog.chosen(), QList<QUrl>{home.url("a.mp4")});
  }
}

TEST(SeratoMediaDialog, LeavesNoHistoryFile) {
  VideosHome home;
  // Taken after the Videos folder is made, so any later difference comes from the dialog.
  const QStringList before = home.home.entries();
  {
    SeratoMediaDialog dialog(kGrant);
    dialog.show();
    QCoreApplication::processEvents();
    dialog.setDirectory(home.videos("Clips"));
    type(dialog, "c.mp4");
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
  }
  // The dialog is destroyed by now. That matters because QFileDialog saves its state in its
  // destructor, so a check inside the block would come too early.
  QCoreApplication::processEvents();
  EXPECT_EQ(home.home.entries(), before);
  // Qt keeps the file dialog's history in the user settings of QtProject.
  EXPECT_FALSE(QFile::exists(QSettings(QSettings::UserScope, "QtProject").fileName()));
}

}  // namespace
}  // namespace glowmark
