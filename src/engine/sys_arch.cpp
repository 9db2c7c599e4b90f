// The preferred architecture of a bundle's main executable.
#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "engine/sys.h"
#include "engine/sys_internal.h"

namespace oxtaven::codex_mac_engine::sys {

std::optional<std::string> app_arch(std::string_view bundle) {
  // No metadata check here: a missing Info.plist simply makes PlistBuddy fail.
  auto executable = detail::plist_value(bundle, "CFBundleExecutable", false);
  if (!executable) return std::nullopt;
  process::Command command(tools::path(tools::Tool::Lipo));
  command.arg("-archs").arg(std::string(bundle) + "/Contents/MacOS/" + *executable);
  auto output = process::run(command, {.timeout = tools::deadline(tools::Tool::Lipo)});
  if (!output || !output->succeeded()) return std::nullopt;
  std::string decoded = utf8_lossy(output->out);
  auto names = split_unicode_whitespace(decoded);
  if (names.empty()) return std::nullopt;
  for (auto name : names) {
    if (name == "x86_64") return std::string(name);
  }
  return std::string(names.front());
}

}  // namespace oxtaven::codex_mac_engine::sys
