#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace glowmark {

// What a save panel asks: its message, the file name it offers, and the one
// file type it allows.
struct SaveRequest {
  QString message;
  QString fileName;
  QString typeName;  // "MPEG-4 movie"
  QString suffix;    // "mp4", without the dot
};

// Asks the operator where to save; the chosen file's path, or none when the
// panel was cancelled. The path always ends in the request's suffix.
using SaveChooser = std::function<std::optional<QString>(const SaveRequest&)>;

// The save panel on screen: Qt's own file dialog that offers the request's name,
// says its message, shows only files of its type and keeps no history file.
SaveChooser fileDialogSaveChooser();

}  // namespace glowmark
