/*
 * Implements contexts as a tree of shared State nodes: each derived node takes the earlier
 * deadline and registers a hook with its parent, so a parent's Cancel cascades down. Cancellation
 * is a one-way flag under the node's mutex; a deadline is never turned into that flag but compared
 * with the steady clock whenever Error is asked. Callbacks run outside the lock on the cancelling
 * thread, and removal handles erase them only while their node is still live.
 */
#include "common/context.h"

#include <condition_variable>
#include <list>
#include <mutex>

namespace ostrel {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
  std::optional<SteadyTime> deadline;
  std::list<std::function<void()>> callbacks;
  std::shared_ptr<State> parent;
  std::shared_ptr<void> parent_hook;  // our registration with the parent

  // Swapping the callbacks out under the lock and running them after it is released lets a
  // callback reach this node or its children without deadlock; the flag makes every later call
  // return at once.
  void Cancel() {
    std::list<std::function<void()>> run;
    {
      std::lock_guard lock(mu);
      if (cancelled) return;
      cancelled = true;
      run.swap(callbacks);
    }
    cv.notify_all();
    for (auto& fn : run) fn();
  }
};

namespace {

const Err& kCancelled = *new Err(Err::Sentinel("context canceled"));  // never destroyed: tasks may read it during exit
const Err& kDeadline = *new Err(Err::Sentinel("context deadline exceeded"));

std::shared_ptr<Context::State> Derive(const std::shared_ptr<Context::State>& parent,
                                       std::optional<SteadyTime> deadline) {
  auto s = std::make_shared<Context::State>();
  s->parent = parent;
  s->deadline = parent->deadline;
  // With a parent deadline 10 s away and a requested one 1 h away, the child keeps 10 s; without a
  // request it inherits the parent's.
  if (deadline && (!s->deadline || *deadline < *s->deadline)) s->deadline = deadline;
  // The hook holds only a weak pointer, so the parent's list does not keep a dropped child alive.
  std::weak_ptr<Context::State> weak = s;
  // Parent's cancellation reaches the child.
  auto hook = std::make_shared<std::function<void()>>([weak] {
    if (auto child = weak.lock()) child->Cancel();
  });
  bool already = false;
  {
    std::lock_guard lock(parent->mu);
    if (parent->cancelled) {
      already = true;
    } else {
      parent->callbacks.push_back([hook] { (*hook)(); });
      auto it = std::prev(parent->callbacks.end());
      std::weak_ptr<Context::State> wp = parent;
      // A null pointer carrying only a deleter: when the child's State dies, its hook is erased
      // from the parent. The erase is skipped once the parent has cancelled, because the list was
      // swapped out and `it` no longer belongs to it.
      s->parent_hook = std::shared_ptr<void>(nullptr, [wp, it](void*) {
        if (auto p = wp.lock()) {
          std::lock_guard lock(p->mu);
          if (!p->cancelled) p->callbacks.erase(it);
        }
      });
    }
  }
  // Called outside the parent's lock: a child derived from an already cancelled parent is
  // cancelled at once.
  if (already) s->Cancel();
  return s;
}

}  // namespace

const Err& ErrCancelled() { return kCancelled; }
const Err& ErrDeadlineExceeded() { return kDeadline; }

Context Context::Background() { return Context(std::make_shared<State>()); }

std::pair<Context, std::function<void()>> Context::WithCancel() const {
  auto s = Derive(s_, std::nullopt);
  return {Context(s), [s] { s->Cancel(); }};
}

std::pair<Context, std::function<void()>> Context::WithDeadline(SteadyTime deadline) const {
  auto s = Derive(s_, deadline);
  return {Context(s), [s] { s->Cancel(); }};
}

std::pair<Context, std::function<void()>> Context::WithTimeout(std::chrono::nanoseconds d) const {
  return WithDeadline(std::chrono::steady_clock::now() + d);
}

bool Context::Done() const { return !Error().has_value(); }

// Cancellation wins over an elapsed deadline; the deadline is read without the lock because it is
// set only when the node is made.
Status Context::Error() const {
  {
    std::lock_guard lock(s_->mu);
    if (s_->cancelled) return Fail(kCancelled);
  }
  if (s_->deadline && std::chrono::steady_clock::now() >= *s_->deadline) return Fail(kDeadline);
  return {};
}

std::optional<SteadyTime> Context::Deadline() const { return s_->deadline; }

// Sleeps until the earlier of now plus `d` and the deadline; the predicate only sees cancellation,
// so ending by deadline is detected by Done reading the clock again.
bool Context::Wait(std::chrono::nanoseconds d) const {
  auto until = std::chrono::steady_clock::now() + d;
  if (s_->deadline && *s_->deadline < until) until = *s_->deadline;
  std::unique_lock lock(s_->mu);
  s_->cv.wait_until(lock, until, [&] { return s_->cancelled; });
  lock.unlock();
  return Done();
}

// When already cancelled, `fn` runs at once on the caller's thread and the handle is null;
// otherwise removal works as in Derive.
std::shared_ptr<void> Context::OnCancel(std::function<void()> fn) const {
  std::unique_lock lock(s_->mu);
  if (s_->cancelled) {
    lock.unlock();
    fn();
    return nullptr;
  }
  s_->callbacks.push_back(std::move(fn));
  auto it = std::prev(s_->callbacks.end());
  std::weak_ptr<State> wp = s_;
  return std::shared_ptr<void>(nullptr, [wp, it](void*) {
    if (auto p = wp.lock()) {
      std::lock_guard lock(p->mu);
      if (!p->cancelled) p->callbacks.erase(it);
    }
  });
}

}  // namespace ostrel
