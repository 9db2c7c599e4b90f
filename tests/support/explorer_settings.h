// What the seeded explorers read from the environment, and the line that replays one of their
// chains. OXTAVEN_EXPLORER_SEED replays a run (a fresh seed is drawn without it),
// OXTAVEN_EXPLORER_CHAIN runs one chain of it, OXTAVEN_EXPLORER_SECONDS sets how long new chains
// start, and OXTAVEN_EXPLORER_KEEP_GOING=1 runs on after a failing chain.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

namespace oxtaven::testing {

// The variable's value, when it is set and not empty.
inline std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? std::optional<std::string>(value) : std::nullopt;
}

struct ExplorerSettings {
  std::uint64_t seed = 0;
  std::optional<std::uint64_t> only;  // the one chain to run
  double seconds = 0;                 // how long new chains start
  bool keep_going = false;
};

inline ExplorerSettings explorer_settings() {
  ExplorerSettings out;
  if (auto given = env("OXTAVEN_EXPLORER_SEED")) out.seed = std::stoull(*given);
  else out.seed = (std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  if (auto chain = env("OXTAVEN_EXPLORER_CHAIN")) out.only = std::stoull(*chain);
  out.seconds = std::stod(env("OXTAVEN_EXPLORER_SECONDS").value_or("60"));
  out.keep_going = env("OXTAVEN_EXPLORER_KEEP_GOING") == "1";
  return out;
}

// The variables that replay the run of `seed`, or one chain of it.
inline std::string replay(std::uint64_t seed) { return "OXTAVEN_EXPLORER_SEED=" + std::to_string(seed); }
inline std::string replay(std::uint64_t seed, std::uint64_t index) {
  return replay(seed) + " OXTAVEN_EXPLORER_CHAIN=" + std::to_string(index);
}

// How many failures the running test has recorded so far: a chain failed when it grew.
inline int failures() {
  const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int out = 0;
  for (int i = 0; i < result->total_part_count(); ++i) out += result->GetTestPartResult(i).failed();
  return out;
}

}  // namespace oxtaven::testing
