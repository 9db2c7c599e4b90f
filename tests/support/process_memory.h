#pragma once
// What the benchmarks read of their own process: the peak resident size so far and the resident
// size now, both in KiB, so that a run's peak is read against the size the process needs just to
// be there; and the way out with a message on a failed step.
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace oxtaven::testing {

inline long peak_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

inline long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

[[noreturn]] inline void die(const std::string& text) {
  std::cerr << text << "\n";
  std::exit(1);
}

}  // namespace oxtaven::testing
