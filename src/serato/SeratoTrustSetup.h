#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "serato/SeratoSourceReader.h"
#include "serato/SeratoTrustStore.h"

namespace glowmark {

// The operator's choice of the DJ software to trust, as the Setup panel makes it: a chosen file is
// checked and its SHA-256 taken on a worker, shown with its path, and stored only once the
// operator confirms; Forget removes the stored choice. The follow engine reads the store at its
// next attach. Main thread only; announces every change with changed().
class SeratoTrustSetup : public QObject {
  Q_OBJECT

 public:
  explicit SeratoTrustSetup(SeratoTrustStore store = SeratoTrustStore(), QObject* parent = nullptr);
  ~SeratoTrustSetup() override;

  // The stored choice, as last read or written.
  const std::optional<SeratoTrustedExecutable>& stored() const { return stored_; }
  // Whether GLOWMARK_SERATO_EXECUTABLE or GLOWMARK_SERATO_EXECUTABLE_SHA256 is set; they go
  // before the stored choice.
  bool environmentOverrides() const { return SeratoSourceSettings::environmentOverrides(); }
  // What the reader trusts now: the stored choice with the environment over it.
  SeratoSourceSettings inForce() const;

  // The file being checked (`checking()`), or checked and waiting for confirm() (with its digest).
  const std::optional<QString>& candidatePath() const { return candidatePath_; }
  const std::optional<QString>& candidateDigest() const { return candidateDigest_; }
  bool checking() const { return candidatePath_ && !candidateDigest_; }
  // The outcome of the last operation for the operator: a refusal or a confirmation.
  const QString& message() const { return message_; }

  // Starts checking `path`; a check under way is superseded.
  void check(const QString& path);
  // Stores the checked candidate; nothing without one.
  void confirm();
  // Drops the candidate (a check under way is then ignored).
  void cancel();
  // Removes the stored choice.
  void forget();

 Q_SIGNALS:
  void changed();

 private:
  void finishCheck(int token, const std::optional<QString>& digest, const QString& failure);

  SeratoTrustStore store_;
  std::optional<SeratoTrustedExecutable> stored_;
  std::optional<QString> candidatePath_;
  std::optional<QString> candidateDigest_;
  QString message_;
  int checkToken_ = 0;
};

}  // namespace glowmark
