#pragma once

// The companion's asynchronous operations are written as coroutines that run
// on the main thread: between their waits they run there, and each wait
// resumes them from the event loop, never from inside the call that ended the
// wait. That keeps an operation's steps in the order in which they happen.
//
// MainTask: a top-level operation, started at once and owning itself.
// Async<T>: a step that another coroutine awaits.
// CallbackWait<T>: waits for one callback; the frame can be destroyed while
// it waits, and a late callback then changes nothing.
//
// Coroutines are member functions: clang 14 cannot lay out a free one when
// coverage instrumentation is on. Await named steps and waits, never
// temporaries made in the co_await
// expression itself: GCC 12 destroys such temporaries twice.
//
// A TaskHandle lets the owner cancel a task (it looks at the flag after each
// wait) and destroy the frames still waiting when the owner itself goes.

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace glowmark::cloud_task {

struct TaskState {
  bool cancelled = false;
  std::coroutine_handle<> frame;  // the top-level frame while it exists
};
using TaskHandle = std::shared_ptr<TaskState>;

class MainTask {
 public:
  struct promise_type {
    TaskHandle state = std::make_shared<TaskState>();

    MainTask get_return_object() {
      state->frame = std::coroutine_handle<promise_type>::from_promise(*this);
      return MainTask(state);
    }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    // Each task handles its own failures; one that escapes is a programming error.
    void unhandled_exception() { std::terminate(); }
    ~promise_type() { state->frame = nullptr; }
  };

  const TaskHandle& handle() const { return state_; }

 private:
  explicit MainTask(TaskHandle state) : state_(std::move(state)) {}
  TaskHandle state_;
};

// Destroys the task's frame if it still waits; its pending waits let go of
// their callbacks. Only for the owner's destruction.
inline void destroyWaiting(const TaskHandle& task) {
  if (task && task->frame) std::exchange(task->frame, nullptr).destroy();
}

template <class T>
class Async;

namespace detail {

template <class Promise>
struct FinalAwaiter {
  bool await_ready() noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept {
    const std::coroutine_handle<> next = done.promise().continuation;
    return next ? next : std::noop_coroutine();
  }
  void await_resume() noexcept {}
};

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  std::suspend_always initial_suspend() noexcept { return {}; }
  void unhandled_exception() { error = std::current_exception(); }
};

template <class T>
struct AsyncPromise : PromiseBase {
  std::optional<T> value;
  Async<T> get_return_object();
  FinalAwaiter<AsyncPromise> final_suspend() noexcept { return {}; }
  template <class U>
  void return_value(U&& result) {
    value.emplace(std::forward<U>(result));
  }
};

template <>
struct AsyncPromise<void> : PromiseBase {
  Async<void> get_return_object();
  FinalAwaiter<AsyncPromise> final_suspend() noexcept { return {}; }
  void return_void() {}
};

}  // namespace detail

// A lazily started step: it runs when awaited and hands its result (or its
// exception) to the awaiting coroutine.
template <class T>
class [[nodiscard]] Async {
 public:
  using promise_type = detail::AsyncPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  explicit Async(Handle handle) : handle_(handle) {}
  Async(Async&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Async(const Async&) = delete;
  Async& operator=(const Async&) = delete;
  ~Async() {
    if (handle_) handle_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    handle_.promise().continuation = awaiting;
    return handle_;
  }
  T await_resume() {
    promise_type& promise = handle_.promise();
    if (promise.error) std::rethrow_exception(promise.error);
    if constexpr (!std::is_void_v<T>) return std::move(*promise.value);
  }

 private:
  Handle handle_;
};

namespace detail {
template <class T>
Async<T> AsyncPromise<T>::get_return_object() {
  return Async<T>(std::coroutine_handle<AsyncPromise<T>>::from_promise(*this));
}
inline Async<void> AsyncPromise<void>::get_return_object() {
  return Async<void>(std::coroutine_handle<AsyncPromise<void>>::from_promise(*this));
}
}  // namespace detail

// Waits for the one value that `start` hands to its callback. The callback may
// come at once, later, or never; the coroutine resumes from the event loop.
// When the waiting frame is destroyed first, `stop` runs (to end the work) and
// a later callback is dropped.
template <class T>
class CallbackWait {
 public:
  using Deliver = std::function<void(T)>;

  CallbackWait(std::function<void(Deliver)> start, std::function<void()> stop = nullptr)
      : start_(std::move(start)), stop_(std::move(stop)) {}
  CallbackWait(const CallbackWait&) = delete;
  CallbackWait& operator=(const CallbackWait&) = delete;
  ~CallbackWait() {
    if (shared_->waiting) {
      shared_->waiting = nullptr;
      if (!shared_->value && stop_) stop_();
    }
  }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    shared_->waiting = waiting;
    std::weak_ptr<Shared> weak = shared_;
    start_([weak](T value) {
      const auto shared = weak.lock();
      if (!shared || shared->value || !shared->waiting) return;
      shared->value.emplace(std::move(value));
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [weak] {
            const auto later = weak.lock();
            if (!later) return;
            if (const std::coroutine_handle<> frame = std::exchange(later->waiting, nullptr)) frame.resume();
          },
          Qt::QueuedConnection);
    });
  }
  T await_resume() { return std::move(*shared_->value); }

 private:
  struct Shared {
    std::coroutine_handle<> waiting;
    std::optional<T> value;
  };

  std::function<void(Deliver)> start_;
  std::function<void()> stop_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace glowmark::cloud_task

namespace glowmark::cloud_task {

// `co_await ThisTask{}` inside a MainTask answers its own handle, so that its
// steps can see whether it was cancelled.
struct ThisTask {
  TaskHandle state;
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<MainTask::promise_type> self) noexcept {
    state = self.promise().state;
    return false;  // carries straight on
  }
  TaskHandle await_resume() noexcept { return std::move(state); }
};

}  // namespace glowmark::cloud_task
