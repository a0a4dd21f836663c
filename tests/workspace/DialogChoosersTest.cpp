// The open and save panels on screen, driven headless: each says its message in its own text,
// a guest video is looked for in the videos folder, and no panel leaves a history file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>

#include "support/ThrowawayHome.h"
#include "workspace/FileChooser.h"
#include "workspace/SaveChooser.h"

namespace glowmark {
namespace {

struct Seen {
  QString message;
  QString folder;
};

// Once the panel is up: what it shows, then the name typed into it and Open, or Cancel without one.
void answerPanel(Seen& seen, const QString& typed) {
  QTimer::singleShot(0, qApp, [&seen, typed] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    if (auto* label = dialog->findChild<QLabel*>("dialogMessage")) seen.message = label->text();
    seen.folder = dialog->directory().absolutePath();
    if (typed.isEmpty()) return dialog->reject();
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

TEST(DialogChoosers, OpenPanelsSayTheirMessageAndAGuestVideoStartsInTheVideosFolder) {
  test::ThrowawayHome home;
  ASSERT_TRUE(QDir().mkpath(home.path("Videos")));
  QFile movie(home.path("Videos/guest.mp4"));
  ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
  movie.close();
  const QStringList before = home.entries();
  const std::unique_ptr<FileChooser> chooser = makeDialogFileChooser();

  Seen seen;
  answerPanel(seen, "guest.mp4");
  EXPECT_EQ(chooser->choose({.kind = FileKind::movies, .message = "Choose a guest video."}),
            QStringList{home.path("Videos/guest.mp4")});
  EXPECT_EQ(seen.message, "Choose a guest video.");
  EXPECT_EQ(seen.folder, home.path("Videos"));

  answerPanel(seen, {});
  EXPECT_TRUE(
      chooser->choose({.kind = FileKind::images, .message = "Choose this workspace’s DJ logo."}).isEmpty());
  EXPECT_EQ(seen.message, "Choose this workspace’s DJ logo.");

  EXPECT_EQ(home.entries(), before);
  EXPECT_FALSE(QFile::exists(QSettings(QSettings::UserScope, "QtProject").fileName()));
}

TEST(DialogChoosers, TheSavePanelSaysItsMessageAndLeavesNoHistoryFile) {
  test::ThrowawayHome home;
  ASSERT_TRUE(QDir().mkpath(home.path("Videos")));
  const QStringList before = home.entries();
  const SaveChooser chooser = fileDialogSaveChooser();
  Seen seen;
  answerPanel(seen, home.path("Videos/set"));
  const std::optional<QString> chosen = chooser({.message = "Record the programme",
                                                 .fileName = "Glowmark-set.mp4",
                                                 .typeName = "MPEG-4 movie",
                                                 .suffix = "mp4"});
  EXPECT_EQ(chosen, home.path("Videos/set.mp4"));
  EXPECT_EQ(seen.message, "Record the programme");
  EXPECT_EQ(home.entries(), before) << "the panel only names the file; it writes nothing";
  EXPECT_FALSE(QFile::exists(QSettings(QSettings::UserScope, "QtProject").fileName()));
}

}  // namespace
}  // namespace glowmark
