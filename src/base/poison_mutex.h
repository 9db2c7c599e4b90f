#pragma once
// A process-wide mutex that becomes "broken" when a holder ends abnormally while holding it.
//
// A holder ends abnormally when an exception unwinds through its guard, or when it calls
// poison() explicitly (a body that failed halfway through a change of the guarded state).
// Once broken the mutex stays broken: every later lock() answers PoisonedError, and each
// caller reports its own fixed text or falls back to a default.
#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace oxtaven {

struct PoisonedError {};

class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), uncaught_(other.uncaught_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > uncaught_) owner_->poisoned_.store(true);
      owner_->mutex_.unlock();
    }
    // Marks the mutex broken; the lock is still released when the guard ends.
    void poison() {
      if (owner_) owner_->poisoned_.store(true);
    }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex* owner) : owner_(owner), uncaught_(std::uncaught_exceptions()) {}
    PoisonableMutex* owner_;
    int uncaught_;
  };

  // Waits for the mutex; a broken mutex is released again and refused.
  std::expected<Guard, PoisonedError> lock() {
    mutex_.lock();
    if (poisoned_.load()) {
      mutex_.unlock();
      return std::unexpected(PoisonedError{});
    }
    return Guard(this);
  }

  bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

// A value guarded by a PoisonableMutex.
template <class T>
class Poisonable {
 public:
  template <class... Args>
  explicit Poisonable(Args&&... args) : value_(std::forward<Args>(args)...) {}

  // Runs `f(value)` under the lock; PoisonedError when the lock is broken. An exception that
  // escapes `f` breaks the lock and propagates.
  template <class F>
  auto with(F&& f) -> std::expected<decltype(f(std::declval<T&>())), PoisonedError> {
    auto guard = mutex_.lock();
    if (!guard) return std::unexpected(guard.error());
    if constexpr (std::is_void_v<decltype(f(value_))>) {
      f(value_);
      return {};
    } else {
      return f(value_);
    }
  }

  bool is_poisoned() const { return mutex_.is_poisoned(); }

 private:
  mutable PoisonableMutex mutex_;
  T value_;
};

}  // namespace oxtaven
