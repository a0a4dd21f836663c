#pragma once

// The fixture producer for benchmarks that read a real segment. The segment reader refuses the
// superuser, so when started as root the program copies the producer into a scratch folder and
// then becomes the user "glowmark-test" (or nobody) for good, before anything is measured.
//
// The shared state lives at a path fixed by the user id, so the program then waits for the lock
// that the segment tests of the same user take (tests/serato/segment/run-unprivileged.sh): a
// benchmark never shares a segment with a test run beside it.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace glowmark::bench {

class UnprivilegedProducer {
 public:
  // Copies `producer` into a new scratch folder and drops root; false (with nothing left
  // behind) when that is not possible.
  bool prepare(const QString& producer) {
    char pattern[] = "/tmp/glowmark-serato-bench.XXXXXX";
    if (!mkdtemp(pattern)) return false;
    folder_ = QString::fromLocal8Bit(pattern);
    executable_ = folder_ + QStringLiteral("/producer");
    const std::string folder = QFile::encodeName(folder_).toStdString();
    const std::string executable = QFile::encodeName(executable_).toStdString();
    if (!QFile::copy(producer, executable_) || chmod(folder.c_str(), 0700) != 0 ||
        chmod(executable.c_str(), 0755) != 0 || !becomeOrdinaryUser(folder, executable)) {
      QDir(folder_).removeRecursively();
      folder_.clear();
      return false;
    }
    lockSharedState();
    QFile file(executable_);
    if (!file.open(QIODevice::ReadOnly)) return false;
    digest_ =
        QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    return true;
  }
  ~UnprivilegedProducer() {
    if (!folder_.isEmpty()) QDir(folder_).removeRecursively();
    if (lock_ >= 0) close(lock_);
  }

  // The scratch folder (owned by the user the program now runs as), the producer in it and the
  // producer's digest, as the reader's settings want them.
  const QString& folder() const { return folder_; }
  const QString& executable() const { return executable_; }
  const QString& digest() const { return digest_; }

 private:
  static bool becomeOrdinaryUser(const std::string& folder, const std::string& executable) {
    if (geteuid() != 0) return true;
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd* user = getpwnam("glowmark-test")) uid = user->pw_uid, gid = user->pw_gid;
    return chown(folder.c_str(), uid, gid) == 0 && chown(executable.c_str(), uid, gid) == 0 &&
           setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0;
  }

  // Waits up to ten minutes, as the tests do; a lock that cannot be had is no reason not to run.
  void lockSharedState() {
    const std::string path = "/tmp/glowmark-serato-tests-" + std::to_string(getuid()) + ".lock";
    // Read-only: the tests' wrapper, run as root, may have made the file.
    lock_ = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ < 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (flock(lock_, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  QString folder_;
  QString executable_;
  QString digest_;
  int lock_ = -1;
};

}  // namespace glowmark::bench
