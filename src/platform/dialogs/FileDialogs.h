#pragma once

#include <QString>

class QFileDialog;
class QLabel;

namespace glowmark::platform {

// Qt's own file and colour dialogs keep the folders the user visited, the
// places of the side bar and the custom colours in "QtProject.conf" in the
// user's configuration folder. This one switches that file off for the whole
// process before any dialog reads or writes it: the history lives in memory
// for the running program and is never written anywhere. Safe to call often.
void keepDialogHistoryInMemory();

// Readies a file dialog of the application: Qt's own dialog (the same on
// every desktop, and none of the desktop's recent-files lists), no history
// file, and the message shown as a wrapping label above everything else;
// window managers cut a long title. Answers the label.
QLabel* prepareFileDialog(QFileDialog& dialog, const QString& message);

// The user's videos folder (XDG_VIDEOS_DIR, by default ~/Videos) when it
// exists, else the home folder.
QString videosFolder();

}  // namespace glowmark::platform
