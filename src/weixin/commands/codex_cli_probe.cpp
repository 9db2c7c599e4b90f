#include "weixin/commands/codex_cli_probe.h"

#include <sys/stat.h>

#include <exception>

#include "base/process.h"
#include "base/text.h"
#include "weixin/commands/blocking_hop.h"
#include "weixin/settings_file.h"

namespace oxtaven::commands::weixin {

namespace {

constexpr std::size_t kVersionLimit = 256;
// More output than any version line; a tool that prints more is not answering the question.
constexpr std::size_t kVersionOutputLimit = 65536;

RuntimeFailure failure(std::string code, std::string message) { return {std::move(code), std::move(message), true}; }

RuntimeFailure cannot_start() { return failure("codexCliNotExecutable", "Codex CLI 无法启动，请修复 ChatGPT 后再试。"); }
RuntimeFailure no_valid_version() {
  return failure("codexCliVersionFailed", "Codex CLI 没有返回有效版本，请修复 ChatGPT 后再试。");
}

bool valid_version(std::string_view text) {
  return !text.empty() && text.size() <= kVersionLimit && !contains_control(text);
}

ProbeResult run_version(const std::filesystem::path& candidate, std::chrono::milliseconds limit) {
  process::RunOptions options;
  options.timeout = limit;
  options.output_limit = kVersionOutputLimit;
  auto ran = process::run(process::Command(candidate).arg("--version"), options);
  if (!ran) return cannot_start();
  if (ran->timed_out) return failure("codexCliVersionTimeout", "Codex CLI 检查超时，请重试或修复 ChatGPT。");
  if (ran->limit_exceeded) return no_valid_version();
  if (!ran->succeeded())
    return failure("codexCliVersionFailed", "Codex CLI 健康检查失败，请修复 ChatGPT 后再试。");
  const std::string& raw = ran->out.empty() ? ran->err : ran->out;
  std::string version(trim_unicode(utf8_lossy(raw)));
  if (!valid_version(version)) return no_valid_version();
  return UsableCodexCli{candidate, std::move(version)};
}

ProbeResult check_candidate(const std::filesystem::path& candidate, std::chrono::milliseconds limit) {
  struct stat st{};
  if (::stat(candidate.c_str(), &st) != 0)
    return failure("codexCliMissing", "Codex CLI 文件不存在，请先完成 ChatGPT 安装或修复。");
  if (!S_ISREG(st.st_mode)) return failure("codexCliInvalid", "Codex CLI 文件无效，请重新安装 ChatGPT 后再试。");
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
    return failure("codexCliNotExecutable", "Codex CLI 没有执行权限，请修复 ChatGPT 后再试。");
  return run_version(candidate, limit);
}

}  // namespace

std::vector<std::filesystem::path> codex_cli_candidates(const Services& services,
                                                        const connect::WeixinConnectSettings& settings) {
  std::vector<std::filesystem::path> out;
  auto configured = trim_unicode(settings.codexPath);
  if (!configured.empty()) out.emplace_back(std::string(configured));
  if (services.installed_codex_cli) {
    if (auto installed = services.installed_codex_cli(); installed && (out.empty() || out.back() != *installed))
      out.push_back(std::move(*installed));
  }
  return out;
}

boost::asio::awaitable<ProbeResult> probe_codex_cli(Services services, connect::WeixinConnectSettings settings,
                                                    CommandTimings timings) {
  auto candidates = codex_cli_candidates(services, settings);
  if (candidates.empty())
    co_return failure("codexCliMissing", "没有找到可用的 Codex CLI，请先完成 ChatGPT 安装或修复。");
  ProbeResult last = cannot_start();
  for (const auto& candidate : candidates) {
    try {
      auto check = [candidate, limit = timings.cli_version_timeout] { return check_candidate(candidate, limit); };
      auto checking = run_blocking(std::move(check));
      last = co_await std::move(checking);
    } catch (const std::exception&) {
      // No thread for the check: the tool could not be run.
      last = cannot_start();
    }
    if (std::holds_alternative<UsableCodexCli>(last)) break;
  }
  co_return last;
}

nlohmann::ordered_json WeixinRuntimeStatus::to_json() const {
  return {{"ready", ready},
          {"reason", reason},
          {"message", message},
          {"cliStatus", cliStatus},
          {"cliVersion", cliVersion ? nlohmann::ordered_json(*cliVersion) : nlohmann::ordered_json(nullptr)}};
}

boost::asio::awaitable<WeixinRuntimeStatus> weixin_connect_runtime_status(Services services) {
  auto settings = connect::load_weixin_settings();
  auto probing = probe_codex_cli(std::move(services), settings ? std::move(*settings)
                                                              : connect::WeixinConnectSettings::defaults());
  auto probed = co_await std::move(probing);
  if (auto* usable = std::get_if<UsableCodexCli>(&probed))
    co_return WeixinRuntimeStatus{true, "ready", "", "ready", usable->version};
  auto& failed = std::get<RuntimeFailure>(probed);
  co_return WeixinRuntimeStatus{false, failed.code, failed.message, failed.code, std::nullopt};
}

}  // namespace oxtaven::commands::weixin
