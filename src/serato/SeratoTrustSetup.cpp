/*
 * Takes a chosen program file from selection to stored trust in two steps. check() hashes the file
 * on the global thread pool and queues the result back to the application's thread, where
 * finishCheck() adds the digest to the candidate or drops the candidate with a reason. confirm()
 * then writes path and digest to the store. A token ties each result to the latest request.
 */
#include "serato/SeratoTrustSetup.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "platform/files/FileError.h"
#include "scene/RizirazavError.h"

namespace glowmark {

SeratoTrustSetup::SeratoTrustSetup(SeratoTrustStore store, QObject* parent)
    : QObject(parent), store_(std::move(store)), stored_(store_.load()) {}

SeratoTrustSetup::~SeratoTrustSetup() = default;

SeratoSourceSettings SeratoTrustSetup::inForce() const {
  return SeratoSourceSettings::configured(store_);
}

void SeratoTrustSetup::check(const QString& path) {
  const int token = ++checkToken_;
  candidatePath_ = path;
  candidateDigest_.reset();
  message_.clear();
  Q_EMIT changed();
  // The worker only carries this pointer along. It is tested and used in the queued call on the
  // application's thread, so a deletion there cannot fall between the test and the use.
  const QPointer<SeratoTrustSetup> self(this);
  QThreadPool::globalInstance()->start([self, token, path] {
    std::optional<QString> digest;
    QString failure;
    try {
      digest = seratoExecutableDigest(path);
    } catch (const RizirazavError& error) {
      failure = error.errorDescription();
    } catch (const platform::FileError& error) {
      failure = error.localizedDescription();
    } catch (...) {
      failure = QStringLiteral("The SHA-256 could not be taken. Choose the file again.");
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, token, digest, failure] {
          if (self) self->finishCheck(token, digest, failure);
        },
        Qt::QueuedConnection);
  });
}

void SeratoTrustSetup::finishCheck(int token, const std::optional<QString>& digest, const QString& failure) {
  // With file A checked under token 1 and file B under token 2, A's late result fails here and
  // cannot attach its digest to B's path.
  if (token != checkToken_ || !candidatePath_) return;
  if (digest) {
    candidateDigest_ = digest;
  } else {
    candidatePath_.reset();
    message_ = failure;
  }
  Q_EMIT changed();
}

void SeratoTrustSetup::confirm() {
  if (!candidatePath_ || !candidateDigest_) return;
  const SeratoTrustedExecutable trusted{.path = *candidatePath_, .sha256 = *candidateDigest_};
  try {
    store_.store(trusted);
    // Reached only when the write did not throw, so after a failure stored_ keeps its former
    // value.
    stored_ = trusted;
    message_ =
        QStringLiteral("Serato executable trusted · automatic following uses it from its next attempt");
  } catch (const platform::FileError& error) {
    message_ = QStringLiteral("Could not store the trusted executable: ") + error.localizedDescription();
  }
  // The candidate goes after a failed write too; another try starts with check().
  candidatePath_.reset();
  candidateDigest_.reset();
  Q_EMIT changed();
}

void SeratoTrustSetup::cancel() {
  ++checkToken_;
  candidatePath_.reset();
  candidateDigest_.reset();
  message_.clear();
  Q_EMIT changed();
}

void SeratoTrustSetup::forget() {
  try {
    store_.forget();
    stored_.reset();
    message_ = QStringLiteral("Trusted Serato executable forgotten");
  } catch (const platform::FileError& error) {
    message_ = QStringLiteral("Could not forget the trusted executable: ") + error.localizedDescription();
  }
  Q_EMIT changed();
}

}  // namespace glowmark
