// The open panel of the application, on Qt's own file dialog with its message
// as its text and no history file.

#include <QFileDialog>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSet>

#include "platform/dialogs/FileDialogs.h"
#include "workspace/FileChooser.h"
#include "workspace/MediaFileType.h"

namespace glowmark {

namespace {

void addSuffixes(QStringList& patterns, const QStringList& suffixes) {
  // Both cases: a file named "Song.CDG" is as much a CD+G file as "song.cdg",
  // whatever the dialog does about letter case.
  for (const QString& suffix : suffixes) {
    for (const QString& form : {suffix.toLower(), suffix.toUpper()}) {
      const QString pattern = QStringLiteral("*.") + form;
      if (!patterns.contains(pattern)) patterns.append(pattern);
    }
  }
}

QStringList imageSuffixes() {
  QStringList suffixes;
  for (const QByteArray& format : QImageReader::supportedImageFormats())
    suffixes.append(QString::fromLatin1(format));
  return suffixes;
}

// Every extension the system names a movie type for, as the import decides.
QStringList movieSuffixes() {
  QStringList suffixes;
  const QMimeDatabase database;
  for (const QMimeType& type : database.allMimeTypes()) {
    if (!isMovieType(type)) continue;
    suffixes += type.suffixes();
  }
  return suffixes;
}

QString nameFilter(FileKind kind) {
  QStringList patterns;
  QString label;
  switch (kind) {
    case FileKind::images:
      label = QStringLiteral("Images");
      addSuffixes(patterns, imageSuffixes());
      break;
    case FileKind::imagesAndMovies:
      label = QStringLiteral("Images and videos");
      addSuffixes(patterns, imageSuffixes());
      addSuffixes(patterns, movieSuffixes());
      break;
    case FileKind::karaoke:
      label = QStringLiteral("Karaoke videos and CDG files");
      addSuffixes(patterns, movieSuffixes());
      addSuffixes(patterns, {QStringLiteral("cdg")});
      break;
    case FileKind::movies:
      label = QStringLiteral("Videos");
      addSuffixes(patterns, movieSuffixes());
      break;
    case FileKind::programs:
      label = QStringLiteral("Programs");
      patterns.append(QStringLiteral("*"));
      break;
  }
  return label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

class DialogFileChooser : public FileChooser {
 public:
  QStringList choose(const FileRequest& request) override {
    QFileDialog dialog;
    platform::prepareFileDialog(dialog, request.message);
    // A guest's video is looked for where the user keeps videos.
    if (request.kind == FileKind::movies) dialog.setDirectory(platform::videosFolder());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilter(nameFilter(request.kind));
    if (!request.startFolder.isEmpty()) dialog.setDirectory(request.startFolder);
    if (dialog.exec() != QDialog::Accepted) return {};
    QStringList chosen = dialog.selectedFiles();
    if (!request.multiple && chosen.size() > 1) chosen = chosen.mid(0, 1);
    return chosen;
  }
};

}  // namespace

std::unique_ptr<FileChooser> makeDialogFileChooser() {
  return std::make_unique<DialogFileChooser>();
}

}  // namespace glowmark
