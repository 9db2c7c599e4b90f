#pragma once
// The parent links of the running processes, so that a stop can find everything a child started
// however deep, and the adoption of orphans, so that what a child started never escapes to init.
//
// Compiled into the base library (its process runner is the one user) while it stays, like every
// platform service, one interface here and one implementation per platform.
#include <sys/types.h>

#include <optional>
#include <vector>

#include "base/error.h"

namespace oxtaven::platform {

struct ProcessLink {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  // When the process started, in the system's own unit: with the pid, what tells a process from
  // a later one that reused its id.
  unsigned long long started = 0;
  bool zombie = false;
};

// Every process the system shows, in no particular order. A process that ends while it is read is
// left out. Errors: the process table cannot be read (the system's error text).
Result<std::vector<ProcessLink>> process_links();

// One process's links; nothing when it has ended (a zombie is still shown) or cannot be read.
std::optional<ProcessLink> process_link(pid_t pid);

// Makes this program the one that orphans among its descendants are handed to, instead of init.
// Gives whether the system agreed.
bool become_orphan_keeper();

}  // namespace oxtaven::platform
