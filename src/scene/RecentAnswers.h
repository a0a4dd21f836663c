#pragma once

#include <QCache>
#include <QMutex>
#include <QString>

namespace glowmark {

// Answers that the drawing code works out again frame after frame (a fitted
// message, a placement), kept by their key: at most `capacity` of them, the one
// used least recently going first. Safe to share between threads.
template <class T>
class RecentAnswers {
 public:
  explicit RecentAnswers(int capacity) : answers_(capacity) {}

  // The kept answer for the key, else what `make` works out, which is then kept.
  template <class Make>
  T get(const QString& key, Make make) {
    {
      QMutexLocker lock(&mutex_);
      if (const T* hit = answers_.object(key)) return *hit;
    }
    T answer = make();
    QMutexLocker lock(&mutex_);
    answers_.insert(key, new T(answer));
    return answer;
  }

 private:
  QMutex mutex_;
  QCache<QString, T> answers_;
};

}  // namespace glowmark
