#include "app/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>

namespace vantory::app {
namespace {

using namespace std::chrono_literals;

// A gate jobs wait at until the test opens it.
struct Gate {
  std::promise<void> opened;
  std::shared_future<void> wait = opened.get_future().share();
  void open() { opened.set_value(); }
};

TEST(WorkerPool, RunsAtMostItsWorkersAndRejectsBeyondItsQueue) {
  Gate gate;
  std::atomic<int> running{0}, most{0}, done{0};
  WorkerPool pool({2, 3});
  auto job = [&] {
    int now = ++running;
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    gate.wait.wait();
    --running;
    ++done;
  };
  ASSERT_TRUE(pool.trySubmit(job));
  ASSERT_TRUE(pool.trySubmit(job));
  while (running < 2) std::this_thread::sleep_for(1ms);
  // Both workers are busy: three jobs wait, the rest are turned away.
  int accepted = 2;
  for (int i = 0; i < 10; ++i) accepted += pool.trySubmit(job) ? 1 : 0;
  EXPECT_EQ(accepted, 5);
  gate.open();
  pool.close();
  EXPECT_EQ(done.load(), accepted);
  EXPECT_EQ(most.load(), 2);
  EXPECT_FALSE(pool.trySubmit(job)) << "a closed pool takes nothing";
}

TEST(WorkerPool, JobsMadeOneAfterAnotherNeverWaitForAWakeThatWasSkipped) {
  // Each job is submitted once the one before has answered, after pauses from
  // none to past the time a worker looks for work: some find it looking, some
  // asleep. A skipped wake would leave a job queued and this test hanging.
  WorkerPool pool({3, 16});
  for (int i = 0; i < 600; ++i) {
    std::promise<void> answered;
    auto done = answered.get_future();
    ASSERT_TRUE(pool.trySubmit([&] { answered.set_value(); }));
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "job " << i;
    std::this_thread::sleep_for(std::chrono::microseconds((i * 37) % 300));
  }
}

TEST(WorkerPool, CloseRunsWhatIsQueuedAndJoins) {
  std::atomic<int> done{0};
  {
    WorkerPool pool({1, 100});
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(pool.submit([&] {
        std::this_thread::sleep_for(100us);
        ++done;
      }));
  }  // the destructor closes
  EXPECT_EQ(done.load(), 50);
}

TEST(CallPool, LongWaitsNeverHoldUpShortCalls) {
  Gate gate;
  CallPool pool;
  // Fill every interactive worker and every network worker with calls that wait.
  for (std::size_t i = 0; i < CallPool::limitsFor(Lane::kInteractive).workers; ++i)
    ASSERT_TRUE(pool.trySubmit(Lane::kInteractive, [&] { gate.wait.wait(); }));
  for (std::size_t i = 0; i < CallPool::limitsFor(Lane::kNetwork).workers; ++i)
    ASSERT_TRUE(pool.trySubmit(Lane::kNetwork, [&] { gate.wait.wait(); }));
  // A cancellation and a workspace save still run at once.
  for (Lane lane : {Lane::kControl, Lane::kLocal}) {
    std::promise<void> ran;
    ASSERT_TRUE(pool.trySubmit(lane, [&] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  }
  gate.open();
  pool.close();
  EXPECT_EQ(pool.pending(), 0u);
}

}  // namespace
}  // namespace vantory::app
