#pragma once
// Every time-out and poll period of a module lives in one plain struct of that module, whose
// member initialisers are the production values:
//
//   struct DownloadTimings {
//     std::chrono::seconds stall_limit{60};
//     std::chrono::milliseconds poll{250};
//   };
//
// Functions take the struct by value with a default-constructed argument, so production code
// never names it and tests pass shorter values. A copy of our own program started by a test
// (the WeChat worker) cannot take an argument; in test builds it reads its overrides from the
// environment through timing_override().
#include <chrono>
#include <optional>
#include <string_view>

namespace oxtaven {

// The value of `name` in a test-seam list "name=value;name=value" (the first match), if any.
std::optional<std::string_view> keyed_list_value(std::string_view list, std::string_view name);

// In test builds: the value of `name` in OXTAVEN_TEST_TIMINGS ("name=millis;name=millis").
// Always nullopt in a release build.
std::optional<std::chrono::milliseconds> timing_override(std::string_view name);

template <class Duration>
void apply_timing_override(std::string_view name, Duration& value) {
  if (auto ms = timing_override(name)) value = std::chrono::duration_cast<Duration>(*ms);
}

}  // namespace oxtaven
