#pragma once

// A home folder of the test's own for as long as it lives: HOME and the XDG
// configuration, data and cache folders point into a new temporary folder, so
// that whatever a component writes "for the user" can be found and listed.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <optional>

namespace glowmark::test {

class ThrowawayHome {
 public:
  ThrowawayHome() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      saved_[name] =
          qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    qputenv("HOME", root_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root_.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root_.path() + "/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root_.path() + "/.cache").toLocal8Bit());
  }
  ~ThrowawayHome() {
    for (const auto& [name, value] : saved_) {
      if (value)
        qputenv(name, *value);
      else
        qunsetenv(name);
    }
  }
  ThrowawayHome(const ThrowawayHome&) = delete;
  ThrowawayHome& operator=(const ThrowawayHome&) = delete;

  QString path() const { return root_.path(); }
  QString path(const QString& relative) const { return root_.filePath(relative); }
  // Every file and folder below the home, relative to it, sorted.
  QStringList entries() const {
    QStringList found;
    QDirIterator it(root_.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found.append(QDir(root_.path()).relativeFilePath(it.next()));
    found.sort();
    return found;
  }

 private:
  QTemporaryDir root_;
  std::map<const char*, std::optional<QByteArray>> saved_;
};

}  // namespace glowmark::test
