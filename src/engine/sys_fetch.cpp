// A small text document over HTTPS through curl.
#include <string>

#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "engine/sys.h"

namespace oxtaven::codex_mac_engine::sys {
namespace {

EngineResult<std::string> text_too_long() {
  return engine_fail(EngineError::io("text response exceeded " + std::to_string(kTextLimitBytes) + " bytes"));
}

}  // namespace

EngineResult<std::string> fetch_text_timeout_with_network(std::string_view url, std::uint64_t time_limit_secs,
                                                          const network::NetworkConfig& network) {
  process::Command command(tools::path(tools::Tool::Curl));
  network.apply_to_command(command);
  // --globoff: a mirror URL must never be read as a curl URL pattern ([] and {}).
  command.args({"-fsSL", "--globoff", "--proto", "=https", "--proto-redir", "=https", "--connect-timeout", "5", "--max-time"});
  command.arg(std::to_string(time_limit_secs));
  command.arg("--max-filesize").arg(std::to_string(kTextLimitBytes)).arg(std::string(url));
  // curl's --max-filesize cannot stop an answer that announces no length: stop reading one byte
  // past the limit and end curl, so a hostile mirror cannot make us hold an endless answer.
  auto output = process::run(command, {.timeout = tools::deadline(tools::Tool::Curl), .output_limit = kTextLimitBytes});
  if (!output) return engine_fail(EngineError::io("spawn curl: " + output.error()));
  if (output->limit_exceeded && output->out.size() > kTextLimitBytes) return text_too_long();
  return text_from_curl(url, output->status, output->out, output->err);
}

EngineResult<std::string> text_from_curl(std::string_view url, const process::ExitStatus& status,
                                         std::string_view out, std::string_view err) {
  if (!status.success()) {
    auto code = status.code();
    std::string word = code ? std::to_string(*code) : std::string("signal");
    std::string decoded = utf8_lossy(err);
    return engine_fail(EngineError::io("curl failed for " + std::string(url) + " exit=" + word + ": stderr='" +
                                       std::string(trim_unicode(decoded)) + "'"));
  }
  if (out.size() > kTextLimitBytes) return text_too_long();
  if (!is_valid_utf8(out)) return engine_fail(EngineError::io("stream did not contain valid UTF-8"));
  return std::string(out);
}

}  // namespace oxtaven::codex_mac_engine::sys
