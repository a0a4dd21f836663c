/*
 * Runs the open panel in which the operator picks movies and, if the request allows it, folders.
 * Open merges the selected rows with the typed names, and the grant button takes the folder on
 * show; both end in finish, which stores the choice and closes the dialog. The dialog works on the
 * inner widgets of Qt's file dialog, found by type or object name, and does without those it
 * cannot find. seratoDialogMediaPanel wraps a modal run and turns a cancel into an empty list.
 */
#include "follow/SeratoMediaPanel.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTreeView>

#include "platform/dialogs/FileDialogs.h"

namespace glowmark {

namespace {

// A type also counts when its own name lies outside video/ but one of its ancestors is in it.
bool isVideoType(const QMimeType& type) {
  if (type.name().startsWith(QLatin1String("video/"))) return true;
  for (const QString& ancestor : type.allAncestors())
    if (ancestor.startsWith(QLatin1String("video/"))) return true;
  return false;
}

QString movieFilter() {
  QStringList patterns;
  for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
    if (!isVideoType(type)) continue;
    for (const QString& suffix : type.suffixes()) {
      // Both spellings are listed, so mp4 gives *.mp4 and *.MP4 and matches even where case
      // matters. The check below keeps a suffix shared by several types, or one without letters,
      // from appearing twice.
      for (const QString& form : {suffix.toLower(), suffix.toUpper()}) {
        const QString pattern = QStringLiteral("*.") + form;
        if (!patterns.contains(pattern)) patterns.append(pattern);
      }
    }
  }
  return QStringLiteral("Videos (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// The file-name field as Qt's dialog fills it: one name, or several in double quotes.
QStringList fieldNames(const QString& text) {
  const QString trimmed = text.trimmed();
  // Text without quotes is one name, spaces included. The text "a.mp4" "b.mp4" splits into five
  // parts, with the names at places 1 and 3 and the gap between them at 2.
  if (!trimmed.contains(QLatin1Char('"'))) return trimmed.isEmpty() ? QStringList() : QStringList{trimmed};
  QStringList names;
  const QStringList parts = trimmed.split(QLatin1Char('"'));
  // Quoted names sit at the odd places between the quotes.
  for (qsizetype i = 1; i < parts.size(); i += 2)
    if (!parts[i].isEmpty()) names.append(parts[i]);
  return names;
}

}  // namespace

SeratoMediaDialog::SeratoMediaDialog(const SeratoMediaPanelRequest& request, QWidget* parent)
    : QFileDialog(parent), request_(request) {
  message_ = platform::prepareFileDialog(*this, request.message);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  setNameFilter(movieFilter());
  setDirectory(platform::videosFolder());
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("problem"));
  problem_->setTextFormat(Qt::PlainText);
  problem_->setWordWrap(true);
  problem_->hide();
  // rowCount() is the first free row, so the added widgets go below Qt's own. If the layout is no
  // grid they are left unplaced.
  auto* grid = qobject_cast<QGridLayout*>(layout());
  if (grid) grid->addWidget(problem_, grid->rowCount(), 0, 1, grid->columnCount());
  // From here on everything serves folder choice; without it folderLine_ and grantFolder_ stay
  // null, which showFolder checks.
  if (!request.directories) return;

  setViewMode(QFileDialog::Detail);
  for (auto* view : findChildren<QAbstractItemView*>())
    view->setSelectionMode(request.multiple ? QAbstractItemView::ExtendedSelection
                                            : QAbstractItemView::SingleSelection);
  folderLine_ = new QLabel(this);
  folderLine_->setObjectName(QStringLiteral("shownFolder"));
  folderLine_->setTextFormat(Qt::PlainText);
  folderLine_->setWordWrap(true);
  grantFolder_ = new QPushButton(QStringLiteral("Grant This Folder"), this);
  // As an auto-default button it could be triggered by the Enter key and grant a whole folder by
  // accident.
  grantFolder_->setAutoDefault(false);
  connect(grantFolder_, &QPushButton::clicked, this, &SeratoMediaDialog::grantShownFolder);
  if (grid) {
    // Read once for both widgets: adding the first makes the grid grow, and a second call would
    // put the button one row lower.
    const int row = grid->rowCount();
    grid->addWidget(folderLine_, row, 0, 1, grid->columnCount() - 1);
    grid->addWidget(grantFolder_, row, grid->columnCount() - 1);
  }
  connect(this, &QFileDialog::directoryEntered, this, &SeratoMediaDialog::showFolder);
  // Every change of the folder on show, also one made by the program, goes through the model.
  if (auto* model = findChild<QFileSystemModel*>())
    connect(model, &QFileSystemModel::rootPathChanged, this, &SeratoMediaDialog::showFolder);
  // The directory was set before the signals were connected, so the line is filled once by hand.
  showFolder();
}

void SeratoMediaDialog::showFolder() {
  if (!folderLine_) return;
  const QString folder = QDir::toNativeSeparators(directory().absolutePath());
  folderLine_->setText(QStringLiteral("Or grant the whole folder on show: ") + folder);
  grantFolder_->setToolTip(folder);
}

QList<QUrl> SeratoMediaDialog::selectedRows() const {
  QList<QUrl> rows;
  auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view || !view->selectionModel()) return rows;
  for (const QModelIndex& row : view->selectionModel()->selectedRows())
    rows.append(QUrl::fromLocalFile(row.data(QFileSystemModel::FilePathRole).toString()));
  return rows;
}

// An empty list means nothing was typed; no value means a name was not found and Open must stop.
// The first such name ends the search, and the names before it are dropped too.
std::optional<QList<QUrl>> SeratoMediaDialog::typedNames() {
  QList<QUrl> named;
  const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!field) return named;
  const QDir shown = directory();
  for (const QString& name : fieldNames(field->text())) {
    // Resolved against the folder on show; a name typed as an absolute path is kept as it is.
    const QFileInfo item(shown.absoluteFilePath(name));
    if (!item.exists()) {
      problem_->setText(QStringLiteral("Nothing is called “") + name + QStringLiteral("” in this folder."));
      problem_->show();
      return std::nullopt;
    }
    named.append(QUrl::fromLocalFile(item.absoluteFilePath()));
  }
  return named;
}

// Replaces Qt's own handling and does not call it, so a chosen folder can be taken as a result. A
// file that is both selected and named in the field is added once.
void SeratoMediaDialog::accept() {
  problem_->hide();
  // A typed name that names nothing leaves the dialog open and says so.
  const std::optional<QList<QUrl>> typed = typedNames();
  if (!typed) return;
  QList<QUrl> chosen = selectedRows();
  for (const QUrl& url : *typed)
    if (!chosen.contains(url)) chosen.append(url);
  if (!request_.directories) {
    // Without folders a folder is opened, as in Qt's own dialog, and only movies are taken.
    for (const QUrl& url : chosen) {
      if (!QFileInfo(url.toLocalFile()).isDir()) continue;
      // Selection and field are emptied before the move. Otherwise the next Open would look for
      // the old folder name inside the new folder and report it missing.
      if (auto* view = findChild<QTreeView*>(QStringLiteral("treeView")); view && view->selectionModel())
        view->selectionModel()->clear();
      if (auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) field->clear();
      setDirectory(url.toLocalFile());
      return;
    }
  }
  // Nothing chosen grants nothing: the whole folder only through its own button.
  if (chosen.isEmpty()) return;
  finish(std::move(chosen));
}

void SeratoMediaDialog::grantShownFolder() {
  finish({QUrl::fromLocalFile(directory().absolutePath())});
}

// With single choice the first entry stays, and selected rows come before typed names. The result
// is stored before done() ends the modal loop, after which the caller reads it.
void SeratoMediaDialog::finish(QList<QUrl> chosen) {
  if (!request_.multiple && chosen.size() > 1) chosen = chosen.mid(0, 1);
  chosen_ = std::move(chosen);
  done(QDialog::Accepted);
}

SeratoMediaPanel seratoDialogMediaPanel() {
  return [](const SeratoMediaPanelRequest& request) -> QList<QUrl> {
    SeratoMediaDialog dialog(request);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.chosen();
  };
}

}  // namespace glowmark
