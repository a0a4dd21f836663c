#pragma once

// A scratch folder that no other user can change, from itself up to "/", for
// the tests that load a library: the library loader trusts only such places,
// and neither the system's temporary folder nor a checkout below it is one.
// Header only, for the overlay publisher's tests.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "output/TrustedLibraryPath.h"

// Skips the running test, with the reason, where no trusted folder could be made.
#define GLOWMARK_REQUIRE_TRUSTED_FOLDER(folder)                              \
  if (!(folder).isValid())                                                   \
  GTEST_SKIP() << "no folder that only this user can change could be made: " \
               << (folder).failure().toStdString()

namespace glowmark::test {

class TrustedFolder {
 public:
  // A 0700 folder in $XDG_RUNTIME_DIR when that is set and trusted, else in
  // $HOME; removed with everything in it on destruction.
  TrustedFolder() {
    QStringList refusals;
    for (const char* variable : {"XDG_RUNTIME_DIR", "HOME"}) {
      const QString base = qEnvironmentVariable(variable);
      if (base.isEmpty()) continue;
      auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/glowmark-test-XXXXXX"));
      if (!folder->isValid()) {
        refusals.append(QStringLiteral("$%1: no folder can be made there").arg(QLatin1String(variable)));
        continue;
      }
      ::chmod(QFile::encodeName(folder->path()).constData(), 0700);
      const QString probe = folder->filePath(QStringLiteral("probe"));
      QFile(probe).open(QIODevice::WriteOnly);
      ::chmod(QFile::encodeName(probe).constData(), 0644);
      const TrustedLibraryPath trust = trustLibraryPath(QFile::encodeName(probe).toStdString());
      QFile::remove(probe);
      if (!trust.trusted()) {
        refusals.append(
            QStringLiteral("$%1: %2").arg(QLatin1String(variable), QString::fromStdString(trust.refusal)));
        continue;
      }
      folder_ = std::move(folder);
      return;
    }
    failure_ = refusals.isEmpty() ? QStringLiteral("neither $XDG_RUNTIME_DIR nor $HOME is set")
                                  : refusals.join(QStringLiteral("; "));
  }

  bool isValid() const { return folder_ != nullptr; }
  // Why no trusted folder could be made; for the test's skip message.
  const QString& failure() const { return failure_; }

  QString path(const QString& name) const { return folder_->filePath(name); }
  QString canonical(const QString& name) const {
    return QFileInfo(folder_->path()).canonicalFilePath() + QLatin1Char('/') + name;
  }
  // A file that is no library, with the mode given.
  QString file(const QString& name, int mode = 0644) const {
    const QString at = path(name);
    QFile out(at);
    if (out.open(QIODevice::WriteOnly)) out.write("not a library\n");
    out.close();
    ::chmod(QFile::encodeName(at).constData(), mode_t(mode));
    return at;
  }
  QString folder(const QString& name, int mode = 0755) const {
    const QString at = path(name);
    QDir().mkpath(at);
    ::chmod(QFile::encodeName(at).constData(), mode_t(mode));
    return at;
  }
  QString copyOf(const QString& source, const QString& name, int mode = 0644) const {
    const QString at = path(name);
    QDir().mkpath(QFileInfo(at).path());
    QFile::copy(source, at);
    ::chmod(QFile::encodeName(at).constData(), mode_t(mode));
    return at;
  }

 private:
  std::unique_ptr<QTemporaryDir> folder_;
  QString failure_;
};

}  // namespace glowmark::test
