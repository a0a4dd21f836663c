#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace glowmark {

// What an open panel lets the operator pick.
enum class FileKind {
  images,
  imagesAndMovies,
  karaoke,  // movies and CD+G graphics files
  movies,
  programs,  // any file: the executable of the DJ software
};

struct FileRequest {
  FileKind kind = FileKind::images;
  QString message;  // what the panel says it is for
  bool multiple = false;
  // The folder the panel opens in; empty: the panel's own choice.
  QString startFolder;
};

// The modal open panel through which the operator picks files. Main thread only.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The chosen files' absolute paths in the panel's order (one at most unless
  // `multiple`); empty when the operator cancelled.
  virtual QStringList choose(const FileRequest& request) = 0;
};

// The application's open panel.
std::unique_ptr<FileChooser> makeDialogFileChooser();

}  // namespace glowmark
