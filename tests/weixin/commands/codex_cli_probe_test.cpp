// The Codex CLI probe as the runtime status command shows it.
#include "weixin/commands/codex_cli_probe.h"

#include <chrono>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/codex_cli.h"
#include "weixin/commands/commands_fixture.h"

namespace oxtaven::testing {
namespace {

std::string failed(const std::string& code, const std::string& message) {
  return nlohmann::ordered_json{{"ready", false}, {"reason", code}, {"message", message}, {"cliStatus", code},
                                {"cliVersion", nullptr}}
      .dump();
}

TEST_F(WeixinCommandsTest, RuntimeStatusTriesTheConfiguredThenTheInstalledTool) {
  struct Case {
    std::string name;
    std::optional<std::filesystem::path> configured;
    std::string answer;
  };
  std::filesystem::create_directories(root / "folder");
  const std::string invalid_version = failed("codexCliVersionFailed", "Codex CLI 没有返回有效版本，请修复 ChatGPT 后再试。");
  const Case cases[] = {
      {"nothing", std::nullopt, failed("codexCliMissing", "没有找到可用的 Codex CLI，请先完成 ChatGPT 安装或修复。")},
      {"missing", root / "none", failed("codexCliMissing", "Codex CLI 文件不存在，请先完成 ChatGPT 安装或修复。")},
      {"folder", root / "folder", failed("codexCliInvalid", "Codex CLI 文件无效，请重新安装 ChatGPT 后再试。")},
      {"no exec bit", script("plain", "echo 1", 0644),
       failed("codexCliNotExecutable", "Codex CLI 没有执行权限，请修复 ChatGPT 后再试。")},
      {"exit 3", script("exit3", "echo codex 1; exit 3"),
       failed("codexCliVersionFailed", "Codex CLI 健康检查失败，请修复 ChatGPT 后再试。")},
      {"hangs", script("hang", "exec sleep 30"),
       failed("codexCliVersionTimeout", "Codex CLI 检查超时，请重试或修复 ChatGPT。")},
      // As npm's launcher runs Codex under an older Node: the child that hangs holds the output.
      {"hangs under a launcher", script("hang-child", "sleep 30 & wait"),
       failed("codexCliVersionTimeout", "Codex CLI 检查超时，请重试或修复 ChatGPT。")},
      {"silent", script("silent", "exit 0"), invalid_version},
      {"257 bytes", script("long", "printf '%0257d' 0"), invalid_version},
      {"tab inside", script("tab", "printf 'codex\\t1\\n'"), invalid_version},
      {"cannot start", script("noshell", "", 0755), failed("codexCliNotExecutable", "Codex CLI 无法启动，请修复 ChatGPT 后再试。")},
      {"stderr only", script("stderr", "echo ' codex-cli 9.9 ' >&2"),
       R"({"ready":true,"reason":"ready","message":"","cliStatus":"ready","cliVersion":"codex-cli 9.9"})"},
      {"256 bytes", script("max", "printf '%0256d' 0"),
       R"({"ready":true,"reason":"ready","message":"","cliStatus":"ready","cliVersion":")" + std::string(256, '0') + "\"}"},
  };
  // A file that the kernel cannot run: no interpreter line at all.
  { std::ofstream(root / "noshell", std::ios::trunc) << "\x7f" "ELF broken"; }
  for (const auto& c : cases) {
    connect::WeixinConnectSettings s;
    s.codexPath = c.configured ? " " + c.configured->string() + " " : "";
    save(s);
    const auto began = std::chrono::steady_clock::now();
    auto got = call("weixin_connect_runtime_status");
    ASSERT_TRUE(got.ok) << c.name;
    EXPECT_EQ(got.text, c.answer) << c.name;
    // Far inside the 30 s that a hanging command, or what it left holding the output, would take.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20)) << c.name;
  }
}

TEST_F(WeixinCommandsTest, InstalledToolStandsInAndIsProbedOnce) {
  auto counter = root / "count";
  auto good = script("good", "echo run >> '" + counter.string() + "'; echo codex-cli 2.0");
  install_cli(good);
  connect::WeixinConnectSettings s;
  s.codexPath = (root / "folder-missing").string();
  save(s);
  EXPECT_EQ(nlohmann::json::parse(call("weixin_connect_runtime_status").text)["cliVersion"], "codex-cli 2.0");

  s.codexPath = good.string();
  save(s);
  std::filesystem::remove(counter);
  EXPECT_EQ(nlohmann::json::parse(call("weixin_connect_runtime_status").text)["ready"], true);
  std::ifstream in(counter);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "run\n");

  // Unreadable settings: only the installed tool is tried.
  std::ofstream(connect::settings_file_path()) << "not json";
  EXPECT_EQ(nlohmann::json::parse(call("weixin_connect_runtime_status").text)["ready"], true);
}

// The real Codex tool, in each shape of its npm launcher, is ready with the version it was
// installed as; one that hangs under a launcher of its own is given up at the limit like one
// that hangs alone.
class RealCodexCliProbe : public WeixinCommandsTest, public ::testing::WithParamInterface<CodexLauncher> {};

TEST_P(RealCodexCliProbe, IsReadyWithItsInstalledVersion) {
  const auto codex = codex_command(GetParam(), root.path());
  ASSERT_TRUE(codex) << codex.error();
  const auto package = nlohmann::json::parse(std::ifstream(codex_cli_modules() / "@openai/codex/package.json"),
                                             nullptr, false);
  ASSERT_TRUE(package.contains("version")) << "the installed package names no version";
  // A Codex start on a crowded machine, not the limit, is what this looks at.
  ScopedEnv patient("OXTAVEN_TEST_TIMINGS", "cli_version_timeout=60000;" + std::string(kShortTimings));
  connect::WeixinConnectSettings s;
  s.codexPath = codex->program.string();
  save(s);
  const auto status = nlohmann::json::parse(call("weixin_connect_runtime_status").text);
  EXPECT_EQ(status["ready"], true) << codex->how << ": " << status.dump();
  EXPECT_EQ(status["cliVersion"], "codex-cli " + package["version"].get<std::string>()) << codex->how;
}

INSTANTIATE_TEST_SUITE_P(Launchers, RealCodexCliProbe, ::testing::ValuesIn(kCodexLaunchers), CodexLauncherName{});

}  // namespace
}  // namespace oxtaven::testing
