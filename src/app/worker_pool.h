#pragma once
// Where bound calls run: one small pool of threads per lane (app/contract.h),
// each with a bounded queue. Threads start when work arrives, up to the lane's
// limit, and are joined when the pool closes; nothing is ever detached.
//
// The lanes keep calls of different lengths apart: a browser sign-in that waits
// up to 300 s holds an interactive worker, never one that a workspace save or a
// cancellation needs, and a cancellation never queues behind the sends it cancels.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/contract.h"

namespace vantory::app {

// One lane: at most `workers` threads, at most `queue` jobs waiting for one.
class WorkerPool {
 public:
  struct Limits {
    std::size_t workers;
    std::size_t queue;
  };

  explicit WorkerPool(Limits limits);
  ~WorkerPool();  // closes and joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job; false when the queue is full or the pool is closed.
  [[nodiscard]] bool trySubmit(std::function<void()> job);
  // Queues a job, waiting for room; false when the pool is closed.
  [[nodiscard]] bool submit(std::function<void()> job);
  // Jobs queued or running.
  std::size_t pending() const;
  // Takes no more jobs, lets the queued and running ones finish, and joins every thread.
  void close();

 private:
  // How long a worker that ran out of jobs looks for the next before it sleeps.
  static constexpr std::chrono::microseconds kLookForWork{100};

  void startWorkerIfNeeded();  // with mu_ held
  void work();

  const Limits limits_;
  mutable std::mutex mu_;
  std::condition_variable hasJob_;
  std::condition_variable hasRoom_;
  std::deque<std::function<void()>> queue_;
  // The queue's length for workers looking for work without the lock.
  std::atomic<std::size_t> queued_{0};
  std::size_t spinning_ = 0;  // workers looking for work before they sleep
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool closed_ = false;
};

// A WorkerPool for each lane.
class CallPool {
 public:
  // The sizes the window and vantory-call use.
  static WorkerPool::Limits limitsFor(Lane lane);

  CallPool();
  [[nodiscard]] bool trySubmit(Lane lane, std::function<void()> job);
  [[nodiscard]] bool submit(Lane lane, std::function<void()> job);
  std::size_t pending() const;
  void close();

 private:
  WorkerPool& pool(Lane lane);
  WorkerPool control_, local_, network_, interactive_;
};

}  // namespace vantory::app
