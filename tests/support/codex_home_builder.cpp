#include "support/codex_home_builder.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "base/sha256.h"

namespace oxtaven::testing {
namespace {

void write_bytes(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  std::filesystem::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

}  // namespace

std::string identity_token(std::string_view email) {
  const nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}};
  const nlohmann::json payload = {{"email", email}, {"sub", "user-1"}};
  auto part = [](const std::string& text) {
    return base64_encode(text, Base64Alphabet::Url, Base64Padding::Omitted);
  };
  return part(header.dump()) + "." + part(payload.dump()) + "." + part("signature");
}

std::string auth_json_text(const LoginSpec& spec) {
  nlohmann::ordered_json auth = nlohmann::ordered_json::object();
  auth["OPENAI_API_KEY"] = spec.api_key ? nlohmann::ordered_json(*spec.api_key) : nlohmann::ordered_json(nullptr);
  if (spec.tokens) {
    auth["tokens"] = {{"id_token", identity_token(spec.email)},
                      {"access_token", "access-" + spec.account_id},
                      {"refresh_token", "refresh-" + spec.account_id},
                      {"account_id", spec.account_id}};
  }
  if (spec.last_refresh) auth["last_refresh"] = "2025-06-01T08:00:00.000000Z";
  return auth.dump(2) + "\n";
}

std::string relay_template_text(std::string_view model, std::string_view provider, std::string_view base_url) {
  std::string p(provider);
  return "model = \"" + std::string(model) + "\"\n" +
         "model_provider = \"" + p + "\"\n" +
         "\n"
         "[model_providers." + p + "]\n" +
         "name = \"" + p + "\"\n" +
         "wire_api = \"responses\"\n"
         "requires_openai_auth = false\n"
         "http_headers = { \"x-openai-actor-authorization\" = \"Oxtaven\" }\n"
         "base_url = \"" + std::string(base_url) + "\"\n";
}

std::string to_crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

CodexHomeBuilder::CodexHomeBuilder(std::filesystem::path home) : home_(std::move(home)) {
  std::filesystem::create_directories(home_);
}

CodexHomeBuilder& CodexHomeBuilder::config(std::string_view toml) { return file("config.toml", toml); }

CodexHomeBuilder& CodexHomeBuilder::auth(std::string_view bytes, mode_t mode) { return file("auth.json", bytes, mode); }

CodexHomeBuilder& CodexHomeBuilder::login(const LoginSpec& spec, mode_t mode) {
  return auth(auth_json_text(spec), mode);
}

CodexHomeBuilder& CodexHomeBuilder::legacy_key(std::string_view device_token, mode_t mode) {
  LoginSpec spec;
  spec.tokens = false;
  spec.last_refresh = false;
  spec.api_key = std::string(device_token);
  return login(spec, mode);
}

CodexHomeBuilder& CodexHomeBuilder::stash(std::string_view bytes, std::uint32_t recorded_mode) {
  file("backups-llm/managed-auth/personal.auth", bytes, 0600);
  const nlohmann::ordered_json state = {{"hash", sha256_hex(bytes)}, {"permissions", {{"mode", recorded_mode}}}};
  return file("backups-llm/managed-auth/state.json", state.dump(), 0600);
}

CodexHomeBuilder& CodexHomeBuilder::file(std::string_view relative, std::string_view bytes, mode_t mode) {
  write_bytes(path(relative), bytes, mode);
  return *this;
}

std::optional<std::string> CodexHomeBuilder::read(std::string_view relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<mode_t> CodexHomeBuilder::mode(std::string_view relative) const {
  struct stat st {};
  if (::stat(path(relative).c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 07777;
}

}  // namespace oxtaven::testing
