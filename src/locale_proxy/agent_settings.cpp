#include "locale_proxy/agent_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/os_error.h"
#include "base/strict_json.h"
#include "locale_proxy/helper_address.h"
#include "locale_proxy/proxy_state.h"

namespace oxtaven::system_locale_proxy {

Result<AgentSettings> read_agent_settings(std::string_view bytes) { return strict_json::read<AgentSettings>(bytes); }

Result<AgentFile> parse_agent_file(std::string_view bytes) {
  auto value = strict_json::parse(bytes);
  if (!value) return fail(std::move(value.error()));
  AgentFile file;
  if (!value->is_object()) return file;
  if (auto it = value->find("enabled"); it != value->end() && it->is_boolean() && !it->get<bool>()) {
    file.enabled = false;
  }
  if (auto it = value->find("host"); it != value->end() && it->is_string()) {
    const auto& host = it->get_ref<const std::string&>();
    if (macos_proxy_runtime::valid_host(host)) file.host = host;
  }
  return file;
}

std::optional<AgentFile> load_agent_file(const std::filesystem::path& folder) {
  auto bytes = macos_proxy_runtime::read_state_file(folder / kAgentFileName);
  if (!bytes || !*bytes) return std::nullopt;
  auto file = parse_agent_file(**bytes);
  if (!file) return std::nullopt;
  return *file;
}

std::string agent_file_bytes(std::string_view host, std::optional<bool> enabled) {
  nlohmann::json value = nlohmann::json::object();  // sorted keys: "enabled" before "host"
  if (enabled) value["enabled"] = *enabled;
  value["host"] = std::string(host);
  return value.dump();
}

Status write_agent_file(const std::filesystem::path& folder, std::string_view host, std::optional<bool> enabled,
                        bool create_folder) {
  if (!create_folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return fail(os_error_text(errno));
    if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
  }
  return connect::write_private_file_atomic(folder / kAgentFileName, agent_file_bytes(host, enabled));
}

}  // namespace oxtaven::system_locale_proxy
