#include "follow/SeratoMediaPanel.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QMimeDatabase>
#include <QTreeView>

namespace glowmark {

namespace {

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
      for (const QString& form : {suffix.toLower(), suffix.toUpper()}) {
        const QString pattern = QStringLiteral("*.") + form;
        if (!patterns.contains(pattern)) patterns.append(pattern);
      }
    }
  }
  return QStringLiteral("Videos (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// Qt's dialog chooses either files or one folder. This one takes whatever rows are selected,
// folders and movies alike, instead of opening a selected folder.
class FoldersAndFilesDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  QList<QUrl> chosen;

  void accept() override {
    chosen.clear();
    if (auto* view = findChild<QTreeView*>(QStringLiteral("treeView")); view && view->selectionModel()) {
      for (const QModelIndex& row : view->selectionModel()->selectedRows())
        chosen.append(QUrl::fromLocalFile(row.data(QFileSystemModel::FilePathRole).toString()));
    }
    if (chosen.isEmpty()) chosen.append(QUrl::fromLocalFile(directory().absolutePath()));
    done(QDialog::Accepted);
  }
};

}  // namespace

SeratoMediaPanel seratoDialogMediaPanel() {
  return [](const SeratoMediaPanelRequest& request) -> QList<QUrl> {
    if (!request.directories) {
      QFileDialog dialog(nullptr);
      // Qt's dialog has no message area; its title line carries the message.
      dialog.setWindowTitle(request.message);
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
      dialog.setNameFilter(movieFilter());
      if (dialog.exec() != QDialog::Accepted) return {};
      QList<QUrl> urls = dialog.selectedUrls();
      if (!request.multiple && urls.size() > 1) urls = urls.mid(0, 1);
      return urls;
    }
    FoldersAndFilesDialog dialog(nullptr);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(request.message);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(movieFilter());
    dialog.setViewMode(QFileDialog::Detail);
    for (auto* view : dialog.findChildren<QAbstractItemView*>())
      view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() != QDialog::Accepted) return {};
    QList<QUrl> urls = dialog.chosen;
    if (!request.multiple && urls.size() > 1) urls = urls.mid(0, 1);
    return urls;
  };
}

}  // namespace glowmark
