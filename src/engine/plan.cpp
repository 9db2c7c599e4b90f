#include "engine/plan.h"

#include "base/log.h"

namespace oxtaven::codex_mac_engine::plan {

std::optional<UpdatePlan> plan_update(const appcast::Appcast& feed, std::uint64_t current_build) {
  const appcast::AppcastItem* latest = feed.latest();
  if (!latest) return std::nullopt;

  UpdatePlan plan;
  plan.current_build = current_build;
  plan.latest_build = latest->build;
  plan.short_version = latest->short_version;
  plan.full_size = latest->enclosure.length;

  if (current_build < latest->build) {
    const appcast::Delta* delta = nullptr;
    for (const auto& d : latest->deltas)
      if (d.from_build == current_build) {
        delta = &d;
        break;
      }
    if (delta) {
      plan.strategy = Strategy::Delta;
      plan.url = delta->url;
      plan.ed_signature = delta->ed_signature;
      plan.download_size = delta->length;
    } else {
      plan.strategy = Strategy::Full;
      plan.url = latest->enclosure.url;
      plan.ed_signature = latest->enclosure.ed_signature;
      plan.download_size = latest->enclosure.length;
    }
    if (plan.full_size != 0)
      plan.savings_percent =
          (1.0 - static_cast<double>(plan.download_size) / static_cast<double>(plan.full_size)) * 100.0;
    log::debug(std::string("macOS plan result strategy=") + (delta ? "delta" : "full") +
               " current_build=" + std::to_string(current_build) + " latest_build=" + std::to_string(latest->build) +
               " download_size=" + std::to_string(plan.download_size) + " full_size=" + std::to_string(plan.full_size));
    return plan;
  }

  plan.strategy = Strategy::Full;
  plan.up_to_date = true;
  plan.url = latest->enclosure.url;
  plan.ed_signature = latest->enclosure.ed_signature;
  log::debug("macOS plan result strategy=none current_build=" + std::to_string(current_build) +
             " latest_build=" + std::to_string(latest->build) +
             " download_size=0 full_size=" + std::to_string(plan.full_size));
  return plan;
}

}  // namespace oxtaven::codex_mac_engine::plan
