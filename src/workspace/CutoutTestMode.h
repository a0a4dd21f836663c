#pragma once

#include <QString>
#include <QTextStream>

namespace glowmark {

// The cut-out check of the process entry ("--cutout-test IMAGE"): cuts the foreground out of
// the image and writes it as ".build/cutout-test.png" below the working directory, which must
// already have its ".build" folder. Runs synchronously, without an event loop.
class CutoutTestMode {
 public:
  static inline const QString switchName = QStringLiteral("--cutout-test");

  // Returns the process's exit status: 0 after "CUTOUT SUCCEEDED: " and the written file's path
  // on `out`, 2 after "CUTOUT UNAVAILABLE: " and the reason on `err`.
  static int run(const QString& imagePath, const QString& workingDirectory, QTextStream& out,
                 QTextStream& err);
  // The same in the process's current directory, on standard output and standard error.
  static int run(const QString& imagePath);
};

}  // namespace glowmark
