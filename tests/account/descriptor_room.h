#pragma once
// How many threads one batch of writer locks holds is decided by the descriptors the process may
// still open. The test process takes the descriptor limit a Mac gives the app (10,240, or the hard
// limit where that is lower), so a switch locks every thread of the home in one batch, as the app
// does; while `fill` holds all but a few of them open (on the highest numbers, so the files the
// switch opens keep low ones), it has room for two batches and no more, as an app whose
// descriptors are nearly used up. Forked children inherit either state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/descriptor_limit.h"

namespace oxtaven::switch_crash {

class DescriptorRoom {
 public:
  // Room for two small batches: what the lowered limit of the crash harness leaves.
  static constexpr rlim_t kSmallRoom = 86;

  static DescriptorRoom& instance() {
    static DescriptorRoom room;
    return room;
  }
  // `small`: all but kSmallRoom descriptors of those open when the first room was set are held.
  void fill(bool small) {
    if (!small) {
      for (int fd : held_) ::close(fd);
      held_.clear();
      return;
    }
    if (!held_.empty()) return;
    const rlim_t count = limit_ - kSmallRoom - open_;
    const int source = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(source, 0);
    // From the top down, past any descriptor the process already holds up there.
    for (int fd = static_cast<int>(limit_) - 1; held_.size() < count && fd > source; --fd) {
      if (::fcntl(fd, F_GETFD) != -1) continue;
      ASSERT_EQ(::dup3(source, fd, O_CLOEXEC), fd) << std::strerror(errno);
      held_.push_back(fd);
    }
    ASSERT_EQ(held_.size(), count);
    ::close(source);
  }

 private:
  DescriptorRoom() {
    rlimit limits{};
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
    limit_ = std::min<rlim_t>(descriptor_limit::kPortableMax, limits.rlim_max);
    limits = {limit_, limit_};
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &limits), 0);
    open_ = descriptor_limit::open_count().value_or(0);
  }
  rlim_t limit_ = 0, open_ = 0;
  std::vector<int> held_;
};

}  // namespace oxtaven::switch_crash
