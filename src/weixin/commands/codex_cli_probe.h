#pragma once
// The check that a usable Codex command-line tool is there before a worker may start, and the
// WeChat page's view of it.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "weixin/commands/command_slots.h"
#include "weixin/settings.h"

namespace oxtaven::commands::weixin {

// A failure the page can show and act on; every probe failure asks for a ChatGPT repair.
struct RuntimeFailure {
  std::string code;
  std::string message;
  bool repair = true;
};

struct UsableCodexCli {
  std::filesystem::path path;
  std::string version;
};

using ProbeResult = std::variant<UsableCodexCli, RuntimeFailure>;

// The settings' trimmed `codexPath` when not empty, then the installed app's tool; of two equal
// neighbours only the first.
std::vector<std::filesystem::path> codex_cli_candidates(const Services& services,
                                                        const connect::WeixinConnectSettings& settings);

// Tries each candidate in order (metadata, regular file, an execute bit, `--version` within the
// time limit with exit status 0 and a version text of 1..256 bytes without control characters);
// the first usable one, else the last candidate's failure. Never fails otherwise.
boost::asio::awaitable<ProbeResult> probe_codex_cli(Services services, connect::WeixinConnectSettings settings,
                                                    CommandTimings timings = CommandTimings::current());

struct WeixinRuntimeStatus {
  bool ready = false;
  std::string reason;
  std::string message;
  std::string cliStatus;
  std::optional<std::string> cliVersion;
  nlohmann::ordered_json to_json() const;
};

// The probe with the stored settings (their defaults when they cannot be read). Never fails.
boost::asio::awaitable<WeixinRuntimeStatus> weixin_connect_runtime_status(Services services);

}  // namespace oxtaven::commands::weixin
