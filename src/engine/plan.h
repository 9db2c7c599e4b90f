#pragma once
// Chooses what to download for the installed build: nothing, the full archive, or a delta.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/appcast.h"

namespace oxtaven::codex_mac_engine::plan {

enum class Strategy { Full, Delta };

struct UpdatePlan {
  Strategy strategy = Strategy::Full;
  bool up_to_date = false;
  std::uint64_t current_build = 0;
  std::uint64_t latest_build = 0;
  std::string short_version;
  std::string url;
  std::optional<std::string> ed_signature;
  std::uint64_t download_size = 0;
  std::uint64_t full_size = 0;
  double savings_percent = 0;
};

// Nothing when the appcast has no items.
std::optional<UpdatePlan> plan_update(const appcast::Appcast& feed, std::uint64_t current_build);

}  // namespace oxtaven::codex_mac_engine::plan
