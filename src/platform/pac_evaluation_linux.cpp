#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/process.h"
#include "base/url.h"
#include "platform/process_list.h"
#include "platform/system_proxy_settings.h"

namespace oxtaven::platform {
namespace {

// A FindProxyForURL answer is one short line; anything longer is not one.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

std::optional<std::filesystem::path> evaluator_program() {
#ifdef OXTAVEN_TEST_HOOKS
  if (const char* p = std::getenv(kTestPacEvaluatorVariable); p && *p) return std::filesystem::path(p);
#endif
  auto exe = running_executable();
  if (!exe) return std::nullopt;
  return exe->parent_path() / "oxtaven-pac-evaluator";
}

}  // namespace

std::optional<ProxyList> evaluate_pac_script(std::string_view script, std::string_view target_url,
                                             std::chrono::milliseconds timeout) {
  auto url = url::parse(target_url);
  auto program = evaluator_program();
  if (!url || !program) return std::nullopt;
  process::Command command(*program);
  command.arg(std::string(target_url)).arg(std::string(url->host()));
  auto out = process::run(command, {.in = process::Stdio::Pipe, .input = std::string(script), .timeout = timeout});
  if (!out || out->timed_out || !out->succeeded() || out->out.size() > kMaxAnswerBytes) return std::nullopt;
  return proxies_from_pac_answer(out->out);
}

}  // namespace oxtaven::platform
