#pragma once
// A home folder, a fake application bundle and recording services for the registration tests.
#include <fstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "locale_proxy/agent_settings.h"
#include "relay_control/background_service.h"
#include "relay_control/launch_agent.h"
#include "support/fake_service_management.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace oxtaven::testing {

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  auto text = fs_ops::read_file(path);
  return text ? *text : "<missing>";
}

struct RelayFixture {
  TempDir root;
  std::filesystem::path home = root / "home";
  ScopedEnv home_env{"HOME", home.string()};
  ScopedEnv state_env{"OXTAVEN_LAUNCHCTL_STATE", (root / "launchctl").string()};
  ScopedEnv evaluator_env{"OXTAVEN_TEST_PAC_EVALUATOR", OXTAVEN_PAC_EVALUATOR};
  StandInTools tools;
  ToolLog log{root / "tools.log"};
  std::filesystem::path macos = root / "Oxtaven.app" / "Contents" / "MacOS";
  std::filesystem::path main_exe = macos / "oxtaven";
  std::filesystem::path helper = macos / "oxtaven-locale-helper";
  FakeServiceManagement api;
  std::vector<std::string> syncs;  // "<host> <on|off>"
  std::string sync_error;
  bool ready = true;
  // What the helper's install check answers, and how often it was asked.
  macos_proxy_runtime::SyncProgramVerdict helper_runs;
  int helper_checks = 0;

  RelayFixture() {
    write_text(main_exe, "main program v1");
    write_text(helper, "helper v1");
  }

  std::filesystem::path folder() const { return app_identifier_dir(home); }
  std::filesystem::path agent_file() const { return folder() / system_locale_proxy::kAgentFileName; }
  std::filesystem::path plist() const { return system_locale_proxy::agent_plist_path(home); }

  // Services over the fake API (or none: the launch-agent path) and the fake bundle.
  macos_background_service::Services services(bool with_api = true) {
    macos_background_service::Services s;
    s.service_management = with_api ? &api : nullptr;
    s.current_executable = [this]() -> Result<std::filesystem::path> { return main_exe; };
    s.sync = [this](std::string_view host, bool enabled) -> Result<system_locale_proxy::SystemProxyStatus> {
      syncs.push_back(std::string(host) + (enabled ? " on" : " off"));
      if (!sync_error.empty()) return fail(sync_error);
      return enabled ? system_locale_proxy::SystemProxyStatus::Applied : system_locale_proxy::SystemProxyStatus::Removed;
    };
    s.helper_ready = [this] { return ready; };
    s.helper_runs = [this](const std::filesystem::path&, std::chrono::milliseconds) {
      ++helper_checks;
      return helper_runs;
    };
    s.ready_limit = std::chrono::milliseconds(300);
    s.poll = std::chrono::milliseconds(10);
    return s;
  }
};

}  // namespace oxtaven::testing
