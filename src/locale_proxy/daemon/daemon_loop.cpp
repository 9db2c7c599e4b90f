#include "locale_proxy/daemon/daemon_loop.h"

#include <thread>

#include <nlohmann/json.hpp>

#include "base/strict_json.h"
#include "locale_proxy/helper_address.h"
#include "locale_proxy/proxy_state.h"

namespace oxtaven::locale_helper {

void SystemClock::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

void NetworkEvents::post() {
  std::lock_guard lock(mutex_);
  ++pending_;
}

bool NetworkEvents::take_all() {
  std::lock_guard lock(mutex_);
  bool any = pending_ > 0;
  pending_ = 0;
  return any;
}

DaemonLoop::DaemonLoop(std::filesystem::path agent_file, SyncFn sync, NetworkEvents& events, Clock& clock,
                       DaemonTimings timings)
    : agent_file_(std::move(agent_file)),
      sync_(std::move(sync)),
      events_(events),
      clock_(clock),
      timings_(timings),
      // So that the first pass runs at once.
      last_run_(clock.now() - std::chrono::seconds(60)) {}

std::optional<std::string> DaemonLoop::read_agent_file() const {
  auto bytes = macos_proxy_runtime::read_state_file(agent_file_);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

void DaemonLoop::act_on(const std::string& content) {
  auto value = strict_json::parse(content);
  if (!value || !value->is_object()) return;
  auto host = value->find("host");
  if (host == value->end() || !host->is_string()) return;
  const auto& text = host->get_ref<const std::string&>();
  if (!macos_proxy_runtime::valid_host(text)) return;
  bool enabled = true;
  if (auto it = value->find("enabled"); it != value->end() && it->is_boolean()) enabled = it->get<bool>();
  sync_(text, enabled);
}

bool DaemonLoop::pass() {
  auto content = read_agent_file();
  auto now = clock_.now();
  if (events_.take_all()) last_event_ = now;
  const bool settled = last_event_ && now - *last_event_ >= timings_.settle;
  const bool changed = content != previous_;
  if (!changed && !settled && now - last_run_ < timings_.period) {
    clock_.sleep(timings_.pass);
    return false;
  }
  if (content) act_on(*content);
  last_run_ = clock_.now();
  last_event_.reset();
  clock_.sleep(timings_.pass);
  previous_ = std::move(content);
  return true;
}

void DaemonLoop::run() {
  for (;;) pass();
}

}  // namespace oxtaven::locale_helper
