#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "platform/queue/SerialQueue.h"
#include "scene/SavedWorkspace.h"
#include "workspace/WorkspaceFileEncoder.h"

namespace glowmark {

// Writes workspace files on a serial queue of its own, so that encoding and
// writing a large workspace never holds up the operator. Saves are written in
// the order they were submitted; each one makes the folder private (0700),
// encodes the record and replaces the file atomically (0600). The outcome
// comes back on the main thread. Made and used on the main thread.
class WorkspaceSaver : public QObject {
  Q_OBJECT

 public:
  // The failure text (the system's or the encoder's description), none on success.
  using Done = std::function<void(const std::optional<QString>& failure)>;

  explicit WorkspaceSaver(QObject* parent = nullptr);
  // Writes every save still waiting; their outcomes are not delivered.
  ~WorkspaceSaver() override;

  // `record` is a snapshot: its pictures and texts share their data with the
  // caller's, so taking it costs next to nothing.
  void submit(const QString& path, SavedWorkspace record, Done done);

  // Waits until every submitted save is written, then delivers the outcomes
  // not yet delivered, on the calling (main) thread.
  void flush();

 private:
  struct Outcome {
    Done done;
    std::optional<QString> failure;
  };

  void deliver();

  WorkspaceFileEncoder encoder_;  // used on the queue only
  QMutex mutex_;
  std::vector<Outcome> outcomes_;
  // Last: it goes first, so no task runs once the rest is being taken apart.
  platform::SerialQueue queue_{QStringLiteral("save")};
};

}  // namespace glowmark
