#pragma once
// The worker's own Codex home (`weixin-codex-home` in the app data folder) and the launch record
// of its Codex children. The user's own `.codex` is never touched: the worker's home is pointed
// at the gateway's WeChat relay through the same configuration transaction as the user's home.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "weixin/account_services.h"
#include "weixin/settings.h"

namespace oxtaven::connect {

namespace app_server {

// The launch settings of the Codex children; moved whole into the app-server client.
struct AppServerConfig {
  // The connection's `codexPath`, unchanged; blank means the command name "codex".
  std::string codex_path;
  std::filesystem::path work_dir;
  std::filesystem::path codex_home;
  std::string model;
  std::string sandbox_mode;
};

}  // namespace app_server

// The `config.toml` text pointing a Codex home at `relay_base_url` with `model` (both escaped).
// Carries no bearer token: the device token goes to the writer separately.
std::string weixin_relay_config_toml(std::string_view model, std::string_view relay_base_url);

// Checks the API key, the model and the gateway URL (in that order), creates the worker's Codex
// home, and writes its relay configuration unless `home_config` says it is already in place.
// `config` is the normalised connection configuration. The sandbox mode is always
// "danger-full-access".
// Errors: "Oxtaven 登录信息尚未准备好，请重新打开微信连接页面后重试" (API key), "模型名称无效",
// the gateway check's own error, "创建微信 Codex 配置目录失败" over the system error, the
// configuration check's own text, "配置微信 Codex 运行环境失败" over the writer's error.
ChainResult<app_server::AppServerConfig> build_app_server_config(const WeixinConnectConfig& config,
                                                                std::filesystem::path work_dir,
                                                                CodexHomeConfig& home_config);

}  // namespace oxtaven::connect
