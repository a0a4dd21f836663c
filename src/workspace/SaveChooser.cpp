#include "workspace/SaveChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/dialogs/FileDialogs.h"

namespace glowmark {

SaveChooser fileDialogSaveChooser() {
  return [](const SaveRequest& request) -> std::optional<QString> {
    QFileDialog dialog(QApplication::activeWindow());
    platform::prepareFileDialog(dialog, request.message);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("%1 (*.%2)").arg(request.typeName, request.suffix));
    dialog.setDefaultSuffix(request.suffix);
    QString name = request.fileName;
    for (;;) {
      dialog.selectFile(name);
      if (dialog.exec() != QDialog::Accepted) return std::nullopt;
      const QStringList chosen = dialog.selectedFiles();
      if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
      QString path = chosen.first();
      if (QFileInfo(path).suffix().compare(request.suffix, Qt::CaseInsensitive) == 0) return path;
      // Only the one type may be saved: its suffix is added to another name. A
      // file of that name is offered again, so that replacing it is asked first.
      path += QLatin1Char('.') + request.suffix;
      if (!QFileInfo::exists(path)) return path;
      name = path;
    }
  };
}

}  // namespace glowmark
