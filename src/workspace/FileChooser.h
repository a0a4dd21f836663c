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
};

struct FileRequest {
  FileKind kind = FileKind::images;
  QString message;  // what the panel says it is for
  bool multiple = false;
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
