#include "weixin/app_server/app_server_config.h"

#include <system_error>

#include "base/encoding.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/toml_escape.h"
#include "weixin/settings_file.h"

namespace oxtaven::connect {

namespace {

constexpr std::size_t kApiKeyMaxBytes = 4096;
constexpr std::size_t kModelMaxBytes = 128;

bool acceptable_field(std::string_view text, std::size_t max_bytes) {
  return !text.empty() && text.size() <= max_bytes && !contains_control(text);
}

}  // namespace

std::string weixin_relay_config_toml(std::string_view model, std::string_view relay_base_url) {
  std::string text;
  text += "model = \"" + escape_toml_string(model) + "\"\n";
  text += "model_provider = \"Oxtaven\"\n";
  text += "\n";
  text += "[model_providers.Oxtaven]\n";
  text += "name = \"Oxtaven\"\n";
  text += "wire_api = \"responses\"\n";
  text += "requires_openai_auth = true\n";
  text += "base_url = \"" + escape_toml_string(relay_base_url) + "\"\n";
  return text;
}

ChainResult<app_server::AppServerConfig> build_app_server_config(const WeixinConnectConfig& config,
                                                                std::filesystem::path work_dir,
                                                                CodexHomeConfig& home_config) {
  if (!acceptable_field(config.codexApiKey, kApiKeyMaxBytes))
    return std::unexpected(ChainError("Oxtaven 登录信息尚未准备好，请重新打开微信连接页面后重试"));
  const std::string_view model = trim_unicode(config.model);
  if (!acceptable_field(model, kModelMaxBytes)) return std::unexpected(ChainError("模型名称无效"));

  auto gateway = validate_codex_gateway_base_url(config.codexGatewayBaseUrl);
  if (!gateway) return std::unexpected(std::move(gateway.error()));
  std::string relay = *gateway;
  while (!relay.empty() && relay.back() == '/') relay.pop_back();
  relay += "/weixin";

  const std::filesystem::path home = app_data_dir() / "weixin-codex-home";
  std::error_code ec;
  std::filesystem::create_directories(home, ec);
  if (ec) return std::unexpected(ChainError(os_error_text(ec)).context("创建微信 Codex 配置目录失败"));

  // The template carries the model as configured; the normalised configuration has it trimmed.
  const std::string toml = weixin_relay_config_toml(config.model, relay);
  auto configured = home_config.is_configured(home, toml, config.codexApiKey);
  if (!configured) return std::unexpected(ChainError(configured.error()));
  if (!*configured) {
    auto written = home_config.write_config_pair(home, toml, config.codexApiKey, uuid_v4());
    if (!written) return std::unexpected(ChainError(written.error()).context("配置微信 Codex 运行环境失败"));
  }

  return app_server::AppServerConfig{
      .codex_path = config.codexPath,
      .work_dir = std::move(work_dir),
      .codex_home = home,
      .model = config.model,
      .sandbox_mode = "danger-full-access",
  };
}

}  // namespace oxtaven::connect
