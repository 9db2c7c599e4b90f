// The four checks of the code-signing gate.
#include <algorithm>

#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "engine/codesign.h"
#include "engine/sys.h"

namespace oxtaven::codex_mac_engine::codesign {

namespace {

EngineResult<process::Output> run_tool(tools::Tool tool, std::initializer_list<std::string_view> args,
                                       std::string_view bundle, std::string_view spawn_prefix) {
  process::Command command(tools::path(tool));
  command.args(args).arg(std::string(bundle));
  auto output = process::run(command, {.timeout = tools::deadline(tool)});
  if (!output) return engine_fail(EngineError::io(std::string(spawn_prefix) + output.error()));
  return std::move(*output);
}

std::string trimmed_lossy(std::string_view bytes) {
  std::string decoded = utf8_lossy(bytes);
  return std::string(trim_unicode(decoded));
}

}  // namespace

EngineStatus verify_signature(std::string_view bundle) {
  auto output = run_tool(tools::Tool::Codesign, {"--verify", "--deep", "--strict"}, bundle, "spawn codesign: ");
  if (!output) return std::unexpected(std::move(output.error()));
  if (!output->succeeded()) {
    return engine_fail(EngineError::signature("codesign verify failed: " + trimmed_lossy(output->err)));
  }
  return {};
}

EngineStatus require_codex_bundle_identity(std::string_view bundle) {
  auto identifier = sys::read_bundle_identifier(bundle);
  if (!identifier) return engine_fail(EngineError::signature("bundle has no readable CFBundleIdentifier"));
  if (*identifier == kRequiredBundleIdentifier) return {};
  std::string text = "CFBundleIdentifier mismatch: got " + *identifier + ", expected " +
                     std::string(kRequiredBundleIdentifier);
  if (*identifier == kChatGptClassicIdentifier) {
    text += " (this is ChatGPT Classic \u2014 a different product this tool never manages)";
  }
  return engine_fail(EngineError::signature(std::move(text)));
}

EngineResult<std::string> team_identifier(std::string_view bundle) {
  auto output = run_tool(tools::Tool::Codesign, {"-dv", "--verbose=2"}, bundle, "spawn codesign: ");
  if (!output) return std::unexpected(std::move(output.error()));
  // The exit status says nothing useful here: the details are on standard error either way.
  std::string details = utf8_lossy(output->err);
  constexpr std::string_view kPrefix = "TeamIdentifier=";
  std::string_view rest = details;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(kPrefix)) return std::string(trim_unicode(line.substr(kPrefix.size())));
  }
  return engine_fail(EngineError::signature("no TeamIdentifier in signature"));
}

EngineStatus assess_gatekeeper(std::string_view bundle) {
  raise_open_file_limit();
  auto output = run_tool(tools::Tool::Spctl, {"--assess", "--type", "execute"}, bundle, "spawn spctl: ");
  if (!output) return std::unexpected(std::move(output.error()));
  if (output->succeeded()) return {};
  std::string detail = trimmed_lossy(output->err);
  std::string lowered = detail;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (lowered.find("too many open files") != std::string::npos) {
    return engine_fail(EngineError::signature(
        "Gatekeeper assessment could not complete because macOS reported too many open files while checking " +
        std::string(bundle) +
        ". No files were replaced; raise the macOS maxfiles limit or close file-heavy apps and retry. raw='" +
        detail + "'"));
  }
  return engine_fail(EngineError::signature("Gatekeeper rejected bundle: " + detail));
}

}  // namespace oxtaven::codex_mac_engine::codesign
