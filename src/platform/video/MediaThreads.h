#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace glowmark::platform {

// The threads that read movies: the decoding thread of every movie player and the work that
// opens, checks and inspects a movie file. They are kept apart from the application's shared
// thread pool, which the application waits for without a limit when it quits, and nothing ever
// waits for one of them without a limit: a read from a storage device that stopped answering can
// last for ever, and must hold neither the operator's console nor the end of the process.

// Runs `work` (opening, checking, inspecting a movie) on a thread of its own, named `name`. The
// work holds what it needs by value and reports back by posting. Nothing it throws leaves the
// thread.
void startMediaWork(const QString& name, std::function<void()> work);
// The same for the decoding loop of a movie player, which runs until its player goes away.
void startDecodingThread(const QString& name, std::function<void()> loop);

// Waits until no media work runs (decoding threads aside), at most `timeoutMs`; true when none
// runs.
bool waitForMediaWork(int timeoutMs);
// When the application object goes away, media work and decoding threads alike get this long
// to end: work about to finish does, and a thread that is stuck does not keep the process.
inline constexpr int kMediaThreadsAtExitMs = 3000;

// Runs `work` on a media thread and waits until it has run, on a thread that may wait (never
// the main thread): at most `timeoutMs`, and never past the start of the application's end.
// True when it ran; otherwise it runs on unseen.
bool runMediaWorkAndWait(int timeoutMs, const QString& name, std::function<void()> work);

// The same for work with a value: none when the time ran out (the value is dropped when it
// comes). What the work throws is thrown here.
template <class T>
std::optional<T> runMediaWorkWithin(int timeoutMs, const QString& name, std::function<T()> work) {
  struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  const bool ran = runMediaWorkAndWait(timeoutMs, name, [outcome, work = std::move(work)] {
    try {
      outcome->value.emplace(work());
    } catch (...) {
      outcome->error = std::current_exception();
    }
  });
  if (!ran) return std::nullopt;
  if (outcome->error) std::rethrow_exception(outcome->error);
  return std::move(outcome->value);
}

}  // namespace glowmark::platform
