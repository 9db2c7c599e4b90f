#include "account/commands/relay_commands.h"

#include <cctype>

#include "account/transaction/relay_write.h"
#include "base/encoding.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/toml_escape.h"
#include "base/url.h"

namespace oxtaven::commands {
namespace {

constexpr std::size_t kMaxModel = 128;
constexpr std::size_t kMaxProvider = 64;
constexpr std::size_t kMaxDeviceToken = 4096;

bool loopback_host(const url::Url& u) {
  return u.host() == "localhost" || u.host() == "127.0.0.1" || u.host() == "[::1]";
}

// The base URL as it is written: trimmed, without trailing slashes.
std::string prepared_base_url(std::string_view text) {
  std::string_view b = trim_unicode(text);
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  return std::string(b);
}

}  // namespace

Result<WriteRealCodexConfigInput> WriteRealCodexConfigInput::from_json(std::string_view command,
                                                                      const nlohmann::json& input) {
  std::string text;
  try {
    text = input.dump();
  } catch (const nlohmann::json::exception&) {
    text.clear();
  }
  auto read = strict_json::read<WriteRealCodexConfigInput>(text);
  if (read) return read;
  // Type errors quote the value they met; that value may be a token, so only value-free texts
  // are passed on.
  const std::string detail = read.error().find('"') == std::string::npos
                                 ? "struct WriteRealCodexConfigInput：" + read.error()
                                 : std::string("struct WriteRealCodexConfigInput");
  return fail("命令 " + std::string(command) + " 的参数 input 无效（" + detail + "）");
}

nlohmann::ordered_json WriteRealCodexConfigResult::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["configPath"] = path_to_string(config_path);
  out["authPath"] = path_to_string(auth_path);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& b : backups) list.push_back(path_to_string(b));
  out["backups"] = std::move(list);
  return out;
}

bool valid_provider_id(std::string_view provider) {
  if (provider.empty() || provider.size() > kMaxProvider) return false;
  for (unsigned char c : provider)
    if (!(std::isalnum(c) && c < 0x80) && c != '_' && c != '-') return false;
  return true;
}

Status validate_write_input(const WriteRealCodexConfigInput& input) {
  const std::string_view base = trim_unicode(input.gateway_base_url);
  if (base.empty()) return fail("Gateway base URL is required");
  // The value written is the text itself, so it must be one the parser keeps as typed: no
  // control character (which the parser would drop) and no backslash (which it would turn).
  if (contains_control(base) || base.find('\\') != std::string_view::npos) return fail("Gateway base URL is invalid");
  auto parsed = url::parse(base);
  if (!parsed) return fail("Gateway base URL is invalid");
  if (!(parsed->scheme() == "https" || (parsed->scheme() == "http" && loopback_host(*parsed))))
    return fail("Gateway must use HTTPS");
  if (parsed->has_credentials() || parsed->has_query() || parsed->has_fragment())
    return fail("Gateway base URL contains unsupported components");

  const std::string_view model = trim_unicode(input.model);
  if (model.empty()) return fail("Model is required");
  if (model.size() > kMaxModel || contains_control(input.model)) return fail("Model is invalid");
  if (trim_unicode(input.provider).empty()) return fail("Provider is required");
  if (!valid_provider_id(input.provider)) return fail("Provider is invalid");
  if (trim_unicode(input.device_token).empty()) return fail("Device token is required");
  if (input.device_token.size() > kMaxDeviceToken || contains_control(input.device_token))
    return fail("Device token is invalid");
  return {};
}

Result<std::string> build_config_toml(const WriteRealCodexConfigInput& input) {
  const std::string provider(trim_unicode(input.provider));
  if (!valid_provider_id(provider)) return fail("Provider is invalid");
  const std::string m = connect::escape_toml_string(trim_unicode(input.model));
  const std::string p = connect::escape_toml_string(provider);
  const std::string b = connect::escape_toml_string(prepared_base_url(input.gateway_base_url));
  std::string out;
  out += "model = \"" + m + "\"\n";
  out += "model_provider = \"" + p + "\"\n";
  out += "\n";
  out += "[model_providers." + provider + "]\n";
  out += "name = \"" + p + "\"\n";
  out += "wire_api = \"responses\"\n";
  out += "requires_openai_auth = false\n";
  out += "http_headers = { \"x-openai-actor-authorization\" = \"Oxtaven\" }\n";
  out += "base_url = \"" + b + "\"\n";
  return out;
}

Status ensure_current_session(const AccountCommandSeams& seams, std::string_view device_token) {
  auto session = seams.read_session();
  if (!session) return fail(session.error());
  if (!*session) return fail("请先登录 Oxtaven");
  if ((*session)->session.device_token != device_token) return fail("登录账号已变化，请重新检查 ChatGPT 配置");
  return {};
}

Result<std::filesystem::path> codex_home() {
  auto home = home_dir();
  if (!home) return fail("HOME is not set");
  // A home that is not valid Unicode cannot be shown back to the user faithfully.
  if (!is_valid_utf8(home->native())) return fail("HOME is not set");
  return *home / ".codex";
}

Result<WriteRealCodexConfigResult> write_real_codex_config_blocking(const WriteRealCodexConfigInput& input,
                                                                    const AccountCommandSeams& seams) {
  if (!input.allow_real_write) return fail("Real Codex home write requires explicit approval");
  if (auto r = validate_write_input(input); !r) return fail(r.error());
  if (auto r = ensure_current_session(seams, input.device_token); !r) return fail(r.error());
  if (auto r = stop_clients(seams, "无法结束 ChatGPT，配置未写入，请重试"); !r) return fail(r.error());
  // A sign-out or an account change while the clients were stopped ends the write here.
  if (auto r = ensure_current_session(seams, input.device_token); !r) return fail(r.error());
  auto home = codex_home();
  if (!home) return fail(home.error());
  auto text = build_config_toml(input);
  if (!text) return fail(text.error());
  auto backups =
      real_codex_config::write_config_pair(*home, *text, input.device_token, commands::backup_timestamp());
  if (!backups) return fail(backups.error());
  return WriteRealCodexConfigResult{*home / "config.toml", *home / "auth.json", std::move(*backups)};
}

Result<bool> is_real_codex_configured(const WriteRealCodexConfigInput& input) {
  if (auto r = validate_write_input(input); !r) return fail(r.error());
  auto home = codex_home();
  if (!home) return fail(home.error());
  auto text = build_config_toml(input);
  if (!text) return fail(text.error());
  return real_codex_config::is_configured(*home, *text, input.device_token);
}

}  // namespace oxtaven::commands
