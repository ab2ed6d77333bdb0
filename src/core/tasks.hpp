#pragma once
// Worker pools with futures.
//
// A task answers with its callable's return value. When it throws, or is dropped without
// running (the pool shut down), its future reports `Died` instead; callers turn that into
// their "... zostało przerwane" sentence.

#include <atomic>
#include <concepts>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/result.hpp"

namespace orvane::tasks {

struct Died {
  std::string reason;  // what() of the exception, or why it never answered
};

template <class T>
using Outcome = std::expected<T, Died>;

namespace detail {

template <class T>
struct State {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Outcome<T>> value;
  std::function<void(Outcome<T>)> on_done;

  void settle(Outcome<T> v) {
    std::function<void(Outcome<T>)> cb;
    {
      std::lock_guard lock(mu);
      if (value) return;
      if (on_done) {
        cb = std::move(on_done);
        on_done = nullptr;
        value.emplace(v);
      } else {
        value.emplace(std::move(v));
      }
    }
    cv.notify_all();
    if (cb) cb(std::move(v));
  }
};

}  // namespace detail

// Answer side of a task. Destroying it without `set` settles the task as died.
template <class T>
class Promise {
 public:
  Promise() : state_(std::make_shared<detail::State<T>>()) {}
  explicit Promise(std::shared_ptr<detail::State<T>> s) : state_(std::move(s)) {}
  Promise(Promise&&) noexcept = default;
  Promise& operator=(Promise&& o) noexcept {
    if (this != &o) {
      abandon();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  Promise(const Promise&) = delete;
  Promise& operator=(const Promise&) = delete;
  ~Promise() { abandon(); }

  void set(Outcome<T> v) {
    if (auto s = std::exchange(state_, nullptr)) s->settle(std::move(v));
  }
  void set_died(std::string reason) { set(std::unexpected(Died{std::move(reason)})); }
  std::shared_ptr<detail::State<T>> state() const { return state_; }

 private:
  void abandon() {
    if (auto s = std::exchange(state_, nullptr)) s->settle(std::unexpected(Died{"task ended without an answer"}));
  }
  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Future {
 public:
  Future() = default;
  explicit Future(std::shared_ptr<detail::State<T>> s) : state_(std::move(s)) {}

  bool valid() const { return state_ != nullptr; }

  // Blocks until the task answers or dies.
  Outcome<T> wait() {
    std::unique_lock lock(state_->mu);
    state_->cv.wait(lock, [&] { return state_->value.has_value(); });
    return *state_->value;
  }

  // nullopt when the task is still running after `d`.
  template <class Rep, class Period>
  std::optional<Outcome<T>> wait_for(std::chrono::duration<Rep, Period> d) {
    std::unique_lock lock(state_->mu);
    if (!state_->cv.wait_for(lock, d, [&] { return state_->value.has_value(); })) return std::nullopt;
    return *state_->value;
  }

  bool ready() const {
    std::lock_guard lock(state_->mu);
    return state_->value.has_value();
  }

  // Runs `cb` with the outcome once it is known: at once (on this thread) when it already is,
  // otherwise on the thread that settles the task. Replaces an earlier callback.
  void then(std::function<void(Outcome<T>)> cb) {
    std::optional<Outcome<T>> now;
    {
      std::lock_guard lock(state_->mu);
      if (state_->value) now = *state_->value;
      else state_->on_done = std::move(cb);
    }
    if (now) cb(std::move(*now));
  }

 private:
  std::shared_ptr<detail::State<T>> state_;
};

// Threads are started on demand up to `max_threads`; idle ones end after `idle_timeout`.
class Pool {
 public:
  Pool(std::string name, std::size_t max_threads,
       std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Stops taking work, drops queued jobs (their futures report Died) and joins the threads.
  ~Pool();

  // Queues `fn`; its result (or Died) arrives through the future.
  template <class F>
  auto spawn(F&& fn) -> Future<std::invoke_result_t<std::decay_t<F>>> {
    using T = std::invoke_result_t<std::decay_t<F>>;
    auto promise = std::make_shared<Promise<T>>();
    Future<T> future(promise->state());
    // Held by pointer so move-only callables fit into the queue's std::function.
    auto fp = std::make_shared<std::decay_t<F>>(std::forward<F>(fn));
    post([promise, fp]() mutable {
      try {
        if constexpr (std::is_void_v<T>) {
          (*fp)();
          promise->set(Outcome<T>{});
        } else {
          promise->set(Outcome<T>((*fp)()));
        }
      } catch (const std::exception& e) {
        promise->set_died(e.what());
      } catch (...) {
        promise->set_died("unknown exception");
      }
    });
    return future;
  }

  // Queues a job without a future. Returns false when the pool is shutting down (the job is
  // destroyed without running). An exception that leaves the job is dropped.
  bool post(std::function<void()> job);

  std::size_t threads() const;
  const std::string& name() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// A cancellation flag that blocking waits on descriptors can watch: an eventfd that `cancel()`
// makes readable, polled beside the descriptor. Share it by pointer between the canceller and
// the worker.
class CancelToken {
 public:
  CancelToken();
  ~CancelToken();
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  void cancel() noexcept;
  bool cancelled() const noexcept;

  enum class Wait { Ready, TimedOut, Cancelled, Failed };
  // Waits until `fd` reports one of `events` (poll flags), `deadline` passes or the token is
  // cancelled. Cancellation wins over readiness.
  Wait wait_fd(int fd, short events, std::chrono::steady_clock::time_point deadline) const;
  // Sleeps until the deadline or a cancellation (true when cancelled).
  bool sleep_until(std::chrono::steady_clock::time_point deadline) const;

 private:
  int fd_ = -1;
  std::atomic<bool> cancelled_{false};
};

// The process-wide pools: short asynchronous tasks (sign-in, friends) and the blocking pool
// (installs, launch preparation, repairs, Modrinth, credential store).
Pool& task_pool();
Pool& blocking_pool();

// Runs `work` on the blocking pool and waits for its answer. A task that dies (it threw, or the
// pool dropped it) answers `died(reason)` instead, in the work's own answer type.
template <class Work, class OnDied>
  requires std::invocable<OnDied&, const Died&>
auto wait_on_blocking_pool(Work work, OnDied died) -> std::invoke_result_t<Work&> {
  auto outcome = blocking_pool().spawn(std::move(work)).wait();
  if (!outcome) return died(outcome.error());
  return std::move(*outcome);
}

// The same for work that answers a Result: a task that dies fails with `died_text`, its reason
// kept as the cause.
template <class Work>
auto wait_on_blocking_pool(Work work, std::string_view died_text) -> std::invoke_result_t<Work&> {
  return wait_on_blocking_pool(std::move(work), [died_text](const Died& d) -> std::invoke_result_t<Work&> {
    return fail(std::string(died_text), Error(d.reason));
  });
}

}  // namespace orvane::tasks
