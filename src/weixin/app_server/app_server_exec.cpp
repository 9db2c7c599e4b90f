// The `exec` fallback: one Codex run for one prompt, when the app-server could not answer.
#include "base/os_error.h"
#include "base/text.h"
#include "weixin/app_server/app_server_client.h"

namespace oxtaven::connect::app_server {

namespace {

// Codex answers in text; anything past this is not an answer a chat could carry.
constexpr std::size_t kExecOutputLimit = 32u << 20;

}  // namespace

ChainResult<AppServerTurnResult> CodexAppServer::run_exec(const AppServerConfig& config, std::string_view prompt,
                                                          std::chrono::milliseconds timeout,
                                                          const std::atomic<bool>* stop) {
  std::string program(trim_unicode(config.codex_path));
  if (program.empty()) program = "codex";
  if (auto ok = validate_codex_executable(program); !ok) return std::unexpected(std::move(ok.error()));
  const std::string start_context = "无法启动 Codex exec（" + program + "）";
  auto resolved = locate_codex_program(program);
  if (!resolved) return std::unexpected(ChainError(os_error_text(resolved.error())).context(start_context));

  process::Command command(*resolved);
  command.args({"--ask-for-approval", "never", "exec", "--skip-git-repo-check", "-C"});
  command.arg(config.work_dir.string());
  command.args({"--sandbox", sandbox_argument(config.sandbox_mode)});
  if (const std::string_view model = trim_unicode(config.model); !model.empty()) {
    command.arg("--model");
    command.arg(std::string(model));
  }
  command.arg("--");
  command.arg(std::string(prompt));
  command.env("CODEX_HOME", config.codex_home.string());

  process::RunOptions options;
  options.in = process::Stdio::Null;
  options.timeout = timeout;
  options.output_limit = kExecOutputLimit;
  options.cancel = stop;
  options.stop_grace = codex_stop_grace();
  auto ran = process::run(command, options);
  if (!ran) return std::unexpected(ChainError(ran.error()).context(start_context));
  if (ran->cancelled) return std::unexpected(ChainError("Codex exec 已停止"));
  if (ran->timed_out) return std::unexpected(ChainError("deadline has elapsed").context("Codex exec 处理超时"));
  if (ran->limit_exceeded) return std::unexpected(ChainError("Codex exec 输出过大"));

  const std::string out(trim_unicode(utf8_lossy(ran->out)));
  const std::string err(trim_unicode(utf8_lossy(ran->err)));
  if (!ran->status.success()) {
    const std::string& detail = !err.empty() ? err : !out.empty() ? out : std::string("没有错误详情");
    return std::unexpected(ChainError("Codex exec 失败（" + ran->status.display() + "）：" + detail));
  }
  if (out.empty()) return std::unexpected(ChainError("Codex exec 已完成，但没有返回文字内容"));
  return AppServerTurnResult{out};
}

}  // namespace oxtaven::connect::app_server
