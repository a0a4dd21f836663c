#pragma once

#include <QObject>

class QSocketNotifier;

namespace glowmark {

// Turns SIGINT and SIGTERM (Ctrl+C in the terminal, the session ending) into
// an orderly quit on the main thread, so that the last changes are saved and
// a running recording is finished. A second signal of the same kind ends the
// process at once. One instance at a time.
class QuitSignals : public QObject {
  Q_OBJECT

 public:
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;

 Q_SIGNALS:
  void quitRequested();

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace glowmark
