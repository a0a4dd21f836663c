#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Glowmark"));
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Glowmark"));
  window.resize(1280, 800);
  window.show();
  return QApplication::exec();
}
