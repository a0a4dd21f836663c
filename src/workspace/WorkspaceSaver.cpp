#include "workspace/WorkspaceSaver.h"

#include <QFileInfo>

#include "platform/files/AtomicPrivateFile.h"
#include "platform/files/FileError.h"
#include "platform/files/PrivateFolder.h"
#include "scene/JsonCodec.h"

namespace glowmark {

WorkspaceSaver::WorkspaceSaver(QObject* parent) : QObject(parent) {}

WorkspaceSaver::~WorkspaceSaver() {
  queue_.shutdown(platform::SerialQueue::Drain::RunQueued);
}

void WorkspaceSaver::submit(const QString& path, SavedWorkspace record, Done done) {
  queue_.async([this, path, record = std::move(record), done = std::move(done)]() mutable {
    std::optional<QString> failure;
    try {
      platform::PrivateFolder::ensure(QFileInfo(path).path());
      const QList<QByteArray> parts = encoder_.encodeParts(record);
      platform::writePrivateFileAtomically(path, parts);
    } catch (const platform::FileError& error) {
      failure = error.localizedDescription();
    } catch (const json::EncodeError& error) {
      failure = QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    // The record's data is let go here, on the queue, not on the main thread.
    record = SavedWorkspace{};
    {
      QMutexLocker lock(&mutex_);
      outcomes_.push_back({std::move(done), std::move(failure)});
    }
    // The saver outlives every task (its destructor waits for the queue), and
    // an event posted to it is dropped when it goes.
    QMetaObject::invokeMethod(this, &WorkspaceSaver::deliver, Qt::QueuedConnection);
  });
}

void WorkspaceSaver::flush() {
  queue_.sync([] {});
  deliver();
}

void WorkspaceSaver::deliver() {
  std::vector<Outcome> ready;
  {
    QMutexLocker lock(&mutex_);
    ready.swap(outcomes_);
  }
  for (Outcome& outcome : ready) {
    if (outcome.done) outcome.done(outcome.failure);
  }
}

}  // namespace glowmark
