// The programs themselves: a window start in a bundle with no agent settings file registers the
// helper through the launch agent (the launchctl stand-in really starts it), the relay commands
// then switch the relay on against that helper, and the proxy sync mode runs once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "base/process.h"
#include "base/sha256.h"
#include "locale_proxy/helper_address.h"
#include "locale_proxy/proxy_state.h"
#include "relay_control/relay_commands.h"
#include "relay_control/relay_fixture.h"
#include "support/loopback_socket.h"
#include "support/program_bundle.h"

namespace oxtaven {
namespace {

using testing::read_text;
using testing::write_text;

const std::filesystem::path kBuild = OXTAVEN_TEST_BINARY_DIR;

// A bundle folder inside the build tree, so the executables can be hard-linked into it.
struct Bundle : testing::ProgramBundle {
  Bundle() : ProgramBundle(kBuild, kBuild / "tests" / "relay_control") {}
};

std::uint16_t free_port() {
  std::uint16_t port = 0;
  int fd = testing::listen_loopback(port);
  ::close(fd);
  return port;
}

bool wait_ready(std::uint16_t port, bool ready) {
  for (int i = 0; i < 200; ++i) {
    if (macos_proxy_runtime::helper_ready_at(port) == ready) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string stand_ins() {
  std::string text;
  for (auto name : {"launchctl", "networksetup", "scutil"})
    text += std::string(name) + "=" + testing::stand_in_script(name).string() + ";";
  return text;
}

TEST(RelayPrograms, WindowStartRegistersTheHelperAndTheCommandsSwitchTheRelayOn) {
  testing::RelayFixture f;
  Bundle bundle;
  const std::uint16_t port = free_port();
  testing::ScopedEnv port_env(macos_proxy_runtime::kTestHelperPortVariable, std::to_string(port));
  testing::ScopedEnv services_env("OXTAVEN_NETWORKSETUP_STATE", (f.root / "services").string());
  write_text(f.root / "services", "Wi-Fi\t1\t(null)\tNo\n");
  std::filesystem::create_directories(f.root / "runtime");
  std::filesystem::permissions(f.root / "runtime", std::filesystem::perms::owner_all);

  process::Command window(bundle.macos / "oxtaven");
  window.arg("--not-a-mode")
      .env("OXTAVEN_TEST_TOOLS", stand_ins())
      .env("XDG_RUNTIME_DIR", (f.root / "runtime").string())
      .env_remove("DISPLAY")
      .env_remove("WAYLAND_DISPLAY");
  auto out = process::run(window, {.timeout = std::chrono::seconds(60)});
  ASSERT_TRUE(out) << out.error();
  // No display: the window cannot open, but the registration ran before.
  EXPECT_EQ(out->err, "failed to run Oxtaven: cannot open the display\n");

  auto file = system_locale_proxy::parse_agent_file(read_text(f.agent_file()));
  ASSERT_TRUE(file && file->enabled && file->host) << read_text(f.agent_file());
  EXPECT_EQ(read_text(f.agent_file()), system_locale_proxy::agent_file_bytes(*file->host, std::nullopt));
  const auto helper = bundle.macos / "oxtaven-locale-helper";
  EXPECT_EQ(read_text(f.plist()), system_locale_proxy::agent_plist_text(helper.string(), *sha256_file_hex(helper)));
  ASSERT_TRUE(wait_ready(port, true));

  // The commands: switching on finds the helper running, then one reconciliation applies.
  {
    auto services = f.services(false);
    services.current_executable = [&]() -> Result<std::filesystem::path> { return bundle.macos / "oxtaven"; };
    services.helper_ready = [] { return macos_proxy_runtime::helper_ready(); };
    ASSERT_TRUE(macos_background_service::install(f.home, "gw.example", services));
    auto applied = commands::set_chatgpt_system_proxy("gw.example", true);
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(*applied, "applied");
    EXPECT_NE(read_text(f.root / "services").find(macos_proxy_runtime::local_prefix()), std::string::npos);
  }

  EXPECT_TRUE(system_locale_proxy::launchctl({"bootout", "gui/" + std::to_string(::getuid()) + "/" +
                                                             system_locale_proxy::agent_label()}));
  EXPECT_TRUE(wait_ready(port, false));
}

// A bundle whose helper's sync program is missing or broken: the helper refuses to start, which
// only a new install mends. The window start gives the user's settings back without waiting out
// the readiness limit, and switching the relay on says to reinstall.
TEST(RelayPrograms, AHelperThatCannotRunIsRefusedByTheWindowAtOnce) {
  struct Case {
    std::string name;
    std::optional<std::string> sync;  // the sync program's script, if any
    unsigned mode;
    std::string_view answer;
  };
  const Case cases[] = {
      {"missing", std::nullopt, 0, "当前安装缺少中文网络助手，请重新安装 Oxtaven"},
      {"not executable", "exit 2", 0644, "当前安装的中文网络助手无法运行，请重新安装 Oxtaven"},
      {"cannot load", "exit 127", 0755, "当前安装的中文网络助手无法运行，请重新安装 Oxtaven"},
      {"does not answer as the sync program", "exit 0", 0755, "当前安装的中文网络助手无法运行，请重新安装 Oxtaven"},
  };
  // Far longer than any of these runs may take: a window that waited for the helper would show.
  constexpr auto kReadyLimit = std::chrono::seconds(40);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RelayFixture f;
    Bundle bundle;
    const auto sync = bundle.macos / "oxtaven-locale-sync";
    std::filesystem::remove(sync);
    if (c.sync) {
      write_text(sync, "#!/bin/sh\n" + *c.sync + "\n");
      std::filesystem::permissions(sync, static_cast<std::filesystem::perms>(c.mode));
    }
    const std::uint16_t port = free_port();
    testing::ScopedEnv port_env(macos_proxy_runtime::kTestHelperPortVariable, std::to_string(port));
    testing::ScopedEnv services_env("OXTAVEN_NETWORKSETUP_STATE", (f.root / "services").string());
    testing::ScopedEnv tools_env("OXTAVEN_TEST_TOOLS", stand_ins());
    // A service still on the PAC of an earlier run, and the setting the user had before it.
    const std::string ours = macos_proxy_runtime::local_prefix() + std::string(64, 'a') + ".pac";
    write_text(f.root / "services", "Wi-Fi\t1\t" + ours + "\tYes\n");
    write_text(f.folder() / macos_proxy_runtime::kBackupFileName,
               R"({"Wi-Fi":{"url":"http://user.example/u.pac","enabled":true}})");
    std::filesystem::create_directories(f.root / "runtime");
    std::filesystem::permissions(f.root / "runtime", std::filesystem::perms::owner_all);

    process::Command window(bundle.macos / "oxtaven");
    window.arg("--not-a-mode")
        .env("XDG_RUNTIME_DIR", (f.root / "runtime").string())
        .env("OXTAVEN_TEST_TIMINGS", "helper_ready_limit=" + std::to_string(std::chrono::milliseconds(kReadyLimit).count()))
        .env_remove("DISPLAY")
        .env_remove("WAYLAND_DISPLAY");
    const auto began = std::chrono::steady_clock::now();
    auto out = process::run(window, {.timeout = std::chrono::seconds(120)});
    ASSERT_TRUE(out) << out.error();
    EXPECT_LT(std::chrono::steady_clock::now() - began, kReadyLimit / 2);
    EXPECT_EQ(out->err,
              "ChatGPT background registration could not be refreshed\n"
              "failed to run Oxtaven: cannot open the display\n");
    EXPECT_EQ(read_text(f.root / "services"), "Wi-Fi\t1\thttp://user.example/u.pac\tYes\n");
    EXPECT_FALSE(macos_proxy_runtime::helper_ready_at(port));

    auto services = f.services(false);
    services.current_executable = [&]() -> Result<std::filesystem::path> { return bundle.macos / "oxtaven"; };
    services.helper_ready = [] { return macos_proxy_runtime::helper_ready(); };
    services.helper_runs = macos_background_service::system_services().helper_runs;
    services.ready_limit = kReadyLimit;
    const auto asked = std::chrono::steady_clock::now();
    auto installed = macos_background_service::install(f.home, "gw.example", services);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.answer);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, kReadyLimit / 2);
    EXPECT_FALSE(macos_proxy_runtime::helper_ready_at(port));
  }
}

TEST(RelayPrograms, TheSyncModeReconcilesOnceWithTheFilesSwitch) {
  testing::RelayFixture f;
  write_text(f.root / "services", "Wi-Fi\t1\t(null)\tNo\n");
  const std::uint16_t port = free_port();  // where no helper answers
  auto sync_mode = [&] {
    process::Command c(kBuild / "src" / "app" / "oxtaven");
    c.arg("--oxtaven-sync-chatgpt-proxy")
        .env("OXTAVEN_TEST_TOOLS", stand_ins())
        .env("OXTAVEN_NETWORKSETUP_STATE", (f.root / "services").string())
        .env(macos_proxy_runtime::kTestHelperPortVariable, std::to_string(port));
    auto out = process::run(c, {.timeout = std::chrono::seconds(60)});
    EXPECT_TRUE(out);
    return out ? *out : process::Output{};
  };

  auto none = sync_mode();
  EXPECT_EQ(none.status.code(), 0);
  EXPECT_EQ(none.err, "");
  EXPECT_FALSE(std::filesystem::exists(f.folder() / macos_proxy_runtime::kStatusFileName));

  // An "off" file gives the settings back without a helper.
  write_text(f.agent_file(), R"({"enabled":false,"host":"gw.example"})");
  auto off = sync_mode();
  EXPECT_EQ(off.status.code(), 0);
  EXPECT_EQ(off.err, "");
  EXPECT_EQ(read_text(f.folder() / macos_proxy_runtime::kStatusFileName), R"("removed")");

  // On without a helper: the service no longer names the PAC nobody serves, and one line says
  // why. A file without a host: one line. Status 0 both times.
  write_text(f.root / "services", "Wi-Fi\t1\thttp://127.0.0.1:" + std::to_string(port) + "/oxtaven-locale/" +
                                      std::string(64, 'a') + ".pac\tYes\n");
  write_text(f.folder() / macos_proxy_runtime::kBackupFileName,
             R"({"Wi-Fi":{"url":"http://user.example/u.pac","enabled":true}})");
  std::filesystem::remove(f.folder() / macos_proxy_runtime::kStatusFileName);
  write_text(f.agent_file(), R"({"host":"gw.example"})");
  auto on = sync_mode();
  EXPECT_EQ(on.status.code(), 0);
  EXPECT_EQ(on.err, "ChatGPT system proxy sync failed: 中文网络助手未响应，已恢复原网络设置\n");
  EXPECT_EQ(read_text(f.root / "services"), "Wi-Fi\t1\thttp://user.example/u.pac\tYes\n");
  EXPECT_EQ(read_text(f.folder() / macos_proxy_runtime::kStatusFileName), R"("removed")");
  write_text(f.agent_file(), R"({"enabled":true})");
  auto no_host = sync_mode();
  EXPECT_EQ(no_host.status.code(), 0);
  EXPECT_EQ(no_host.err, "ChatGPT system proxy sync failed: missing field `host` at line 1 column 16\n");
}

}  // namespace
}  // namespace oxtaven
