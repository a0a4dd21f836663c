#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>

#include "platform/files/FileError.h"
#include "scene/RizirazavError.h"

namespace glowmark {

// What work done off the main thread came to: its value, or the text of its failure.
template <class T>
struct DetachedOutcome {
  std::optional<T> value;
  QString failure;
  bool timedOut = false;  // given up on by runDetachedWithin
};

// Runs `work` on the shared thread pool and hands its outcome to `done` on the
// main thread. Nothing thrown ever leaves the task: an error that carries a
// message for the operator gives that message, anything else (running out of
// memory above all) gives `fallback`. `work` touches no state of the main
// thread; `done` checks that its owner still exists and that its request is
// still the current one.
template <class T, class Work, class Done>
void runDetached(Work work, QString fallback, Done done) {
  QThreadPool::globalInstance()->start(
      [work = std::move(work), fallback = std::move(fallback), done = std::move(done)]() mutable {
        DetachedOutcome<T> outcome;
        try {
          outcome.value = work();
        } catch (const RizirazavError& error) {
          outcome.failure = error.errorDescription();
        } catch (const platform::FileError& error) {
          outcome.failure = error.localizedDescription();
        } catch (...) {
          outcome.failure = fallback;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); },
            Qt::QueuedConnection);
      });
}

// As runDetached, but `done` hears at the latest `limitMs` after the start: then with
// no value, `timeout` as the failure and timedOut set, and the late outcome is
// dropped (the work itself runs on to its end, unseen). For work on outside input
// whose cost the input decides.
template <class T, class Work, class Done>
void runDetachedWithin(int limitMs, Work work, QString fallback, QString timeout, Done done) {
  // Touched on the main thread only: by the timer and by the delivered outcome.
  auto pending = std::make_shared<std::optional<Done>>(std::move(done));
  const auto deliver = [pending](DetachedOutcome<T> outcome) {
    if (!*pending) return;
    Done finish = std::move(**pending);
    pending->reset();
    finish(std::move(outcome));
  };
  QTimer::singleShot(limitMs, QCoreApplication::instance(), [deliver, timeout = std::move(timeout)] {
    deliver(DetachedOutcome<T>{.value = std::nullopt, .failure = timeout, .timedOut = true});
  });
  runDetached<T>(std::move(work), std::move(fallback), deliver);
}

}  // namespace glowmark
