#pragma once
// Reaps the worker a start command spawned, without ever killing it: the worker must outlive the
// command and the window.
#include <optional>

#include "base/process.h"

namespace oxtaven::connect::worker {

class ChildReaper {
 public:
  explicit ChildReaper(process::Child child) : child_(std::move(child)) {}
  ChildReaper(ChildReaper&&) = default;
  ChildReaper& operator=(ChildReaper&&) = delete;
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;
  // Hands the child to a detached thread that waits for its exit and then closes the pipe ends
  // still open. An empty reaper does nothing.
  ~ChildReaper();

 private:
  std::optional<process::Child> child_;
};

}  // namespace oxtaven::connect::worker
