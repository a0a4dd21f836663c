/*
 * Checks the layout of the prepared file dialogs, that they leave no history on disk, and which
 * folder counts as the user's videos folder. The tests make a test::ThrowawayHome before anything
 * else and compare against paths below it. Dialogs are shown but never run modally, so no user is
 * needed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QSettings>

#include "platform/dialogs/FileDialogs.h"
#include "support/ThrowawayHome.h"

namespace glowmark::platform {
namespace {

TEST(FileDialogs, TheMessageIsTheDialogsFirstRowAndQtsControlsStayBelowIt) {
  test::ThrowawayHome home;
  QFileDialog dialog;
  QLabel* label = prepareFileDialog(dialog, "Choose a photo or video. Originals stay unchanged.");
  // The message is a row in Qt's own layout, and the controls below are found as child widgets; a
  // native dialog offers neither.
  EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(label->text(), "Choose a photo or video. Originals stay unchanged.");
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_TRUE(label->wordWrap());
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  ASSERT_NE(grid, nullptr);
  int row = -1, column = -1, rows = 0, columns = 0;
  grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
  EXPECT_EQ(row, 0);
  // The label spans the full width, so no control can stand beside it in the first row.
  EXPECT_EQ(columns, grid->columnCount());
  dialog.show();
  // Positions are settled only after the layout has run, so this comes before they are compared.
  dialog.layout()->activate();
  for (const char* name : {"lookInCombo", "sidebar", "fileNameEdit", "buttonBox"}) {
    auto* control = dialog.findChild<QWidget*>(name);
    ASSERT_NE(control, nullptr) << name;
    // The controls may sit inside nested widgets, so their position is mapped to the dialog, the
    // label's own frame of reference.
    EXPECT_GT(control->mapTo(&dialog, QPoint(0, 0)).y(), label->geometry().bottom()) << name;
  }
}

TEST(FileDialogs, NoDialogWritesAHistoryFileAnywhere) {
  test::ThrowawayHome home;
  ASSERT_TRUE(QDir().mkpath(home.path("Videos/party")));
  // Comes before the first dialog is made, so that nothing can be written ahead of it.
  keepDialogHistoryInMemory();
  {
    // The inner block destroys the dialogs before the home is listed, so anything saved on
    // destruction would be noticed too.
    QFileDialog open;
    prepareFileDialog(open, "Choose a video.");
    open.setDirectory(home.path("Videos/party"));
    open.show();
    QCoreApplication::processEvents();
    open.setDirectory(home.path("Videos"));
    open.reject();
    QFileDialog save;
    prepareFileDialog(save, "Save the recording.");
    save.setAcceptMode(QFileDialog::AcceptSave);
    save.setDirectory(home.path("Videos"));
    save.show();
    QCoreApplication::processEvents();
    save.reject();
    QColorDialog colours;
    colours.setOption(QColorDialog::DontUseNativeDialog);
    // Custom colours are something Qt remembers between runs as well, so one is changed here.
    QColorDialog::setCustomColor(0, Qt::red);
  }
  QCoreApplication::processEvents();
  // Exactly the two folders made above: one extra file or folder would fail this.
  EXPECT_EQ(home.entries(), (QStringList{"Videos", "Videos/party"}));
  // Wherever Qt would keep it, there is no such file.
  EXPECT_FALSE(QFile::exists(QSettings(QSettings::UserScope, "QtProject").fileName()));
  QSettings probe(QSettings::UserScope, "QtProject");
  probe.setValue("FileDialog/lastVisited", "file:///somewhere");
  // setValue only changes memory; sync attempts the write, and its failure shows in status().
  probe.sync();
  EXPECT_NE(probe.status(), QSettings::NoError) << "the history cannot be written at all";
  EXPECT_EQ(home.entries(), (QStringList{"Videos", "Videos/party"}));
}

TEST(FileDialogs, TheVideosFolderIsTheUsersWhenItExistsElseHome) {
  const struct {
    const char* name;
    const char* userDirs;  // the XDG user-dirs file, none when empty
    const char* folder;    // made below home, none when empty
    const char* expected;  // below home
  } cases[] = {
      {"the usual Videos folder", "", "Videos", "Videos"},
      {"no Videos folder", "", "", ""},
      {"a renamed videos folder", "XDG_VIDEOS_DIR=\"$HOME/Clips\"\n", "Clips", "Clips"},
      {"a renamed folder that is missing", "XDG_VIDEOS_DIR=\"$HOME/Clips\"\n", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ThrowawayHome home;
    // An empty string starts with its terminating zero, so such a case writes no user-dirs file.
    if (*c.userDirs) {
      ASSERT_TRUE(QDir().mkpath(home.path(".config")));
      QFile dirs(home.path(".config/user-dirs.dirs"));
      ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
      dirs.write(c.userDirs);
    }
    if (*c.folder) {
      ASSERT_TRUE(QDir().mkpath(home.path(c.folder)));
    }
    // An empty expectation means home itself. canonicalPath resolves links and is empty for a
    // folder that does not exist, so returning the missing Clips folder would fail here.
    EXPECT_EQ(QDir(videosFolder()).canonicalPath(), QDir(home.path(c.expected)).canonicalPath());
  }
}

}  // namespace
}  // namespace glowmark::platform
