#include "core/tasks.hpp"

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace orvane::tasks {
namespace {

using namespace std::chrono_literals;

TEST(Tasks, AnswerThrowAndVoid) {
  Pool pool("test", 4);
  auto ok = pool.spawn([] { return 42; });
  auto boom = pool.spawn([]() -> int { throw std::runtime_error("disk on fire"); });
  auto nothing = pool.spawn([] {});

  auto a = ok.wait();
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, 42);
  auto b = boom.wait();
  ASSERT_FALSE(b) << "a task that threw was reported as answered";
  EXPECT_EQ(b.error().reason, "disk on fire");
  EXPECT_TRUE(nothing.wait());
}

TEST(Tasks, JobWithoutAFutureThatThrowsLeavesThePoolWorking) {
  Pool pool("test", 1);
  std::atomic<bool> ran{false};
  ASSERT_TRUE(pool.post([&] {
    ran = true;
    throw std::runtime_error("nobody listens");
  }));
  auto after = pool.spawn([] { return 5; }).wait_for(2s);
  ASSERT_TRUE(after.has_value()) << "the pool stopped after a throwing job";
  EXPECT_EQ(after->value_or(0), 5);
  EXPECT_TRUE(ran);
}

TEST(Tasks, PromiseDroppedWithoutAnswerIsDied) {
  Pool pool("test", 2);
  // A task that hands its promise over and then loses it never answers.
  Promise<std::string> p;
  Future<std::string> f(p.state());
  pool.spawn([p = std::move(p)]() mutable { auto gone = std::move(p); }).wait();
  auto r = f.wait_for(2s);
  ASSERT_TRUE(r.has_value()) << "the future hung";
  ASSERT_FALSE(*r);
  EXPECT_FALSE(r->error().reason.empty());
}

TEST(Tasks, QueuedJobsOfAStoppedPoolAreDied) {
  Future<int> queued;
  std::latch started(1);
  std::atomic<bool> release{false};
  {
    Pool pool("test", 1);
    auto busy = pool.spawn([&] {
      started.count_down();
      while (!release) std::this_thread::sleep_for(1ms);
      return 1;
    });
    started.wait();
    queued = pool.spawn([] { return 2; });
    std::thread releaser([&] {
      std::this_thread::sleep_for(50ms);
      release = true;
    });
    releaser.detach();
  }  // the pool drops the queued job and joins the running one
  auto r = queued.wait_for(2s);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(*r);
}

TEST(Tasks, ThenRunsOnceWithTheOutcome) {
  Pool pool("test", 2);
  std::latch gate(1);
  std::atomic<int> calls{0};
  std::atomic<int> seen{0};
  auto f = pool.spawn([&] {
    gate.wait();
    return 7;
  });
  f.then([&](Outcome<int> o) {
    ++calls;
    seen = o.value_or(-1);
  });
  gate.count_down();
  f.wait();
  for (int i = 0; i < 200 && calls == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, 7);
  // Already settled: runs at once.
  int now = 0;
  f.then([&](Outcome<int> o) { now = *o; });
  EXPECT_EQ(now, 7);
}

TEST(Tasks, WaitOnTheBlockingPool) {
  // The work's own answer, success or failure, comes back as it was.
  auto answered = wait_on_blocking_pool([]() -> Result<int> { return 7; }, "przerwane");
  ASSERT_TRUE(answered);
  EXPECT_EQ(*answered, 7);
  auto refused = wait_on_blocking_pool([]() -> Status { return fail("nie"); }, "przerwane");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain_text(), "nie");
  // A task that dies fails with the caller's sentence, the reason kept beneath it.
  auto died = wait_on_blocking_pool([]() -> Status { throw std::runtime_error("disk on fire"); }, "przerwane");
  ASSERT_FALSE(died);
  EXPECT_EQ(error_text(died.error()), "przerwane");
  EXPECT_EQ(died.error().chain_text(), "przerwane: disk on fire");
  // Or with whatever the caller makes of the death, in the work's own answer type.
  auto mapped = wait_on_blocking_pool([]() -> std::optional<int> { throw std::runtime_error("x"); },
                                      [](const Died& d) { return std::optional<int>(d.reason == "x" ? -1 : 0); });
  EXPECT_EQ(mapped, -1);
}

TEST(Tasks, BlockingPoolRunsManyBlockedTasksAtOnce) {
  // Sixteen tasks that each wait for all the others: only a pool that grows can finish them.
  constexpr int kTasks = 16;
  std::latch all(kTasks);
  std::vector<Future<bool>> fs;
  for (int i = 0; i < kTasks; ++i)
    fs.push_back(blocking_pool().spawn([&] {
      all.count_down();
      return all.try_wait() || (all.wait(), true);
    }));
  for (auto& f : fs) {
    auto r = f.wait_for(5s);
    ASSERT_TRUE(r.has_value()) << "blocking pool did not grow";
    EXPECT_TRUE(r->value_or(false));
  }
}

}  // namespace
}  // namespace orvane::tasks
