#include "account/commands/app_stop.h"

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "account/keychain/keychain_records.h"
#include "chatgpt/cc_switch_process.h"
#include "chatgpt/installed_codex.h"
#include "platform/process_list.h"

namespace oxtaven::commands {
namespace {

Result<std::vector<pid_t>> processes_inside(const std::filesystem::path& bundle) {
  auto listed = platform::list_user_processes();
  if (!listed) return fail(listed.error());
  std::string prefix = bundle.lexically_normal().string();
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  prefix += '/';
  std::vector<pid_t> out;
  for (const auto& p : *listed)
    if (p.executable.starts_with(prefix)) out.push_back(p.pid);
  return out;
}

}  // namespace

Status force_quit_app_at(const std::filesystem::path& bundle) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    auto running = processes_inside(bundle);
    if (!running) return fail(running.error());
    if (running->empty()) return {};
    if (std::chrono::steady_clock::now() > deadline) return fail("the app did not quit");
    for (pid_t pid : *running) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

AccountCommandSeams default_account_seams() {
  AccountCommandSeams seams;
  seams.stop_cc_switch = [] { return cc_switch_process::stop_before_chatgpt_operation(); };
  seams.installed_app = []() -> std::optional<std::filesystem::path> {
    auto app = codex_update::detect_installed_codex();
    if (!app) return std::nullopt;
    return app->bundle_path;
  };
  seams.force_quit = force_quit_app_at;
  seams.read_session = read_session;
  return seams;
}

Status stop_clients(const AccountCommandSeams& seams, std::string_view quit_failed) {
  if (auto r = seams.stop_cc_switch(); !r) return r;
  if (auto bundle = seams.installed_app()) {
    if (!seams.force_quit(*bundle)) return fail(std::string(quit_failed));
  }
  return {};
}

}  // namespace oxtaven::commands
