// The DJ software's executable, chosen through the workspace's open panel so that it behaves as
// every other panel of the application does.

#include <QDir>
#include <QFileInfo>

#include "workspace/Workspace.h"

namespace glowmark {

void Workspace::chooseSeratoExecutable() {
  // Where a package puts the programs a desktop launcher starts (or the links to them, which the
  // check refuses, naming the file they lead to).
  const QString folder = QFileInfo(kProgramsFolder).isDir() ? kProgramsFolder : QDir::homePath();
  const QStringList chosen = chooser_->choose(
      {.kind = FileKind::programs,
       .message = QStringLiteral("Choose the Serato executable to trust. Glowmark shows its SHA-256 before "
                                 "anything is stored."),
       .startFolder = folder});
  if (chosen.isEmpty()) return;
  seratoTrust_->check(chosen.first());
}

}  // namespace glowmark
