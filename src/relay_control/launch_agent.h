#pragma once
// The user launch agent of the locale relay: a per-user launchd property list in
// ~/Library/LaunchAgents labelled "<application identifier>.chatgpt-proxy", loaded and unloaded
// through /bin/launchctl. It runs either the helper daemon (kept alive) or, in agents that older
// versions wrote, the main program in the proxy sync mode whenever the network configuration
// changes.
//
// Callers hold the registration lock (background_service.h) around every operation here.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace oxtaven::system_locale_proxy {

inline constexpr std::string_view kProxySyncFlag = "--oxtaven-sync-chatgpt-proxy";
inline constexpr std::string_view kWatchedPath = "/Library/Preferences/SystemConfiguration/preferences.plist";

// "<application identifier>.chatgpt-proxy"
std::string agent_label();
// `home`/Library/LaunchAgents/<label>.plist
std::filesystem::path agent_plist_path(const std::filesystem::path& home);

// The property list text for `program`; `digest` is the program file's SHA-256 in lower-case
// hex, or empty when the file could not be read. A program ending in "/oxtaven-locale-helper"
// gets the helper form (KeepAlive, no WatchPaths); any other the sync-mode form.
std::string agent_plist_text(std::string_view program, std::string_view digest);

// "gui/" + the trimmed output of `/usr/bin/id -u`. Errors: the start failure's system text.
Result<std::string> gui_domain();
// Runs /bin/launchctl with `args`, output dropped; true only when it exited with status 0.
bool launchctl(const std::vector<std::string>& args);

// Writes {"host":…} to the agent settings file and the property list for `program`, then
// reloads the agent (bootout, bootstrap) when the list's text changed. An unchanged list is left
// alone, loaded or not. When bootstrap fails the list just written is removed again, so that a
// later call does not take an unloaded agent for a loaded one. Errors: "保存网络设置失败: " + the
// system's text; "启用后台网络设置失败"; gui_domain's text.
Status install_agent(const std::filesystem::path& home, std::string_view host, std::string_view program);
// Deletes the agent settings file and the property list; unloads the agent when a list was
// deleted. Missing files are fine. Errors: "保存网络设置失败: " + the system's text; gui_domain's.
Status remove_agent(const std::filesystem::path& home);
// Removes a user launch agent that is not in the helper form (one running the sync mode).
Status retire_legacy_gui_agent(const std::filesystem::path& home);
// Unloads and deletes the user launch agent, whatever its form; nothing when there is none.
// Errors: gui_domain's text; "无法迁移旧后台任务".
Status remove_legacy_registration(const std::filesystem::path& home);

}  // namespace oxtaven::system_locale_proxy
