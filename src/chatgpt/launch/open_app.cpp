// Opening the app: the launch command, the launch record and the injection thread.
#include "chatgpt/launch/open_app.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>
#include <thread>

#include "base/process.h"
#include "base/run_command.h"
#include "base/tools.h"
#include "chatgpt/cc_switch_process.h"
#include "chatgpt/installed_codex.h"
#include "chatgpt/localization/chinese_settings.h"
#include "chatgpt/localization/locale_injection.h"
#include "engine/swap/swap.h"

namespace oxtaven::app_preparation {

nlohmann::ordered_json OpenResult::to_json() const {
  nlohmann::ordered_json out;
  out["opened"] = opened;
  out["localizationReady"] = localization_ready;
  return out;
}

}  // namespace oxtaven::app_preparation

namespace oxtaven::commands {

namespace fs = std::filesystem;

namespace {

// The app this process last started with a debugging port, and that port.
struct LaunchRecord {
  fs::path bundle;
  std::uint16_t port = 0;
};

std::mutex g_record_mutex;
std::optional<LaunchRecord> g_record;

#ifdef OXTAVEN_TEST_HOOKS
std::mutex g_hooks_mutex;
LaunchHooks g_hooks;

LaunchHooks current_hooks() {
  std::lock_guard lock(g_hooks_mutex);
  return g_hooks;
}
#endif

std::optional<std::uint16_t> choose_port() {
#ifdef OXTAVEN_TEST_HOOKS
  if (auto hooks = current_hooks(); hooks.choose_port) return hooks.choose_port();
#endif
  return free_loopback_port();
}

void start_injection(const fs::path& bundle, std::uint16_t port) {
#ifdef OXTAVEN_TEST_HOOKS
  if (auto hooks = current_hooks(); hooks.start_injection) return hooks.start_injection(bundle, port);
#endif
  try {
    std::thread([bundle, port] { codex_locale::apply_official_language_after_start(bundle, port); }).detach();
  } catch (const std::system_error&) {
    // The app is open by now; without a thread the locale simply stays as the app chose it.
  }
}

}  // namespace

std::optional<std::uint16_t> free_loopback_port() {
  process::OwnedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  if (::listen(fd.get(), 1) != 0) return std::nullopt;
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  std::uint16_t port = ntohs(address.sin_port);
  if (port == 0) return std::nullopt;
  return port;
}

Result<app_preparation::OpenResult> open_codex_app_blocking(app_preparation::WindowWaitTimings timings) {
  if (auto stopped = cc_switch_process::stop_before_chatgpt_operation(); !stopped) return fail(std::move(stopped.error()));
  auto installed = codex_update::detect_installed_codex();
  if (!installed) return fail("没有找到已安装的 ChatGPT 应用");
  const fs::path& bundle = installed->bundle_path;
  const bool running = codex_mac_engine::swap::codex_running_at(bundle);
  if (!running) (void)configure_codex_simplified_chinese();

  process::Command open(tools::path(tools::Tool::Open));
  open.arg("-a").arg(bundle.string());
  std::optional<std::uint16_t> injection;
  if (running) {
    std::lock_guard lock(g_record_mutex);
    if (g_record && g_record->bundle == bundle) injection = g_record->port;
  } else {
    auto port = choose_port();
    {
      std::lock_guard lock(g_record_mutex);
      g_record = port ? std::optional<LaunchRecord>(LaunchRecord{bundle, *port}) : std::nullopt;
    }
    open.arg("--args").arg("--lang=zh-CN");
    if (port) {
      open.arg("--remote-debugging-address=127.0.0.1").arg("--remote-debugging-port=" + std::to_string(*port));
      injection = port;
    }
  }
  if (auto ran = run_command(open, tools::deadline(tools::Tool::Open)); !ran) return fail(std::move(ran.error()));
  if (injection) start_injection(bundle, *injection);
  if (auto shown = app_preparation::wait_for_window(bundle, timings); !shown) return fail(std::move(shown.error()));
  return app_preparation::OpenResult{};
}

#ifdef OXTAVEN_TEST_HOOKS
ScopedLaunchHooks::ScopedLaunchHooks(LaunchHooks hooks) {
  std::lock_guard lock(g_hooks_mutex);
  previous_ = std::exchange(g_hooks, std::move(hooks));
}

ScopedLaunchHooks::~ScopedLaunchHooks() {
  std::lock_guard lock(g_hooks_mutex);
  g_hooks = std::move(previous_);
}

void clear_launch_record_for_tests() {
  std::lock_guard lock(g_record_mutex);
  g_record.reset();
}
#endif

}  // namespace oxtaven::commands
