#include "relay_control/launch_agent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/files.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/tools.h"
#include "locale_proxy/agent_settings.h"

namespace oxtaven::system_locale_proxy {
namespace {

constexpr std::string_view kHelperSuffix = "/oxtaven-locale-helper";
// A property list of ours is a few hundred bytes; anything far larger is not worth comparing.
constexpr std::uint64_t kMaxPlistBytes = 1 << 20;

std::string save_failed(const std::string& detail) { return "保存网络设置失败: " + detail; }

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "gui/<uid>/<label>"
Result<std::string> service_target() {
  auto domain = gui_domain();
  if (!domain) return fail(std::move(domain.error()));
  return *domain + "/" + agent_label();
}

// Deletes `path`; a missing file is success. The system's text otherwise.
Result<bool> remove_file(const std::filesystem::path& path) {
  std::error_code ec;
  bool removed = std::filesystem::remove(path, ec);
  if (ec) return fail(os_error_text(ec));
  return removed;
}

}  // namespace

std::string agent_label() { return std::string(app_identifier()) + ".chatgpt-proxy"; }

std::filesystem::path agent_plist_path(const std::filesystem::path& home) {
  return home / "Library" / "LaunchAgents" / (agent_label() + ".plist");
}

std::string agent_plist_text(std::string_view program, std::string_view digest) {
  const bool helper = ends_with(program, kHelperSuffix);
  std::string t;
  t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  t += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  t += "<plist version=\"1.0\">\n";
  t += "<!-- Oxtaven binary: " + std::string(digest) + " -->\n";
  t += "<dict>\n";
  t += "  <key>Label</key><string>" + agent_label() + "</string>\n";
  t += "  <key>ProgramArguments</key>\n";
  t += "  <array><string>" + escaped(program) + "</string><string>" + std::string(kProxySyncFlag) +
       "</string></array>\n";
  if (!helper) {
    t += "  <key>WatchPaths</key>\n";
    t += "  <array><string>" + std::string(kWatchedPath) + "</string></array>\n";
  }
  t += "  <key>RunAtLoad</key><true/>\n";
  if (helper) t += "  <key>KeepAlive</key><true/>\n";
  t += "  <key>ThrottleInterval</key><integer>10</integer>\n";
  t += "  <key>ProcessType</key><string>Background</string>\n";
  t += "</dict>\n";
  t += "</plist>\n";
  return t;
}

Result<std::string> gui_domain() {
  process::Command command(tools::path(tools::Tool::Id));
  command.arg("-u");
  auto out = process::run(command, {.timeout = tools::deadline(tools::Tool::Id)});
  if (!out) return fail(std::move(out.error()));
  return "gui/" + std::string(trim_unicode(utf8_lossy(out->out)));
}

bool launchctl(const std::vector<std::string>& args) {
  process::Command command(tools::path(tools::Tool::Launchctl));
  command.args(std::span<const std::string>(args));
  auto out = process::run(command, {.timeout = tools::deadline(tools::Tool::Launchctl)});
  return out && out->succeeded();
}

Status install_agent(const std::filesystem::path& home, std::string_view host, std::string_view program) {
  if (auto written = write_agent_file(app_identifier_dir(home), host, std::nullopt, true); !written)
    return fail(save_failed(written.error()));

  auto digest = sha256_file_hex(std::filesystem::path(std::string(program)));
  const std::string text = agent_plist_text(program, digest ? *digest : "");
  const auto plist = agent_plist_path(home);
  if (auto old = fs_ops::read_regular_file_bounded(plist, kMaxPlistBytes); old && *old == text) return {};

  std::error_code ec;
  std::filesystem::create_directories(plist.parent_path(), ec);
  if (ec) return fail(save_failed(os_error_text(ec)));
  if (auto written = write_file_atomic(plist, text); !written) return fail(save_failed(written.error()));

  auto domain = gui_domain();
  if (!domain) return fail(std::move(domain.error()));
  (void)launchctl({"bootout", *domain + "/" + agent_label()});  // not loaded is fine
  if (!launchctl({"bootstrap", *domain, commands::path_to_string(plist)})) {
    // An unchanged list is never reloaded: leaving this one would make the next call skip the
    // load it still needs.
    (void)remove_file(plist);
    return fail("启用后台网络设置失败");
  }
  return {};
}

Status remove_agent(const std::filesystem::path& home) {
  if (auto r = remove_file(app_identifier_dir(home) / kAgentFileName); !r) return fail(save_failed(r.error()));
  auto removed = remove_file(agent_plist_path(home));
  if (!removed) return fail(save_failed(removed.error()));
  if (!*removed) return {};
  auto target = service_target();
  if (!target) return fail(std::move(target.error()));
  (void)launchctl({"bootout", *target});
  return {};
}

Status retire_legacy_gui_agent(const std::filesystem::path& home) {
  auto text = fs_ops::read_regular_file_bounded(agent_plist_path(home), kMaxPlistBytes);
  if (!text || !is_valid_utf8(*text)) return {};
  if (text->find("/oxtaven-locale-helper</string>") != std::string::npos) return {};
  return remove_legacy_registration(home);
}

Status remove_legacy_registration(const std::filesystem::path& home) {
  const auto plist = agent_plist_path(home);
  struct stat st {};
  if (::lstat(plist.c_str(), &st) != 0) return {};
  auto target = service_target();
  if (!target) return fail(std::move(target.error()));
  (void)launchctl({"bootout", *target});
  if (::unlink(plist.c_str()) != 0) return fail("无法迁移旧后台任务");
  return {};
}

}  // namespace oxtaven::system_locale_proxy
