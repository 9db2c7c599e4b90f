#pragma once
// Builds Codex homes for tests: config.toml variants, auth.json with or without a login, a legacy
// device-token key, and a stashed login in the auth cache.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oxtaven::testing {

// What goes into an auth.json.
struct LoginSpec {
  bool tokens = true;                   // false: no `tokens` member, so no login
  std::string email = "user@example.com";
  std::string account_id = "acct-1";
  std::optional<std::string> api_key;   // the `OPENAI_API_KEY` member; a device token makes it a legacy key
  bool last_refresh = true;
};

// auth.json text as Codex writes it (pretty JSON, two-space indent, final line feed).
std::string auth_json_text(const LoginSpec& spec);
// A three-part identity token whose payload is {"email": email}.
std::string identity_token(std::string_view email);

// The relay configuration template with the given model, provider id and gateway base URL.
std::string relay_template_text(std::string_view model = "gpt-6-luna", std::string_view provider = "Oxtaven",
                                std::string_view base_url = "https://gateway.example/v1");

// Line feeds turned into CR LF.
std::string to_crlf(std::string_view text);

// config.toml variants.
namespace config_variants {
// The user's own setup: OpenAI with comments and a profile.
inline constexpr std::string_view kOwn =
    "# Codex settings\n"
    "model = \"o3\"  # the default model\n"
    "model_provider = \"openai\"\n"
    "approval_policy = \"on-request\"\n"
    "\n"
    "[profiles.fast]\n"
    "model = \"o4-mini\"\n";
// Own setup with a locale override left by an earlier version.
inline constexpr std::string_view kOwnWithLocale =
    "model = \"o3\"\n"
    "model_provider = \"openai\"\n"
    "locale_override = \"zh-CN\"\n";
// No model keys at all, only tables.
inline constexpr std::string_view kTablesOnly =
    "[mcp_servers.docs]\n"
    "command = \"npx\"\n"
    "args = [\"-y\", \"docs-server\"]\n";
// `model_providers` as an inline table, which the relay write refuses.
inline constexpr std::string_view kInlineProviders =
    "model = \"o3\"\n"
    "model_providers = { openai = { name = \"OpenAI\" } }\n";
}  // namespace config_variants

class CodexHomeBuilder {
 public:
  // Creates `home` (and its parents) when missing.
  explicit CodexHomeBuilder(std::filesystem::path home);

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path path(std::string_view relative) const { return home_ / relative; }

  CodexHomeBuilder& config(std::string_view toml);
  CodexHomeBuilder& auth(std::string_view bytes, mode_t mode = 0600);
  CodexHomeBuilder& login(const LoginSpec& spec = {}, mode_t mode = 0600);
  // auth.json without a login whose OPENAI_API_KEY is `device_token`.
  CodexHomeBuilder& legacy_key(std::string_view device_token, mode_t mode = 0600);
  // A complete stash: personal.auth (mode 0600) with `bytes`, and state.json recording their hash
  // and `recorded_mode` (a full st_mode, e.g. 0100644).
  CodexHomeBuilder& stash(std::string_view bytes, std::uint32_t recorded_mode = 0100600);
  CodexHomeBuilder& file(std::string_view relative, std::string_view bytes, mode_t mode = 0600);

  // The file's bytes, or none when it does not exist.
  std::optional<std::string> read(std::string_view relative) const;
  // The file's permission bits (st_mode & 07777) following links, or none.
  std::optional<mode_t> mode(std::string_view relative) const;

 private:
  std::filesystem::path home_;
};

}  // namespace oxtaven::testing
