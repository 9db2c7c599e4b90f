#pragma once
// Sets this process's soft limit of open descriptors for a scope and puts the old one back when
// dropped. Children spawned meanwhile inherit the limit.
#include <sys/resource.h>

#include <algorithm>
#include <optional>

namespace oxtaven::testing {

class ScopedDescriptorLimit {
 public:
  // The soft limit becomes `soft`, or the hard limit when that is lower; `at_least` only ever
  // raises it.
  explicit ScopedDescriptorLimit(rlim_t soft, bool at_least = false) {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    rlimit wanted = saved_;
    wanted.rlim_cur = std::min(at_least ? std::max(soft, saved_.rlim_cur) : soft, saved_.rlim_max);
    set_ = ::setrlimit(RLIMIT_NOFILE, &wanted) == 0;
    soft_ = wanted.rlim_cur;
  }
  ~ScopedDescriptorLimit() {
    if (set_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
  ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

  // The soft limit now in force, when it could be set.
  std::optional<rlim_t> soft() const { return set_ ? std::optional<rlim_t>(soft_) : std::nullopt; }

 private:
  rlimit saved_{};
  rlim_t soft_ = 0;
  bool set_ = false;
};

}  // namespace oxtaven::testing
