#include "app/worker_pool.h"

namespace vantory::app {

WorkerPool::WorkerPool(Limits limits) : limits_(limits) {}

WorkerPool::~WorkerPool() { close(); }

void WorkerPool::startWorkerIfNeeded() {
  // Every queued job beyond the idle threads gets a thread of its own, up to the limit.
  if (idle_ >= queue_.size() || threads_.size() >= limits_.workers) return;
  threads_.emplace_back([this] { work(); });
  ++idle_;  // counted idle until it takes its first job
}

bool WorkerPool::trySubmit(std::function<void()> job) {
  bool wake;
  {
    std::lock_guard lock(mu_);
    if (closed_ || queue_.size() >= limits_.queue) return false;
    queue_.push_back(std::move(job));
    queued_.store(queue_.size(), std::memory_order_release);
    startWorkerIfNeeded();
    wake = spinning_ == 0;
  }
  // Woken after the lock is let go, a worker does not wake only to wait for it;
  // a worker still looking for its next job takes this one without a wake.
  if (wake) hasJob_.notify_one();
  return true;
}

bool WorkerPool::submit(std::function<void()> job) {
  bool wake;
  {
    std::unique_lock lock(mu_);
    hasRoom_.wait(lock, [this] { return closed_ || queue_.size() < limits_.queue; });
    if (closed_) return false;
    queue_.push_back(std::move(job));
    queued_.store(queue_.size(), std::memory_order_release);
    startWorkerIfNeeded();
    wake = spinning_ == 0;
  }
  if (wake) hasJob_.notify_one();
  return true;
}

std::size_t WorkerPool::pending() const {
  std::lock_guard lock(mu_);
  return queue_.size() + running_;
}

void WorkerPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty() && !closed_) {
      // A thread that sleeps takes tens of microseconds to wake on a virtual
      // machine, about what a whole call to a local server takes: calls made
      // one after another (a run of requests) find this one still looking.
      ++spinning_;
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + kLookForWork;
      while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      lock.lock();
      --spinning_;
    }
    hasJob_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closed and drained
    auto job = std::move(queue_.front());
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_release);
    --idle_;
    ++running_;
    hasRoom_.notify_one();
    lock.unlock();
    job();
    job = nullptr;  // release what the job holds before taking the next
    lock.lock();
    --running_;
    ++idle_;
  }
}

void WorkerPool::close() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    threads.swap(threads_);
  }
  hasJob_.notify_all();
  hasRoom_.notify_all();
  for (auto& thread : threads) thread.join();
}

WorkerPool::Limits CallPool::limitsFor(Lane lane) {
  switch (lane) {
    case Lane::kControl:
      return {2, 1024};
    case Lane::kLocal:
      return {2, 1024};
    case Lane::kNetwork:
      // Sends block their thread for as long as the server takes; a dozen at once
      // covers a user sending from several tabs while sync runs.
      return {12, 1024};
    case Lane::kInteractive:
      // The live-update wait, one sign-in waiting, the one replacing it, and a file dialog.
      return {4, 16};
  }
  return {1, 1};
}

CallPool::CallPool()
    : control_(limitsFor(Lane::kControl)),
      local_(limitsFor(Lane::kLocal)),
      network_(limitsFor(Lane::kNetwork)),
      interactive_(limitsFor(Lane::kInteractive)) {}

WorkerPool& CallPool::pool(Lane lane) {
  switch (lane) {
    case Lane::kControl:
      return control_;
    case Lane::kLocal:
      return local_;
    case Lane::kNetwork:
      return network_;
    case Lane::kInteractive:
      return interactive_;
  }
  return network_;
}

bool CallPool::trySubmit(Lane lane, std::function<void()> job) { return pool(lane).trySubmit(std::move(job)); }

bool CallPool::submit(Lane lane, std::function<void()> job) { return pool(lane).submit(std::move(job)); }

std::size_t CallPool::pending() const {
  return control_.pending() + local_.pending() + network_.pending() + interactive_.pending();
}

void CallPool::close() {
  control_.close();
  local_.close();
  network_.close();
  interactive_.close();
}

}  // namespace vantory::app
