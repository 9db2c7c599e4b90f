#include "weixin/commands/command_slots.h"

#include <exception>

#include "base/timings.h"
#include "weixin/commands/blocking_hop.h"

namespace oxtaven::commands::weixin {

CommandTimings CommandTimings::current() {
  CommandTimings t;
  apply_timing_override("start_deadline", t.start_deadline);
  apply_timing_override("start_poll", t.start_poll);
  apply_timing_override("logout_wait", t.logout_wait);
  apply_timing_override("logout_step", t.logout_step);
  apply_timing_override("stop_wait", t.stop_wait);
  apply_timing_override("cli_version_timeout", t.cli_version_timeout);
  return t;
}

Poisonable<std::optional<Runtime>>& runtime() {
  static Poisonable<std::optional<Runtime>> slot;
  return slot;
}

std::atomic<std::uint64_t>& stop_count() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

std::atomic<int>& stops_under_way() {
  static std::atomic<int> count{0};
  return count;
}

Poisonable<std::optional<QrSession>>& qr_session() {
  static Poisonable<std::optional<QrSession>> slot;
  return slot;
}

std::atomic<std::uint64_t>& qr_epoch() {
  static std::atomic<std::uint64_t> epoch{0};
  return epoch;
}

boost::asio::awaitable<Result<std::string>> current_oxtaven_token(Services services) {
  Result<std::optional<std::string>> loaded = fail("无法读取已保存的登录状态");
  try {
    auto reading = run_blocking(std::move(services.load_device_token));
    loaded = co_await std::move(reading);
  } catch (const std::exception&) {
    // The blocking read itself failed (no thread, or it threw): the session cannot be read.
  }
  if (!loaded) co_return fail(std::move(loaded.error()));
  // An empty token cannot sign anything in: it counts as no session.
  if (!loaded->has_value() || (*loaded)->empty()) co_return fail(kNotSignedIn);
  co_return std::move(**loaded);
}

}  // namespace oxtaven::commands::weixin
