#pragma once
// Helpers of the rounds that run in a process of their own (death tests): a round reports its
// first failure on standard error and gives the exit code its test expects.
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "support/process_sweep.h"

namespace oxtaven::process {

inline int failed(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}

// The state letter of a process ('T' when it is stopped), '?' when it cannot be read.
inline char state_of(pid_t pid) {
  const std::string stat = testing::read_proc_file(pid, "stat");
  const auto at = stat.rfind(") ");
  return at == std::string::npos ? '?' : stat[at + 2];
}

}  // namespace oxtaven::process
