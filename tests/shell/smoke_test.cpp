// Starts the real program under Xvfb and drives its page through the bridge: commands, errors,
// a native event, refused calls and navigation, a snapshot, closing (hides), a second launch
// (shows and focuses the running window), a refused exit, a restart and an exit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/gateway.h"
#include "base/process.h"
#include "support/temp_dir.h"

namespace oxtaven {
namespace {

using namespace std::chrono_literals;

const char* const kProgram = OXTAVEN_TEST_BINARY_DIR "/src/app/oxtaven";

// Runs in the page once it has loaded. Reports go to the shell's test log, one line each.
constexpr const char* kPageScript = R"JS(
(async () => {
  const raw = (m) => window.webkit.messageHandlers.oxtaven.postMessage(m);
  const shell = async (call, args) => JSON.parse(await raw(JSON.stringify({ kind: 'shell', call, args })));
  const report = (text) => shell('test.report', { text: String(text) });
  const failure = async (p) => { try { await p; return 'resolved'; } catch (e) { return typeof e + ' ' + e; } };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  try {
    const b = window.__OXTAVEN_BRIDGE__;
    if ((await shell('test.log', {})).value.includes('report restarting')) {
      await report('restarted');
      await b.exit(3);
      return;
    }
    await report('native ' + window.__OXTAVEN_NATIVE__);
    await report('gateway ' + await b.invoke('default_gateway_base_url'));
    await report('unknown ' + await failure(b.invoke('Default_Gateway_Base_Url', {})));
    await report('argerr ' + await failure(b.invoke('set_self_update_active', { active: 'yes' })));
    await report('caps ' + JSON.stringify(await b.invoke('window_glass_capabilities')));
    await report('version ' + await b.version());
    let resolveEvent;
    const event = new Promise((r) => { resolveEvent = r; });
    const unlisten = await b.listen('smoke-event', (ev) => resolveEvent(ev));
    await shell('test.emit', { event: 'smoke-event', payload: { n: 1 } });
    await report('event ' + JSON.stringify(await event));
    unlisten();
    await report('raw ' + await raw('not json'));
    await report('close ' + JSON.stringify(await shell('window.close', {})));
    window.location.assign('https://example.invalid/');
    await sleep(500);
    await report('location ' + window.location.href);
    await b.invoke('set_self_update_active', { active: true });
    await b.exit(5);
    await sleep(300);
    await report('exit refused');
    await b.invoke('set_self_update_active', { active: false });
    await shell('test.snapshot', { path: SNAPSHOT });
    const becomes = (state) => new Promise((resolve) => {
      const check = () => {
        if (document.visibilityState !== state) return;
        document.removeEventListener('visibilitychange', check);
        resolve();
      };
      document.addEventListener('visibilitychange', check);
      check();
    });
    await shell('test.close', {});
    await becomes('hidden');
    await report('page hidden');
    await becomes('visible');
    await report('page visible again');
    await report('restarting');
    await b.restart();
  } catch (e) {
    await report('script error ' + e);
  }
})();
)JS";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Xvfb picks a free display and writes its number on the descriptor we name: its stdout.
    process::Command xvfb("/usr/bin/Xvfb");
    xvfb.args({"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    auto server = process::spawn(xvfb, {.in = process::Stdio::Null, .out = process::Stdio::Pipe, .err = process::Stdio::Null});
    ASSERT_TRUE(server) << server.error();
    xvfb_.emplace(std::move(*server));
    std::string number;
    char c;
    while (::read(xvfb_->stdout_pipe().get(), &c, 1) == 1 && c != '\n') number += c;
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    ASSERT_EQ(::mkdir((dir_ / "runtime").c_str(), 0700), 0);
    std::ofstream(dir_ / "page.js") << std::string(kPageScript).replace(
        std::string(kPageScript).find("SNAPSHOT"), 8, "'" + (dir_ / "shot.png").string() + "'");
  }

  process::Command program() const {
    process::Command c(kProgram);
    c.env("DISPLAY", display_)
        .env_remove("WAYLAND_DISPLAY")
        .env("GDK_BACKEND", "x11")
        .env("NO_AT_BRIDGE", "1")
        .env("HOME", dir_.path().string())
        .env("XDG_RUNTIME_DIR", (dir_ / "runtime").string())
        .env("XDG_DATA_HOME", (dir_ / "data").string())
        .env("XDG_CACHE_HOME", (dir_ / "cache").string())
        .env("OXTAVEN_TEST_SHELL_LOG", log_path().string())
        .env("OXTAVEN_TEST_SHELL_SCRIPT", (dir_ / "page.js").string())
        .env("MESA_SHADER_CACHE_DISABLE", "true")
        .env("ASAN_OPTIONS", "detect_leaks=0");
    return c;
  }

  std::filesystem::path log_path() const { return dir_ / "shell.log"; }

  // Waits until the log holds `line` after position `from`; returns where it ends.
  std::size_t wait_for(const std::string& line, std::size_t from = 0, std::chrono::seconds limit = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string log = read_file(log_path());
      if (auto at = log.find(line + "\n", from); at != std::string::npos) return at + line.size() + 1;
      if (log.find("report script error") != std::string::npos) break;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "no \"" << line << "\" in the log:\n" << read_file(log_path());
    return std::string::npos;
  }

  testing::TempDir dir_;
  std::optional<process::Child> xvfb_;
  std::string display_;
};

TEST_F(SmokeTest, TheWindowServesItsPageAnswersCallsHidesOnCloseComesBackOnASecondLaunchAndRestarts) {
  auto window = process::spawn(program(), {.in = process::Stdio::Null, .out = process::Stdio::Null});
  ASSERT_TRUE(window) << window.error();

  wait_for("report native true");
  const std::string expected[] = {
      "report gateway " + app::default_gateway_base_url(),
      "report unknown string 未知命令：Default_Gateway_Base_Url",
      "report argerr string 命令 set_self_update_active 的参数 active 类型不符（需要布尔值）",
      R"(report caps {"nativeWindow":true,"nativeSidebar":false})",
      "report version 0.1.24",
      R"(report event {"event":"smoke-event","id":1,"payload":{"n":1}})",
      R"(report raw {"error":"消息不是有效的 JSON","ok":false})",
      R"(report close {"error":"不允许调用：window.close","ok":false})",
      "report location oxtaven://localhost/index.html",
      "report exit refused",
      "snapshot 1200x800",
      "window-hidden",
      "report page hidden",
  };
  std::size_t at = 0;
  for (const auto& line : expected) {
    at = wait_for(line, at);
    ASSERT_NE(at, std::string::npos);
  }
  const std::string png = read_file(dir_ / "shot.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");

  // Hidden, not gone.
  auto running = window->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());

  // A second launch hands over to the running window and ends.
  auto second = process::run(program(), {.timeout = 60s});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->status.code(), 0) << second->status.display() << second->err;
  at = wait_for("second-launch", at);
  at = wait_for("window-shown", at);
  wait_for("window-focus-in", at);
  at = wait_for("report page visible again", at);

  // The restart replaces the process image (same process, fresh start); its page then exits.
  wait_for("report restarted", at);
  auto ended = window->wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code(), 3) << ended->display();
}

}  // namespace
}  // namespace oxtaven
