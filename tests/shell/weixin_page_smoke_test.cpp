// The WeChat page in the real program under Xvfb: after signing in against the fake account
// gateway, the user opens "微信连接", the page shows the QR code of the fake iLink server, the fake
// confirms the scan, and the connection's worker (a real copy of the program) runs with the
// stand-in Codex as its app-server; the user stops it, starts it again and stops it again, and no
// worker or app-server process is left. Runs under tests/platform/with_secret_service.sh, as the
// sign-in keeps its session in the keychain.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/http_client.h"
#include "shell/gateway_window_test.h"
#include "support/fake_codex.h"
#include "support/fake_ilink_server.h"

namespace oxtaven {
namespace {

constexpr const char* kWeixinScript = R"JS(
    submitSignIn(await until('sign-in form', () => document.querySelector('form.ox-signin-form')));
    await until('signed-in view', signedInAs);
    const buttonNamed = (scope, text) => [...(scope?.querySelectorAll('button') ?? [])].find((x) => x.textContent.trim() === text);
    buttonNamed(document.querySelector('nav'), '微信连接').click();
    const card = () => document.querySelector('.ox-weixin-card');

    const qr = await until('QR code', () => card()?.querySelector('.ox-weixin-qr img'));
    await until('QR code drawn', () => qr.complete && qr.naturalWidth > 0);
    const source = qr.getAttribute('src');
    await report('qr ' + (source.startsWith('data:image/svg+xml') ? 'drawn from a data URL' : source.slice(0, 40)));

    // Running: the connected view, the card marked by the worker's state, no notice left over.
    const running = () => {
      const c = card();
      return c?.dataset.view === 'connected' && c.dataset.state === 'running' && c.textContent.includes('连接运行中') &&
        !c.querySelector('.ox-weixin-notice');
    };
    const stopped = () => {
      const c = card();
      const start = buttonNamed(c, '开始连接');
      return c?.dataset.view === 'stopped' && c.dataset.state === 'stopped' && start && !start.disabled &&
        c.querySelector('.ox-weixin-notice')?.textContent === '微信连接已停止';
    };
    // The test looks at the processes while the worker runs, then lets the page go on.
    const toldToGoOn = async (phase) => {
      for (const end = Date.now() + 60000; Date.now() < end; await sleep(100))
        if ((await shell('test.log', {})).value.includes('\ntest go on after ' + phase + '\n')) return;
      throw new Error('no go-ahead after ' + phase);
    };
    // After the scan the page starts the connection itself; the second time the user does.
    for (const phase of ['the scan', 'the start']) {
      if (phase === 'the start') buttonNamed(card(), '开始连接').click();
      await until('running connection after ' + phase, running);
      await report('running after ' + phase);
      await toldToGoOn(phase);
      buttonNamed(card(), '停止连接').click();
      await until('stopped connection after ' + phase, stopped);
      await report('stopped after ' + phase);
      // The test sees every process of the stopped run end before the page starts another.
      await toldToGoOn('the stop after ' + phase);
    }
)JS";

// A process whose executable is `program`, or lies under it when it is a folder.
bool runs_from(const std::filesystem::path& proc_entry, const std::filesystem::path& program) {
  std::error_code ec;
  const std::string exe = std::filesystem::read_symlink(proc_entry / "exe", ec).string();
  // An executable removed while it runs reads "<path> (deleted)"; a reaped or zombie process has none.
  return !ec && exe.starts_with(program.string());
}

class WeixinPageSmokeTest : public GatewayWindowTest {
 protected:
  void SetUp() override {
    GatewayWindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(make_certificates());
    ASSERT_NO_FATAL_FAILURE(start_gateway());
    // No ChatGPT app is installed in the test home: the connection's settings name the Codex tool
    // (the stand-in) and the iLink API (the fake), as a user's configured settings would.
    const nlohmann::json settings = {{"baseUrl", ilink_.base_url()}, {"codexPath", testing::FakeCodex::executable().string()}};
    ASSERT_TRUE(connect::write_private_file_atomic(app_data() / "weixin-connect-settings.json", settings.dump()));
  }

  void TearDown() override {
    // Whatever the test left: the workers (copies of the program in the test home), their
    // app-servers (the stand-in's logged process ids), then the window.
    for (pid_t pid : workers()) ::kill(pid, SIGKILL);
    for (pid_t pid : app_servers()) ::kill(pid, SIGKILL);
    if (window_) {
      (void)window_->kill();
      (void)window_->wait();
    }
    GatewayWindowTest::TearDown();
  }

  // A line the page script waits for in the log (which it reads through the shell).
  void tell_page(const std::string& line) const {
    std::ofstream(log_path(), std::ios::app) << "test " << line << "\n";
  }

  std::filesystem::path app_data() const { return dir_ / "Library" / "Application Support" / "Oxtaven"; }

  // The live processes running a copy of the program from the worker folder (the test's own home).
  std::vector<pid_t> workers() const {
    std::vector<pid_t> all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") == std::string::npos) all.push_back(std::atoi(name.c_str()));
    }
    return live_from(app_data() / "weixin-worker", all);
  }

  // The stand-in app-servers this test's workers started (their ids from the stand-in's log) that
  // still run.
  std::vector<pid_t> app_servers() const {
    std::vector<pid_t> logged;
    const std::string log = codex_.log();
    for (auto at = log.find("pid "); at != std::string::npos; at = log.find("pid ", at + 1))
      if (at == 0 || log[at - 1] == '\n') logged.push_back(std::atoi(log.c_str() + at + 4));
    return live_from(testing::FakeCodex::executable(), logged);
  }

  // Those of `pids` whose executable is `program` or lies under it.
  static std::vector<pid_t> live_from(const std::filesystem::path& program, const std::vector<pid_t>& pids) {
    std::vector<pid_t> found;
    for (pid_t pid : pids)
      if (pid > 1 && runs_from(std::filesystem::path("/proc") / std::to_string(pid), program)) found.push_back(pid);
    return found;
  }

  // Waits until neither a worker nor one of its app-servers runs any more.
  bool all_ended() const {
    for (int i = 0; i < 600; ++i) {
      if (workers().empty() && app_servers().empty()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  testing::FakeIlinkServer ilink_;
  testing::FakeCodex codex_{"handshake\n"};
  std::optional<process::Child> window_;
};

TEST_F(WeixinPageSmokeTest, LinksByQrCodeThenRunsStopsAndRestartsTheWorker) {
  write_page(gateway_page(kWeixinScript));
  process::Command command = gateway_program();
  command.env(http::kTestResolveEnv, ilink_.resolve_env()).env(http::kTestCaFileEnv, ilink_.ca_file().string());
  auto window = process::spawn(command, {.in = process::Stdio::Null, .out = process::Stdio::Null});
  ASSERT_TRUE(window) << window.error();
  window_.emplace(std::move(*window));

  // The phone confirms only once the code is on the screen.
  std::size_t at = wait_for("report qr drawn from a data URL");
  ASSERT_NE(at, std::string::npos);
  ilink_.script("/ilink/bot/get_qrcode_status",
                {.body = R"({"status":"confirmed","bot_token":"bot-token","ilink_bot_id":"bot@im.bot",)"
                         R"("ilink_user_id":"owner@im.wechat","baseurl":""})"});
  // One worker with one app-server runs after each start, and each stop ends both.
  for (const char* phase : {"the scan", "the start"}) {
    at = wait_for(std::string("report running after ") + phase, at);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(workers().size(), 1u) << phase;
    EXPECT_EQ(app_servers().size(), 1u) << phase;
    tell_page(std::string("go on after ") + phase);
    at = wait_for(std::string("report stopped after ") + phase, at);
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(all_ended()) << workers().size() << " workers and " << app_servers().size() << " app-servers left after "
                             << phase;
    tell_page(std::string("go on after the stop after ") + phase);
  }

  // Both workers held the fake's long poll with the token of the bot the scan linked.
  std::size_t polls = 0;
  for (const auto& request : ilink_.requests()) {
    if (request.target != "/ilink/bot/getupdates") continue;
    ++polls;
    bool bearer = false;
    for (const auto& [name, value] : request.headers) bearer = bearer || value == "Bearer bot-token";
    EXPECT_TRUE(bearer) << "a poll without the bot's token";
  }
  EXPECT_GE(polls, 2u);
}

}  // namespace
}  // namespace oxtaven
