#pragma once
// Cancellation and deadlines for cloud calls and the browser sign-in. A context
// ends when it is cancelled, when its deadline passes, or when its parent ends.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vantory::cloud {

class Context : public std::enable_shared_from_this<Context> {
 public:
  using Ptr = std::shared_ptr<Context>;
  using Clock = std::chrono::steady_clock;

  enum class State { kActive, kCancelled, kDeadlineExceeded };

  // A context that never ends by itself.
  static Ptr background();
  static Ptr withCancel(const Ptr& parent);
  static Ptr withTimeout(const Ptr& parent, Clock::duration timeout);

  // Idempotent; also ends every context derived from this one.
  void cancel();
  State state() const;
  bool done() const { return state() != State::kActive; }
  // The earliest deadline of this context and its ancestors.
  std::optional<Clock::time_point> deadline() const;

  // Runs fn once when this context is cancelled (at once if it already is).
  // Deadlines do not call it: waiters use deadline() for those.
  void onCancel(std::function<void()> fn);

 private:
  Context() = default;
  Ptr parent_;
  std::optional<Clock::time_point> deadline_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mu_;
  std::vector<std::function<void()>> onCancel_;
  std::vector<std::weak_ptr<Context>> children_;  // pruned as they die
};

}  // namespace vantory::cloud
