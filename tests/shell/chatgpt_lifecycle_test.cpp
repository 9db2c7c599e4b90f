// The real program under Xvfb, run from a bundle folder beside its helper daemon, with the macOS
// tools as stand-ins: the user signs in against the fake gateway, the home page finds the fixture
// ChatGPT app, the locale relay is switched on against the stand-in network settings (the helper
// started through the launchctl stand-in), and opening ChatGPT first writes the relay
// configuration into the temporary home's Codex folder. Run under tests/platform/with_secret_service.sh.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/tools.h"
#include "locale_proxy/helper_address.h"
#include "shell/gateway_window_test.h"
#include "support/fixture_bundle.h"
#include "support/loopback_socket.h"
#include "support/program_bundle.h"
#include "support/stand_in_tools.h"

namespace oxtaven {
namespace {

const std::filesystem::path kBuild = OXTAVEN_TEST_BINARY_DIR;

const std::string kLifecycleScript = gateway_page(R"JS(
    submitSignIn(await until('sign-in form', () => document.querySelector('form.ox-signin-form')));
    await until('ready home', () => document.querySelector('.ox-home-title')?.textContent === 'ChatGPT 已准备就绪');
    await report('home ready');
    const status = await until('relay status', () => localStorage.getItem('oxtaven_chatgpt_system_proxy_status_v1'));
    await report('relay ' + JSON.parse(status).status + ' for ' + localStorage.getItem('oxtaven_chatgpt_system_proxy_host'));
    const open = await until('open button', () => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '打开 ChatGPT'));
    open.click();
    await report('opening');
)JS");

std::uint16_t free_port() {
  std::uint16_t port = 0;
  ::close(testing::listen_loopback(port));
  return port;
}

class ChatGptLifecycleTest : public GatewayWindowTest {
 protected:
  void SetUp() override {
    GatewayWindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(make_certificates());
    ASSERT_NO_FATAL_FAILURE(start_gateway());
  }

  void TearDown() override {
    // The helpers the launchctl stand-in started for this test.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "launchctl", ec)) {
      if (entry.path().extension() != ".pid") continue;
      const pid_t pid = std::atoi(read_file(entry.path()).c_str());
      if (pid > 1) ::kill(pid, SIGTERM);
    }
    GatewayWindowTest::TearDown();
  }

  std::filesystem::path home() const { return dir_.path(); }

  // Waits until `path` exists and holds `text`; gives its content.
  std::string wait_for_file(const std::filesystem::path& path, const std::string& text) {
    for (int i = 0; i < 900; ++i) {
      if (std::string content = read_file(path); content.find(text) != std::string::npos) return content;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << path << " never held " << text << ":\n" << read_file(path) << "\nlog:\n" << read_file(log_path());
    return {};
  }
};

TEST_F(ChatGptLifecycleTest, SignsInFindsTheAppSwitchesTheRelayOnAndConfiguresCodexBeforeOpening) {
  testing::ProgramBundle bundle(kBuild, kBuild / "tests" / "shell");
  testing::StandInTools stand_ins;
  testing::make_bundle(home() / "Applications" / "ChatGPT.app", {});
  std::ofstream(dir_ / "services") << "Wi-Fi\t1\t(null)\tNo\n";
  std::filesystem::create_directories(dir_ / "launchctl");
  const std::uint16_t helper_port = free_port();

  write_page(kLifecycleScript);
  process::Command command = gateway_program(bundle.macos / "oxtaven");
  command.env(tools::kTestToolsVariable, tools::overrides_text())
      .env("OXTAVEN_NETWORKSETUP_STATE", (dir_ / "services").string())
      .env("OXTAVEN_LAUNCHCTL_STATE", (dir_ / "launchctl").string())
      .env(macos_proxy_runtime::kTestHelperPortVariable, std::to_string(helper_port))
      .env("OXTAVEN_TEST_PAC_EVALUATOR", OXTAVEN_PAC_EVALUATOR);
  auto window = process::spawn(command, {.in = process::Stdio::Null, .out = process::Stdio::Null});
  ASSERT_TRUE(window) << window.error();

  const std::string lines[] = {"report home ready", "report relay applied for 127.0.0.1", "report opening"};
  ASSERT_NE(wait_for_each(lines), std::string::npos);

  // The relay: the helper's agent settings name the gateway's host, and every network service's
  // automatic proxy points at the helper's wrapper PAC.
  const std::string services = read_file(dir_ / "services");
  EXPECT_NE(services.find("http://127.0.0.1:" + std::to_string(helper_port) + "/oxtaven-locale/"), std::string::npos) << services;

  // The configuration step before the open wrote the relay provider, with the session's device
  // token as its bearer token, into the Codex home.
  const std::string config = wait_for_file(home() / ".codex" / "config.toml", "model_provider = \"Oxtaven\"");
  EXPECT_NE(config.find(base_url_), std::string::npos) << config;
  EXPECT_NE(config.find("model = \"gpt-6-luna\""), std::string::npos) << config;
  EXPECT_NE(config.find("experimental_bearer_token"), std::string::npos) << config;

  (void)window->kill();
  (void)window->wait();
}

}  // namespace
}  // namespace oxtaven
