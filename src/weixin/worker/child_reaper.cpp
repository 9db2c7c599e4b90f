#include "weixin/worker/child_reaper.h"

#include <system_error>
#include <thread>

namespace oxtaven::connect::worker {

ChildReaper::~ChildReaper() {
  if (!child_) return;
  auto child = std::make_shared<process::Child>(std::move(*child_));
  child_.reset();
  try {
    std::thread([child] { (void)child->wait(); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the runner's own reaper still keeps the worker from lingering.
    child->detach();
  }
}

}  // namespace oxtaven::connect::worker
