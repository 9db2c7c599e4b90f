#pragma once
// Small helpers shared by the row files.
#include "app/command_rows.h"

namespace oxtaven::app::detail {

// Answers the call with the argument's error and returns true when reading it failed.
template <class T>
bool refused(CommandCall& call, Result<T>& read) {
  if (read) return false;
  answer_now(call, fail(std::move(read.error())));
  return true;
}

inline Answer null_answer() { return nlohmann::ordered_json(nullptr); }

constexpr bool always_wired(const CommandBodies&) { return true; }

}  // namespace oxtaven::app::detail

// The wired test of a row with one body slot.
#define OXTAVEN_WIRED(slot) [](const ::oxtaven::app::CommandBodies& b) { return static_cast<bool>(b.slot); }
