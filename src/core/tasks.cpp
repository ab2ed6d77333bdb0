/*
 * A job pool starts detached worker threads on demand, up to a cap; a worker exits after sitting
 * idle for idle_timeout. Destroying the pool drops queued jobs and waits for every worker to exit.
 * post, worker and the destructor share Impl under mu, keeping the queue and the threads and idle
 * counts. CancelToken pairs an atomic flag with an eventfd: its waits poll that eventfd next to
 * the watched descriptor, so cancel wakes them.
 */
#include "core/tasks.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

namespace orvane::tasks {

// Held through shared_ptr so that each detached worker keeps it alive until its function has fully
// returned, even after the pool's destructor is done.
struct Pool::Impl {
  std::string name;
  std::size_t max_threads;
  std::chrono::milliseconds idle_timeout;
  mutable std::mutex mu;
  std::condition_variable cv;
  std::condition_variable all_gone;
  std::deque<std::function<void()>> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;

  void worker() {
    std::unique_lock lock(mu);
    for (;;) {
      if (queue.empty()) {
        // The destructor empties the queue before it sets stopping, so a stopping worker finds
        // nothing left to run.
        if (stopping) break;
        ++idle;
        // false means idle_timeout passed with no job and no stop, and the thread then ends. idle
        // counts waiting workers so that post can decide whether a new thread is needed.
        bool woke = cv.wait_for(lock, idle_timeout, [&] { return stopping || !queue.empty(); });
        --idle;
        if (!woke) break;  // idle for too long
        continue;
      }
      auto job = std::move(queue.front());
      queue.pop_front();
      // The lock is released while the job runs, so other workers and post are not held up.
      lock.unlock();
      // A job without a future that throws has nobody to tell; it must not end the process.
      try {
        job();
      } catch (...) {
      }
      // Captures destroyed here may call code that takes mu, which must not happen while it is
      // held.
      job = nullptr;  // destroy captures outside the lock
      lock.lock();
    }
    --threads;
    if (threads == 0) all_gone.notify_all();
  }
};

Pool::Pool(std::string name, std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : impl_(std::make_shared<Impl>()) {
  impl_->name = std::move(name);
  // A cap of 0 is raised to 1.
  impl_->max_threads = max_threads == 0 ? 1 : max_threads;
  impl_->idle_timeout = idle_timeout;
}

// Jobs are swapped out under the lock and destroyed after it is released, for the same reason as
// in worker.
Pool::~Pool() {
  std::deque<std::function<void()>> dropped;
  {
    std::unique_lock lock(impl_->mu);
    impl_->stopping = true;
    dropped.swap(impl_->queue);
  }
  impl_->cv.notify_all();
  dropped.clear();  // their promises report Died
  std::unique_lock lock(impl_->mu);
  // Waits for every worker, including one that is still inside a job.
  impl_->all_gone.wait(lock, [&] { return impl_->threads == 0; });
}

bool Pool::post(std::function<void()> job) {
  bool start_thread = false;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopping) return false;
    impl_->queue.push_back(std::move(job));
    // A thread starts only when queued jobs outnumber idle workers and the cap allows it. For
    // example, with 1 idle, 2 queued and 3 of 64 threads running, one more starts; otherwise an
    // idle worker is woken.
    if (impl_->idle < impl_->queue.size() && impl_->threads < impl_->max_threads) {
      ++impl_->threads;
      start_thread = true;
    }
  }
  if (start_thread) {
    // If the thread cannot start, the count is undone. With no worker left, the queued jobs would
    // never run, so they are dropped, and false is returned only when some were.
    try {
      std::thread([impl = impl_] { impl->worker(); }).detach();
    } catch (...) {
      std::deque<std::function<void()>> dropped;
      {
        std::lock_guard lock(impl_->mu);
        --impl_->threads;
        if (impl_->threads == 0) dropped.swap(impl_->queue);  // nobody left to run them
      }
      bool lost = !dropped.empty();
      dropped.clear();  // their futures report Died
      return !lost;
    }
  } else {
    impl_->cv.notify_one();
  }
  return true;
}

std::size_t Pool::threads() const {
  std::lock_guard lock(impl_->mu);
  return impl_->threads;
}

const std::string& Pool::name() const { return impl_->name; }

// When eventfd fails, fd_ is -1 and waits see cancellation only through the flag, at the latest
// when a 60 s slice ends.
CancelToken::CancelToken() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelToken::~CancelToken() {
  if (fd_ >= 0) ::close(fd_);
}

void CancelToken::cancel() noexcept {
  // The flag is set before the eventfd write, so a woken waiter already reads it as cancelled.
  cancelled_.store(true);
  if (fd_ >= 0) {
    std::uint64_t one = 1;
    // The counter is never read back, so it stays readable and every later wait wakes at once.
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
  }
}

bool CancelToken::cancelled() const noexcept { return cancelled_.load(); }

CancelToken::Wait CancelToken::wait_fd(int fd, short events, std::chrono::steady_clock::time_point deadline) const {
  for (;;) {
    if (cancelled()) return Wait::Cancelled;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Wait::TimedOut;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    // Waits last at most 60 s per slice, and the loop checks again. Rounding up keeps a slice from
    // ending just short of the deadline.
    int timeout = left > 60000 ? 60000 : static_cast<int>(left);
    pollfd fds[2] = {{fd, events, 0}, {fd_, POLLIN, 0}};
    int n = ::poll(fds, 2, timeout);  // a negative descriptor is ignored
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    if (cancelled()) return Wait::Cancelled;
    // A wake with the watched descriptor not ready loops back to the deadline check.
    if (n > 0 && fds[0].revents != 0) return Wait::Ready;
  }
}

// true when cancelled, false when the deadline is reached first.
bool CancelToken::sleep_until(std::chrono::steady_clock::time_point deadline) const {
  for (;;) {
    if (cancelled()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd fds[1] = {{fd_, POLLIN, 0}};
    ::poll(fds, 1, left > 60000 ? 60000 : static_cast<int>(left));
  }
}

Pool& task_pool() {
  // Allocated once and never deleted, so its destructor does not run at exit.
  static auto* pool = new Pool("tasks", 64);  // grows on demand; sign-ins wait on the browser
  return *pool;
}

Pool& blocking_pool() {
  static auto* pool = new Pool("blocking", 512);
  return *pool;
}

}  // namespace orvane::tasks
