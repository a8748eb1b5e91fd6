/*
 * Implements a tree of contexts that is cancelled from the top down. A child holds its parent
 * strongly, while the parent holds its children weakly and so doesn't keep them alive. cancel runs
 * the callbacks and goes on to the children; deadlines are not pushed down but found by state and
 * deadline walking up the parents.
 */
#include "cloud/context.h"

namespace vantory::cloud {

Context::Ptr Context::background() { return Ptr(new Context()); }

Context::Ptr Context::withCancel(const Ptr& parent) {
  Ptr ctx(new Context());
  ctx->parent_ = parent;
  if (parent) {
    // cancel sets the flag and takes the child list under this same lock, so a new child either
    // sees the flag here or is in the list that gets cancelled.
    std::unique_lock lock(parent->mu_);
    if (parent->cancelled_.load()) {
      lock.unlock();
      ctx->cancel();
    } else {
      // A long-lived parent sees many short-lived children: drop the dead ones.
      std::erase_if(parent->children_, [](const std::weak_ptr<Context>& c) { return c.expired(); });
      parent->children_.push_back(ctx);
    }
  }
  return ctx;
}

Context::Ptr Context::withTimeout(const Ptr& parent, Clock::duration timeout) {
  Ptr ctx = withCancel(parent);
  ctx->deadline_ = Clock::now() + timeout;
  return ctx;
}

void Context::cancel() {
  std::vector<std::function<void()>> callbacks;
  std::vector<std::weak_ptr<Context>> children;
  {
    std::lock_guard lock(mu_);
    if (cancelled_.exchange(true)) return;
    callbacks.swap(onCancel_);
    children.swap(children_);
  }
  // Outside the lock: callbacks may take locks of their own.
  for (auto& fn : callbacks) fn();
  for (auto& weak : children) {
    if (auto child = weak.lock()) child->cancel();
  }
}

Context::State Context::state() const {
  for (const Context* c = this; c != nullptr; c = c->parent_.get()) {
    if (c->cancelled_.load()) return State::kCancelled;
  }
  if (auto d = deadline(); d && Clock::now() >= *d) return State::kDeadlineExceeded;
  return State::kActive;
}

std::optional<Context::Clock::time_point> Context::deadline() const {
  std::optional<Clock::time_point> out;
  for (const Context* c = this; c != nullptr; c = c->parent_.get()) {
    if (c->deadline_ && (!out || *c->deadline_ < *out)) out = c->deadline_;
  }
  return out;
}

void Context::onCancel(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!cancelled_.load()) {
      onCancel_.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

}  // namespace vantory::cloud
