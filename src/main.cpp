#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>

#include "workspace/CommandLine.h"
#include "workspace/CutoutTestMode.h"

int main(int argc, char** argv) {
  const QStringList arguments = glowmark::command_line::argumentsOf(argc, argv);

  // The cut-out check runs synchronously and needs no window system.
  if (const auto operands =
          glowmark::command_line::operandsOf(arguments, glowmark::CutoutTestMode::switchName, 1)) {
    QCoreApplication app(argc, argv);
    return glowmark::CutoutTestMode::run(operands->constFirst());
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Glowmark"));
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Glowmark"));
  window.resize(1280, 800);
  window.show();
  return QApplication::exec();
}
