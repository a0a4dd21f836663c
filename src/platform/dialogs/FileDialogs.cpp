#include "platform/dialogs/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <mutex>
#include <vector>

namespace glowmark::platform {

namespace {

// A folder below a file can never be made, so Qt finds no settings there and
// fails quietly at every write: nothing reaches the disk, not even a lock file.
constexpr const char* kNowhere = "/dev/null/glowmark-keeps-no-dialog-history";

}  // namespace

void keepDialogHistoryInMemory() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope, QString::fromLatin1(kNowhere));
  });
}

QLabel* prepareFileDialog(QFileDialog& dialog, const QString& message) {
  keepDialogHistoryInMemory();
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  auto* label = new QLabel(&dialog);
  label->setObjectName(QStringLiteral("dialogMessage"));
  label->setTextFormat(Qt::PlainText);
  label->setText(message);
  label->setWordWrap(true);
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (!grid) {
    // Not the dialog of Qt's widgets: the title is the only place left.
    dialog.setWindowTitle(message);
    return label;
  }
  // Every row of Qt's grid moves down one, and the message takes the top row.
  struct Placed {
    QLayoutItem* item;
    int row, column, rows, columns;
  };
  std::vector<Placed> placed;
  while (grid->count() > 0) {
    Placed p{};
    grid->getItemPosition(0, &p.row, &p.column, &p.rows, &p.columns);
    p.item = grid->takeAt(0);
    placed.push_back(p);
  }
  int columns = 1;
  for (const Placed& p : placed) {
    grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns);
    columns = std::max(columns, p.column + p.columns);
  }
  grid->addWidget(label, 0, 0, 1, columns);
  return label;
}

QString videosFolder() {
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  if (!videos.isEmpty() && QFileInfo(videos).isDir()) return videos;
  return QDir::homePath();
}

}  // namespace glowmark::platform
